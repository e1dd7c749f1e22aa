/*
 * Shows the update controller's state in the settings and its alerts as message boxes. The
 * settings widget passes clicks to the controller and keeps no copy of the state: each changed
 * signal runs showState, which reads all values anew. Both alerts build a box and await ask, which
 * opens it and resumes once it is closed, so the check awaiting the alert goes on only then.
 */
#include "app/shell/update_views.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

// Runs `box` without a nested event loop and resumes once it is closed; then the box goes.
QCoro::Task<QMessageBox::ButtonRole> ask(QMessageBox* box)
{
    // The box must be complete before it comes here: QMessageBox creates the label for the
    // informative text when that text is set, and the loop below reaches only labels that exist.
    const QPointer<QMessageBox> alive(box);
    box->setTextFormat(Qt::PlainText);
    // That sets the message's label only; the informative text, which carries the feed's and the
    // server's words, has a label of its own.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    box->raise();
    box->activateWindow();
    co_await qCoro(box, &QDialog::finished);
    // A box destroyed by then counts as declined, and its buttons must not be asked.
    if (!alive)
        co_return QMessageBox::RejectRole;
    // Closing without a clicked button also counts as declined, so only a button with AcceptRole
    // can lead to the download.
    const QMessageBox::ButtonRole role =
        box->clickedButton() == nullptr ? QMessageBox::RejectRole : box->buttonRole(box->clickedButton());
    // The box has no parent, so it has to be deleted here. Deferred, because this code can still
    // be running inside the box's own finished signal.
    box->deleteLater();
    co_return role;
}

} // namespace

AppUpdateSettings::AppUpdateSettings(AppUpdateController& updates, QWidget* parent) : QWidget(parent), updates_(updates)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* toggle = new Switch(this);
    toggle->setObjectName("automaticUpdateChecks");
    automatic_ = toggle;
    column->addWidget(titledSwitch(toggle, uiText("Automatisch nach App-Updates suchen")));

    QLabel* explanation = captionLabel(uiText("Prüft einmal täglich, solange die App geöffnet ist. Downloads werden "
                                              "im Browser geöffnet und manuell installiert."),
                                       this);
    explanation->setObjectName("updateExplanation");
    column->addWidget(explanation);

    auto* buttons = new QHBoxLayout;
    check_ = new QPushButton(uiText("Nach App-Updates suchen …"), this);
    check_->setObjectName("checkForUpdates");
    spinner_ = new Spinner(Spinner::Size::small, this);
    download_ = new QPushButton(uiText("Download öffnen"), this);
    download_->setObjectName("openDownload");
    buttons->addWidget(check_);
    buttons->addWidget(spinner_);
    buttons->addWidget(download_);
    buttons->addStretch();
    column->addLayout(buttons);

    message_ = captionLabel({}, this);
    message_->setObjectName("updateMessage");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(message_);
    lastChecked_ = captionLabel({}, this);
    lastChecked_->setObjectName("lastUpdateCheck");
    column->addWidget(lastChecked_);

    // setChecked in showState raises toggled as well. By then both values agree, and the
    // comparison keeps a mere redisplay from storing the preference again and looking for a due
    // check.
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != updates_.automaticChecks())
            updates_.setAutomaticChecks(on);
    });
    // A click asks for every outcome to be told, including "no new version" and failures.
    connect(check_, &QPushButton::clicked, this, [this] { updates_.check(true); });
    connect(download_, &QPushButton::clicked, this, [this] { updates_.openDownload(); });
    connect(&updates_, &AppUpdateController::changed, this, &AppUpdateSettings::showState);
    // The controller may already hold a stored date or a running check, and changed is emitted
    // only for later changes.
    showState();
}

void AppUpdateSettings::showState()
{
    if (automatic_->isChecked() != updates_.automaticChecks())
        automatic_->setChecked(updates_.automaticChecks());
    // The button stays disabled while a result alert is open too, since the controller clears its
    // flag only afterwards.
    check_->setEnabled(!updates_.checking());
    spinner_->setVisible(updates_.checking());
    // Depends on the build found, not on the current check: the button stays during a new check
    // and after a failed one.
    download_->setVisible(updates_.available().has_value());
    const QString message = QString::fromStdString(updates_.message());
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    if (const auto& checked = updates_.lastChecked()) {
        const QLocale locale;
        // The controller keeps UTC, so 22:30 UTC appears as 00:30 of the next day at UTC+2.
        const QString when =
            locale.toString(checked->toLocalTime(), QStringLiteral("d. MMM yyyy, ") + shortTimeFormat(locale));
        lastChecked_->setText(uiText("Letzte App-Updateprüfung") + QStringLiteral(": ") + when);
    }
    lastChecked_->setVisible(updates_.lastChecked().has_value());
}

QCoro::Task<> MessageBoxUpdateAlerts::presentAlert(std::string title, std::string text)
{
    // The title is passed twice, as window title and as main text, because macOS does not show a
    // message box's window title.
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(title),
                                QMessageBox::Ok);
    box->setInformativeText(QString::fromStdString(text));
    co_await ask(box);
}

QCoro::Task<bool> MessageBoxUpdateAlerts::presentUpdateAlert(AppUpdate update)
{
    const QString title = uiText("Neue App-Version verfügbar");
    auto* box = new QMessageBox(QMessageBox::Information, title, title);
    box->setInformativeText(QString::fromStdString(
        localized("Version %1 (Build %2) kann heruntergeladen werden. Der Download wird im Browser geöffnet. Die "
                  "Installation erfolgt manuell; die laufende VM wird nicht unterbrochen.",
                  {update.version, std::to_string(update.build)})));
    // The roles carry the answer, not the button texts, so a translation cannot change it. Return
    // picks the download as the default button; Escape picks the other, the only one with
    // RejectRole.
    QPushButton* download = box->addButton(uiText("Download öffnen"), QMessageBox::AcceptRole);
    box->addButton(uiText("Später"), QMessageBox::RejectRole);
    box->setDefaultButton(download);
    // co_await binds tighter than ==, so the awaited role is compared, not the task.
    co_return co_await ask(box) == QMessageBox::AcceptRole;
}

} // namespace qb
