#include "app/shell/login_view.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"

namespace qb {
namespace {

QLabel* caption(QWidget* parent, const QString& name, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style::captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style::secondaryText(palette));
    label->setPalette(palette);
    return label;
}

} // namespace

LaunchAtLoginSettings::LaunchAtLoginSettings(LaunchAtLoginSetting& setting, QWidget* parent)
    : QWidget(parent)
    , setting_(setting)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    auto* toggle = new Switch(this);
    toggle->setObjectName("launchAtLogin");
    toggle->setAccessibleName(uiText("Beim Anmelden starten"));
    toggle_ = toggle;
    auto* label = new QLabel(uiText("Beim Anmelden starten"), this);
    label->setBuddy(toggle);
    row->addWidget(toggle);
    row->addWidget(label);
    row->addStretch();
    column->addLayout(row);
    column->addWidget(
        caption(this, "launchAtLoginExplanation", uiText("Startet Quillbarrow automatisch bei der Anmeldung am Mac.")));

    approval_ = caption(this, "loginApproval", uiText("macOS benötigt noch deine Freigabe unter Anmeldeobjekte."));
    column->addWidget(approval_);
    openLoginItems_ = new QPushButton(uiText("Anmeldeobjekte öffnen …"), this);
    openLoginItems_->setObjectName("openLoginItems");
    column->addWidget(openLoginItems_, 0, Qt::AlignLeft);

    error_ = caption(this, "loginError");
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error_->setPalette(red);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(error_);

    // A user's change asks the system; the switch then shows what the system reports.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { setting_.setEnabled(on); });
    connect(openLoginItems_, &QPushButton::clicked, this, [this] { setting_.openLoginItems(); });
    connect(&setting_, &LaunchAtLoginSetting::changed, this, &LaunchAtLoginSettings::showState);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            setting_.refreshStatus();
    });
    showState();
}

void LaunchAtLoginSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setting_.refreshStatus();
}

void LaunchAtLoginSettings::showState()
{
    {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(setting_.isEnabled());
    }
    const bool waiting = setting_.status() == LoginItemStatus::requiresApproval;
    approval_->setVisible(waiting);
    openLoginItems_->setVisible(waiting);
    error_->setText(QString::fromStdString(setting_.error().value_or("")));
    error_->setVisible(setting_.error().has_value());
}

} // namespace qb
