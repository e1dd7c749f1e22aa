#pragma once

// The app around the runtime: the launch sequence, the window and when it shows, the tray menu,
// and the one quitting rule that every way out of the app goes through: the menu, the window's
// close without a tray, a quit signal, the end of the desktop session and any quit that Qt or the
// platform asks for.
//
// The window is hidden on close only while a tray icon can bring it back; without a tray, closing
// it asks to quit. A tray that goes away while the window is hidden brings the window back.

#include <functional>
#include <memory>

#include <QObject>
#include <QTimer>

#include "app/runtime/runtime_manager.h"
#include "app/shell/language.h"
#include "app/shell/main_window.h"
#include "app/shell/menu_bar_controller.h"
#include "app/shell/quit_rules.h"
#include "app/shell/tray_menu.h"
#include "shared/preferences.h"

namespace qb {

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // What the menu's actions use besides the runtime and the window: the terminal, the browser,
    // the update check and the state labels. (Its openDashboard and quit are the delegate's own.)
    using MenuDesktop = MenuBarController::Desktop;

    // Creates the tray menu; errors bring the window forward from now on. The runtime, the
    // preferences, the language and the launcher outlive the delegate; without a language the
    // window offers no language choice, and without a launcher its dashboard opens nothing.
    AppDelegate(RuntimeManager& runtime, Preferences& preferences, MenuDesktop desktop, AppLanguage* language = nullptr,
                Launcher* launcher = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch: the window shows, and the VM starts as a tracked operation.
    void applicationDidFinishLaunching();

    // Shows the window (created on first use, its saved geometry restored, else centred),
    // un-minimised and in front.
    void showDashboard();

    // The quitting rule: refused with a message while work runs; at once while the VM is
    // stopped; otherwise after the VM's graceful stop, which keeps the app open when it fails.
    void applicationShouldTerminate();
    // A quit signal: the same, and one more while that stop waits stops the VM hard.
    void requestQuitFromTerminal();
    // Hears why such a quit was refused (see `QuitRules::setTerminalRefusal`).
    void setTerminalRefusal(std::function<void(const std::string& message)> refused)
    {
        quitRules_.setTerminalRefusal(std::move(refused));
    }

    MainWindow* window() const { return window_.get(); }
    MenuBarController& menu() { return *menu_; }
    TrayMenu& trayMenu() { return *tray_; }

signals:
    // The quitting rule let the app end; the event loop ends next.
    void quitting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool trayShown() const;
    void windowWillClose(bool& accept);
    void saveGeometry();
    void restoreGeometry();
    void quitNow();

    RuntimeManager& runtime_;
    Preferences& preferences_;
    AppLanguage* language_;
    Launcher* launcher_;
    std::unique_ptr<MenuBarController> menu_;
    std::unique_ptr<TrayMenu> tray_;
    std::unique_ptr<MainWindow> window_;
    QuitRules quitRules_;
    QTimer trayWatch_;
    bool quitAllowed_ = false;
};

} // namespace qb
