#include "app/shell/app_delegate.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>

#include <qcoro/qcorosignal.h>

#include "app/backup/backup_controller.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

// Where the window's geometry is kept, under the name the window has always been saved by.
constexpr const char* geometryKey = "NSWindow Frame Quillbarrow.dashboard";
// How often a hidden window checks that a tray can still bring it back.
constexpr auto trayCheck = 2s;

QString text(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

// The deletion question, opened without a nested event loop.
QCoro::Task<bool> askToDelete(QPointer<QWidget> parent, std::string question)
{
    QPointer box = new QMessageBox(parent);
    box->setObjectName("deleteContainerAlert");
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quillbarrow"));
    box->setTextFormat(Qt::PlainText); // the question holds the container's name
    box->setText(QString::fromStdString(question));
    QPushButton* remove = box->addButton(text("Löschen"), QMessageBox::DestructiveRole);
    remove->setObjectName("delete");
    remove->setIcon(deleteIcon());
    QPushButton* cancel = box->addButton(text("Abbrechen"), QMessageBox::RejectRole);
    cancel->setObjectName("cancel");
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    box->raise();
    box->activateWindow();
    co_await qCoro(box.data(), &QMessageBox::finished);
    co_return box && box->clickedButton() == remove;
}

} // namespace

AppDelegate::AppDelegate(RuntimeManager& runtime, Preferences& preferences, MenuDesktop desktop, AppLanguage* language,
                         Launcher* launcher, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , preferences_(preferences)
    , language_(language)
    , launcher_(launcher)
    , quitRules_(
          runtime, [this] { quitNow(); },
          [this](bool terminating) {
              if (menu_)
                  menu_->setTerminating(terminating);
          })
{
    desktop.openDashboard = [this] { showDashboard(); };
    desktop.quit = [this] { applicationShouldTerminate(); };
    desktop.beep = [] { QApplication::beep(); };
    desktop.copy = [](const std::string& value) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(value));
    };
    desktop.confirmDeletion = [this](std::string question) {
        return askToDelete(window_ && window_->isVisible() ? window_.get() : nullptr, std::move(question));
    };
    menu_ = std::make_unique<MenuBarController>(runtime_, std::move(desktop));
    tray_ = std::make_unique<TrayMenu>(*menu_);
    // An error, from whatever part of the app, brings the window forward, which shows it.
    connect(
        &runtime_, &RuntimeManager::changed, this,
        [this](RuntimeProperty property) {
            if (property == RuntimeProperty::error && runtime_.error())
                showDashboard();
        },
        Qt::QueuedConnection);

    // Every quit that Qt or the platform asks for (the session manager's end of the session
    // among them) comes as this event to the application: it goes through the rule as well.
    qApp->installEventFilter(this);
    // The app starts at login through its own autostart entry, not through the session.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });

    trayWatch_.setInterval(trayCheck);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        if (!trayShown())
            showDashboard();
    });
}

AppDelegate::~AppDelegate()
{
    qApp->removeEventFilter(this);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The backup engine is made here, on its first use, and its schedule runs from now on.
    runtime_.backups().startScheduler();
    showDashboard();
    // The VM starts at every launch, as a tracked operation whose failure becomes the error.
    RuntimeManager& runtime = runtime_;
    runtime.trackOperation([&runtime] { return runtime.startOnLaunch(); });
}

void AppDelegate::showDashboard()
{
    trayWatch_.stop();
    if (!window_) {
        // The dashboard window, made the first time it is shown.
        window_ = std::make_unique<MainWindow>(runtime_, language_, launcher_);
        QMenuBar* bar = window_->menuBar();
        bar->insertMenu(bar->actions().value(0), &tray_->menu());
        connect(window_.get(), &MainWindow::closeRequested, this, &AppDelegate::windowWillClose);
        // Ctrl+Q quits, in the window only: the menu's items have no keys.
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_.get());
        quit->setObjectName("quitShortcut");
        connect(quit, &QShortcut::activated, this, &AppDelegate::applicationShouldTerminate);
        restoreGeometry();
    }
    window_->bringForward();
    runtime_.setDashboardVisible(true);
}

void AppDelegate::windowWillClose(bool& accept)
{
    saveGeometry();
    if (quitAllowed_) {
        // Qt closes every window before the event loop ends, and a window that stays open cancels
        // the quit that the rule has allowed.
        accept = true;
        return;
    }
    if (!trayShown()) {
        // Without a tray nothing could bring a hidden window back: closing it asks to quit.
        accept = false;
        applicationShouldTerminate();
        return;
    }
    accept = true;
    runtime_.setDashboardVisible(false);
    trayWatch_.start();
}

bool AppDelegate::trayShown() const
{
    return tray_ && QSystemTrayIcon::isSystemTrayAvailable() && tray_->trayIcon().isVisible();
}

void AppDelegate::applicationShouldTerminate()
{
    quitRules_.applicationShouldTerminate();
}

void AppDelegate::requestQuitFromTerminal()
{
    quitRules_.requestQuitFromTerminal();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit && !quitAllowed_) {
        applicationShouldTerminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::quitNow()
{
    saveGeometry();
    quitAllowed_ = true;
    emit quitting();
    QCoreApplication::quit();
}

void AppDelegate::saveGeometry()
{
    if (!window_)
        return;
    const QByteArray geometry = window_->saveGeometry().toBase64();
    preferences_.set(geometryKey, json::Value(geometry.toStdString()));
}

void AppDelegate::restoreGeometry()
{
    const json::Value* saved = preferences_.find(geometryKey);
    if (saved != nullptr && saved->is_string() &&
        window_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved->get<std::string>()))))
        return;
    window_->resize(MainWindow::initialSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
}

} // namespace qb
