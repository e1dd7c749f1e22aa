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
#include "app/views/surfaces.h"

namespace qb {
LaunchAtLoginSettings::LaunchAtLoginSettings(LaunchAtLoginSetting& setting, QWidget* parent)
    : QWidget(parent)
    , setting_(setting)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* toggle = new Switch(this);
    toggle->setObjectName("launchAtLogin");
    toggle_ = toggle;
    column->addWidget(titledSwitch(toggle, uiText("Beim Anmelden starten")));
    QLabel* explanation = captionLabel(uiText("Startet Quillbarrow automatisch bei der Anmeldung am Mac."), this);
    explanation->setObjectName("launchAtLoginExplanation");
    column->addWidget(explanation);

    approval_ = captionLabel(uiText("macOS benötigt noch deine Freigabe unter Anmeldeobjekte."), this);
    approval_->setObjectName("loginApproval");
    column->addWidget(approval_);
    openLoginItems_ = new QPushButton(uiText("Anmeldeobjekte öffnen …"), this);
    openLoginItems_->setObjectName("openLoginItems");
    column->addWidget(openLoginItems_, 0, Qt::AlignLeft);

    error_ = captionLabel({}, this);
    error_->setObjectName("loginError");
    error_->setProperty("secondary", false);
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
