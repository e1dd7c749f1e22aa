/*
 * Shows the state of the backup controller as one tinted row: a spinner beside a title and a
 * progress line. The constructor builds the widgets once; from then on follow() rereads the
 * controller each time it reports a change and sets the texts and the visibility to match.
 */
#include "app/dashboard/backups/backup_activity_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/details/summary_cards.h"
#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

// follow() runs after each change of the controller, whatever it was about, so an unchanged title
// is left alone.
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
    // The accent colour at 7 %.
    auto* surface =
        new TintedPanel([](const QPalette& palette) { return palette.color(QPalette::Highlight); }, 0.07, this);
    margins->addWidget(surface);

    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* spinner = new Spinner(Spinner::Size::small, surface);
    auto* spinnerFrame = new QWidget(surface);
    // 20 px less 2 px of margin on both sides leaves the spinner 16 by 16.
    spinnerFrame->setFixedSize(20, 20);
    (new QHBoxLayout(spinnerFrame))->setContentsMargins(2, 2, 2, 2);
    spinner->setParent(spinnerFrame);
    spinnerFrame->layout()->addWidget(spinner);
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

    // follow() takes no argument, so the property that the signal carries is dropped and title,
    // status and visibility are all read anew.
    connect(&controller_, &BackupController::changed, this, &BackupActivityView::follow);
    // The signal reports later changes only. Without this call the banner would appear with empty
    // texts until the first one.
    follow();
}

void BackupActivityView::follow()
{
    setText(title_, controller_.background() ? uiText("Backup im Hintergrund") : uiText("Backup läuft"));
    const QString status = QString::fromStdString(controller_.status());
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    // The connection stays while the banner is hidden, so a later change can bring it back.
    setVisible(controller_.working());
}

} // namespace qb
