/*
 * Turns menu choices into calls on the runtime or the desktop callbacks and works out when the
 * icon pulses. Most work goes through perform(), which sets actionInFlight_ and starts run();
 * run() waits for the body and hands the outcome to finishAction(), which reports a failure and
 * clears the flag. Showing a container and opening a port bypass this path and may overlap an
 * action. Runtime work, the action flag and a waiting quit all feed updateActivityPulse(), which
 * signals only changes.
 */
#include "app/shell/menu_bar_controller.h"

#include <algorithm>
#include <utility>

#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {

namespace {

std::string containerPath(const DockerContainer& container, std::string_view suffix)
{
    return "/containers/" + pathSegment(container.Id) + std::string(suffix);
}

// The properties whose change makes the controller read isIdle() again. One left out of this list
// cannot by itself start or end the pulse.
bool concernsWork(RuntimeProperty property)
{
    switch (property) {
    case RuntimeProperty::busy:
    case RuntimeProperty::commandRunning:
    case RuntimeProperty::engineMaintenance:
    case RuntimeProperty::activeOperations:
    case RuntimeProperty::backupInProgress:
        return true;
    default:
        return false;
    }
}

} // namespace

MenuBarController::MenuBarController(RuntimeManager& runtime, Desktop desktop, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , desktop_(std::move(desktop))
{
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (concernsWork(property))
            updateRuntimeWorking();
    });
    updateRuntimeWorking();
}

MenuInputs MenuBarController::inputs() const
{
    // updateChecking must be set: canAct() passes through here too, and calling an empty
    // std::function throws.
    return MenuInputs{.runtime = runtime_,
                      .actionInFlight = actionInFlight_,
                      .updateChecking = desktop_.updateChecking(),
                      .stateLabel = desktop_.stateLabel};
}

bool MenuBarController::canAct() const
{
    return qb::canAct(inputs());
}

void MenuBarController::choose(MenuAction action, const MenuTarget& target)
{
    // The bodies below capture this reference and not the controller, so a running action does not
    // depend on the controller staying alive.
    RuntimeManager& runtime = runtime_;
    switch (action) {
    case MenuAction::none:
        return;
    case MenuAction::showDashboard:
        desktop_.openDashboard();
        return;
    case MenuAction::startVM:
        if (!runtime.running())
            perform([&runtime] { return runtime.start(); });
        return;
    case MenuAction::stopVM:
        runVMAction([&runtime] { return runtime.stop(); });
        return;
    case MenuAction::restartVM:
        runVMAction([&runtime] { return runtime.restartVM(); });
        return;
    case MenuAction::checkAppUpdates:
        desktop_.checkForUpdates();
        return;
    case MenuAction::quitApp:
        if (canAct() && runtime.mayQuit())
            desktop_.quit();
        return;
    case MenuAction::startContainer:
        // The path is built before the action starts, so the body holds no pointer into the
        // runtime's list.
        if (const DockerContainer* found = container(target);
            found != nullptr && (found->State == "created" || found->State == "exited"))
            perform([&runtime, path = containerPath(*found, "/start")] { return runtime.send("POST", path); });
        return;
    case MenuAction::stopContainer:
        runContainerAction(
            target, [&runtime](const DockerContainer& c) { return runtime.send("POST", containerPath(c, "/stop")); });
        return;
    case MenuAction::restartContainer:
        runContainerAction(target, [&runtime](const DockerContainer& c) {
            return runtime.send("POST", containerPath(c, "/restart"));
        });
        return;
    case MenuAction::deleteContainer:
        if (const DockerContainer* found = container(target))
            deleteContainer(*found);
        return;
    case MenuAction::containerLogs:
        runContainerActionShowingDashboard(target,
                                           [&runtime](const DockerContainer& c) { return runtime.showLogs(c.Id); });
        return;
    case MenuAction::containerStats:
        runContainerActionShowingDashboard(target, [&runtime](const DockerContainer& c) {
            return runtime.inspect(containerPath(c, "/stats?stream=false&one-shot=true"));
        });
        return;
    case MenuAction::containerTerminal:
        if (const DockerContainer* found = container(target); found != nullptr && isRunningContainer(*found))
            perform(
                [open = desktop_.openDockerTerminal, id = found->Id] { return open({"exec", "-it", id, "/bin/sh"}); });
        return;
    case MenuAction::showContainer:
        showContainer(target);
        return;
    case MenuAction::copyValue:
        if (const auto* text = std::get_if<std::string>(&target))
            desktop_.copy(*text);
        return;
    case MenuAction::openContainerPort:
        openContainerPort(target);
        return;
    }
}

// The pointer leads into the runtime's list and holds only until that list changes, so callers
// copy what they need before anything waits. A target that is no string, an Id with an activity
// under way and an Id no longer listed all give null.
const DockerContainer* MenuBarController::container(const MenuTarget& target) const
{
    const auto* id = std::get_if<std::string>(&target);
    if (!canAct() || !runtime_.running() || id == nullptr || runtime_.containerActivities().contains(*id))
        return nullptr;
    const auto& containers = runtime_.containers();
    const auto found = std::ranges::find(containers, *id, &DockerContainer::Id);
    return found == containers.end() ? nullptr : &*found;
}

void MenuBarController::perform(Body body)
{
    if (!canAct()) {
        desktop_.beep();
        return;
    }
    // Set before run(), because the coroutine starts at once: a body that finishes without waiting
    // reaches finishAction() before run() returns, and setting the flag afterwards would leave it
    // true.
    actionInFlight_ = true;
    updateActivityPulse();
    run(this, std::move(body));
}

// The coroutine frame owns body, so its captures live until the wait ends. self is a QPointer
// because the controller may be destroyed meanwhile; the outcome is then dropped.
QCoro::Task<> MenuBarController::run(QPointer<MenuBarController> self, Body body)
{
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->finishAction(failure);
}

void MenuBarController::finishAction(const std::exception_ptr& failure)
{
    if (failure) {
        runtime_.report(failure);
        if (runtime_.error())
            desktop_.openDashboard();
    }
    actionInFlight_ = false;
    updateActivityPulse();
}

void MenuBarController::runVMAction(Body body)
{
    if (runtime_.running())
        perform(std::move(body));
}

void MenuBarController::runContainerAction(const MenuTarget& target, ContainerBody body)
{
    // The body gets its own copy of the container, since the list may change while the request
    // runs.
    if (const DockerContainer* found = container(target))
        perform([body = std::move(body), found = *found] { return body(found); });
}

void MenuBarController::runContainerActionShowingDashboard(const MenuTarget& target, ContainerBody body)
{
    // This first check keeps the window from opening for a choice that cannot run. The container
    // is looked up again after the callback, so no pointer is held across it.
    if (container(target) == nullptr)
        return;
    desktop_.openDashboard();
    runContainerAction(target, std::move(body));
}

void MenuBarController::deleteContainer(const DockerContainer& found)
{
    const std::string question =
        localized("Container %1 löschen? Falls er läuft, wird er zuerst gestoppt.", {found.name()});
    // The lambda captures nothing: parameters are kept in the coroutine frame, while captures
    // would die with the temporary lambda at the end of this statement. The Id is passed as a copy
    // because the container may have left the list by the time the user answers.
    [](QPointer<MenuBarController> self, QCoro::Task<bool> answer, std::string id) -> QCoro::Task<> {
        const bool confirmed = co_await std::move(answer);
        if (!confirmed || !self)
            co_return;
        // Chosen later: the runtime may have become busy meanwhile, and then this beeps.
        RuntimeManager& runtime = self->runtime_;
        self->perform([&runtime, id] { return runtime.removeContainer(id); });
    }(this, desktop_.confirmDeletion(question), found.Id);
}

void MenuBarController::showContainer(const MenuTarget& target)
{
    // The dashboard opens even when the VM is off; only the request for details needs it running.
    desktop_.openDashboard();
    const auto* id = std::get_if<std::string>(&target);
    if (!runtime_.running() || id == nullptr)
        return;
    // Not an action in flight: it may run beside one, and its failure is dropped.
    [](RuntimeManager& runtime, std::string path) -> QCoro::Task<> {
        try {
            co_await runtime.inspect(std::move(path));
        } catch (...) {
            // The detail pane keeps what it showed; this request was only a look.
        }
    }(runtime_, "/containers/" + pathSegment(*id) + "/json");
}

void MenuBarController::openContainerPort(const MenuTarget& target)
{
    const auto* selection = std::get_if<PortSelection>(&target);
    // canAct() is not asked, so an action in flight does not block this. The port is compared with
    // the container's present ports: one that vanished while the menu was open only beeps.
    const bool allowed = runtime_.running() && !runtime_.busy() && !runtime_.engineMaintenance();
    const auto& containers = runtime_.containers();
    const bool listed =
        selection != nullptr && std::ranges::any_of(containers, [selection](const DockerContainer& candidate) {
            const auto& ports = candidate.Ports;
            return candidate.Id == selection->containerID && isRunningContainer(candidate) && ports &&
                   std::ranges::find(*ports, selection->port) != ports->end();
        });
    if (!allowed || !listed) {
        desktop_.beep();
        return;
    }
    // Beside any action in flight; a port that cannot be opened is dropped without a word.
    [](std::function<QCoro::Task<>(DockerPort)> open, DockerPort port) -> QCoro::Task<> {
        try {
            co_await open(std::move(port));
        } catch (...) {
            // Nothing to report: the browser simply does not open.
        }
    }(desktop_.openPort, selection->port);
}

void MenuBarController::setTerminating(bool terminating)
{
    terminating_ = terminating;
    updateActivityPulse();
}

void MenuBarController::updateRuntimeWorking()
{
    const bool working = !runtime_.isIdle();
    if (working == runtimeWorking_)
        return;
    runtimeWorking_ = working;
    updateActivityPulse();
}

void MenuBarController::updateActivityPulse()
{
    // Three independent reasons: if an action ends while the runtime still works, the value stays
    // true and no signal is sent.
    const bool pulse = runtimeWorking_ || actionInFlight_ || terminating_;
    if (pulse == pulsing_)
        return;
    pulsing_ = pulse;
    emit pulsingChanged(pulse);
}

} // namespace qb
