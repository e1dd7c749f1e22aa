/*
 * Paints a tinted banner with a spinner, a title and a progress line while the backup controller
 * is working, and hides itself otherwise. The constructor builds the widgets once; from then on
 * `follow` is the one place that copies the controller's state into them. It runs once at the end
 * of construction and again on each `changed` notice, so the view keeps no copy of the backup's
 * state.
 */
#include "app/dashboard/backup_activity_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/summary_cards.h"
#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

// The banner's surface: the accent colour at 7 % in a rounded rectangle of radius 10, painted
// with the palette of the moment.
class ActivitySurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The palette is read anew at each paint, so a changed accent colour shows with the next
    // repaint and nothing has to be stored.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.07f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, fill);
    }
};

// Leaves a label alone when its text is already right, since `follow` runs on every notice and the
// title seldom differs.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

BackupActivityView::BackupActivityView(BackupController& controller, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
{
    setObjectName(QStringLiteral("backupActivity"));
    auto* margins = new QVBoxLayout(this);
    margins->setContentsMargins(16, 10, 16, 10);
    auto* surface = new ActivitySurface(this);
    margins->addWidget(surface);

    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* spinner = new Spinner(Spinner::Size::small, surface);
    auto* spinnerFrame = new QWidget(surface);
    // 20 pixels less a margin of 2 on each side leave the spinner 16 by 16.
    spinnerFrame->setFixedSize(20, 20);
    (new QHBoxLayout(spinnerFrame))->setContentsMargins(2, 2, 2, 2);
    spinner->setParent(spinnerFrame);
    spinnerFrame->layout()->addWidget(spinner);
    // Aligned to the top, the spinner stays beside the title when the status wraps to several
    // lines.
    row->addWidget(spinnerFrame, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = plainLabel({}, surface);
    title_->setObjectName(QStringLiteral("backupActivityTitle"));
    QFont semibold = title_->font();
    semibold.setWeight(QFont::DemiBold);
    title_->setFont(semibold);
    title_->setWordWrap(true);
    // The progress text may name a volume or a path: it wraps inside words too.
    status_ = new SummaryText({}, surface);
    status_->setObjectName(QStringLiteral("backupActivityStatus"));
    status_->setFont(style::captionFont(status_->font()));
    status_->setSecondary(true);
    texts->addWidget(title_);
    texts->addWidget(status_);
    row->addLayout(texts, 1);

    connect(&controller_, &BackupController::changed, this, &BackupActivityView::follow);
    follow();
}

void BackupActivityView::follow()
{
    setText(title_, controller_.background() ? uiText("Backup im Hintergrund") : uiText("Backup läuft"));
    const QString status = QString::fromStdString(controller_.status());
    status_->setText(status);
    // An empty status is hidden, so the layout reserves neither a line nor the spacing of 3 for
    // it.
    status_->setVisible(!status.isEmpty());
    setVisible(controller_.working());
}

} // namespace qb
