#pragma once

// The menu's behaviour without widgets: what each item does when chosen, the one menu action in
// flight at a time, and whether the tray icon pulses. The tray and the window's menu bar
// (app/shell/tray_menu.h) show the items of app/shell/menu_model.h and hand every choice here.
//
// Most actions check that they may run now and call one operation of the runtime; a failure
// becomes the runtime's error, which brings the dashboard forward. While an action runs no
// second one starts: the VM items then beep, container actions and quitting do nothing.

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/runtime/runtime_manager.h"
#include "app/shell/menu_model.h"

namespace qb {

class MenuBarController : public QObject {
    Q_OBJECT

public:
    // What the actions need of the desktop and of the app around the menu.
    struct Desktop {
        std::function<void()> openDashboard;
        std::function<void()> beep;
        // Puts the text on the clipboard as plain text.
        std::function<void(const std::string& text)> copy;
        // Asks `question` with "Löschen" and "Abbrechen"; true for "Löschen". Opens without a
        // nested event loop.
        std::function<QCoro::Task<bool>(std::string question)> confirmDeletion;
        // Opens a terminal in which the bundled Docker tool runs `arguments` on the app's engine.
        std::function<QCoro::Task<>(std::vector<std::string> arguments)> openDockerTerminal;
        // Opens a published port of a running container in the browser.
        std::function<QCoro::Task<>(DockerPort port)> openPort;
        // The app's quit request, under its quitting rules.
        std::function<void()> quit;
        // The app-update check: whether one runs, and one that reports every outcome.
        std::function<bool()> updateChecking;
        std::function<void()> checkForUpdates;
        // The label of an engine state in the app's language.
        std::function<std::string(const std::string& state)> stateLabel;
    };

    // The runtime outlives the controller.
    MenuBarController(RuntimeManager& runtime, Desktop desktop, QObject* parent = nullptr);

    // What the menu is built and refreshed from now.
    MenuInputs inputs() const;
    bool canAct() const;
    bool actionInFlight() const { return actionInFlight_; }

    // Handles the choice of an item with its value.
    void choose(MenuAction action, const MenuTarget& target);

    // The app waits for the VM to stop before it quits (the icon pulses meanwhile).
    void setTerminating(bool terminating);
    // The icon pulses while the runtime works, an action runs, or a quit waits.
    bool pulsing() const { return pulsing_; }

signals:
    void pulsingChanged(bool pulsing);

private:
    using Body = std::function<QCoro::Task<>()>;

    // The container of an item's value, while the menu may act on it; none otherwise.
    const DockerContainer* container(const MenuTarget& target) const;
    // Runs `body` as the one action in flight, or beeps.
    void perform(Body body);
    static QCoro::Task<> run(QPointer<MenuBarController> self, Body body);
    void finishAction(const std::exception_ptr& failure);
    void runVMAction(Body body);
    // The body for the container of `target`, when it can be acted on.
    using ContainerBody = std::function<QCoro::Task<>(const DockerContainer& container)>;
    void runContainerAction(const MenuTarget& target, ContainerBody body);
    // The same, with the window brought forward first, where the outcome shows.
    void runContainerActionShowingDashboard(const MenuTarget& target, ContainerBody body);
    void deleteContainer(const DockerContainer& container);
    void showContainer(const MenuTarget& target);
    void openContainerPort(const MenuTarget& target);
    void updateRuntimeWorking();
    void updateActivityPulse();

    RuntimeManager& runtime_;
    Desktop desktop_;
    bool actionInFlight_ = false;
    bool runtimeWorking_ = false;
    bool terminating_ = false;
    bool pulsing_ = false;
};

} // namespace qb
