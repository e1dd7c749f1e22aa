/*
 * Turns the runtime's container list into cards whose buttons and menus start Docker requests.
 * prepare() indexes the list by id, and content() then looks a container up, picks its badge and
 * joins the port buttons with the action buttons. A click changes no card directly: it starts an
 * operation or stores a request in the model, and the two dependency methods name the properties
 * that the cards are built from. The click handlers keep copies of ids, paths and ports instead of
 * pointers into the list, because the list may have been replaced by the time of the click.
 */
#include "app/dashboard/resources/container_rows.h"

#include <utility>

#include <QMenu>

#include "app/backup/backup_controller.h"
#include "app/dashboard/logic/container_batch.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/vm_controls.h"
#include "app/launch/launcher.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/icons.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Starts `operation` as a tracked operation of the runtime; its failure becomes the error.
void track(RuntimeManager& runtime, std::function<QCoro::Task<>()> operation)
{
    // The returned awaitable is dropped, so the caller neither waits for the operation nor sees
    // its result.
    runtime.trackOperation(std::move(operation));
}

// Awaits nothing; the co_return makes it a coroutine so that it fits the operation type that
// track() takes. The terminal is therefore tracked like the requests to the runtime.
QCoro::Task<> openTerminal(Launcher* launcher, std::string id)
{
    launcher->openDockerTerminal(std::vector<std::string>{"exec", "-it", std::move(id), "/bin/sh"});
    co_return;
}

// Only the id goes through pathSegment(); `rest` is appended unchanged and must start with its own
// slash. That is what lets a caller pass a query, as in "/stats?stream=false&one-shot=true".
std::string containerPath(const std::string& id, std::string_view rest)
{
    return "/containers/" + pathSegment(id) + std::string(rest);
}

RowButton iconButton(const std::string& title, std::string symbol, RowColor color, std::function<void()> action)
{
    RowButton button;
    button.title = text(title);
    button.symbol = std::move(symbol);
    button.color = color;
    button.action = std::move(action);
    return button;
}

} // namespace

RowButton individualBackupButton(const BackupController& controller, const IndividualBackupTarget& target,
                                 std::function<void()> action)
{
    const auto& preferences = controller.preferences();
    const IndividualBackupPlan* plan = preferences.plan(target.id());
    // The null check has to come before the plan's fields are read, since a target may have no
    // plan. An enabled plan with an empty folder does not count as active: the button then keeps
    // the primary colour, its title as tooltip and an empty accessible value.
    const bool active = !preferences.sharedPlanMode() && plan != nullptr && plan->enabled && !plan->folder.empty();
    const auto title = text(localized("Backup-Plan …"));
    const auto activeText = text(localized("Automatisches Backup aktiv"));
    RowButton button;
    button.title = title;
    button.symbol = "clock.arrow.circlepath";
    button.color = active ? RowColor::of(style::Tone::green) : RowColor::primary();
    button.tooltip = active ? activeText : title;
    button.accessibleValue = active ? activeText : QString();
    // Independent of `active`: a green button can be disabled, and one without a plan can be
    // clicked to set it up.
    button.enabled = controller.canStart();
    button.action = std::move(action);
    return button;
}

// The runtime and the launcher are taken from the model once, here. The model and the runtime are
// held by reference and must outlive this object; the launcher may be null.
ContainerRows::ContainerRows(DashboardModel& model)
    : model_(model)
    , runtime_(model.runtime())
    , launcher_(model.launcher())
{
}

std::vector<RuntimeProperty> ContainerRows::runtimeDependencies() const
{
    // The backup button's rule reads the runtime's busy flags and operations too.
    return {RuntimeProperty::containers,     RuntimeProperty::containerActivities, RuntimeProperty::busy,
            RuntimeProperty::commandRunning, RuntimeProperty::engineMaintenance,   RuntimeProperty::activeOperations};
}

std::vector<DashboardProperty> ContainerRows::modelDependencies() const
{
    // content() disables the action buttons of every card during a batch, so the cards depend on
    // this flag too.
    return {DashboardProperty::containerBatchInProgress};
}

std::vector<std::string> ContainerRows::identifiers() const
{
    std::vector<std::string> ids;
    ids.reserve(runtime_.containers().size());
    for (const auto& container : runtime_.containers())
        ids.push_back(container.Id);
    return ids;
}

// Rebuilds the index from id to list position. try_emplace keeps the first position of a repeated
// id, which is also the one that the scan in find() would return.
void ContainerRows::prepare()
{
    positions_.clear();
    const auto& containers = runtime_.containers();
    for (std::size_t index = 0; index < containers.size(); ++index)
        positions_.try_emplace(containers[index].Id, index);
}

// Treats the stored position as a hint and checks both its range and the id found there. If
// prepare() saw [a, b] and the list is now [b], the position 1 for b is out of range and the scan
// finds b at 0; for a, position 0 holds another id and the result is null. The pointer leads into
// the runtime's list, so use it at once and do not store it.
const DockerContainer* ContainerRows::find(const std::string& id) const
{
    const auto& containers = runtime_.containers();
    const auto found = positions_.find(id);
    if (found != positions_.end() && found->second < containers.size() && containers[found->second].Id == id)
        return &containers[found->second];
    // Not prepared for the list as it is now: look it up.
    for (const auto& container : containers)
        if (container.Id == id)
            return &container;
    return nullptr;
}

RowContent ContainerRows::content(const std::string& id) const
{
    const DockerContainer* container = find(id);
    // A container that has disappeared since the ids were listed yields an empty row.
    if (container == nullptr)
        return {};
    const auto& activities = runtime_.containerActivities();
    const auto activity = activities.find(id);
    // An entry in the activity map is what marks an action in flight; its value is the text for
    // the badge.
    const bool acting = activity != activities.end();
    const bool running = container->State == "running";

    RowContent row;
    row.layout = RowContent::Layout::card;
    row.section = "Container";
    row.title = text(container->name());
    row.lines.push_back({.text = text(container->Image)});
    // The status text is left out during an action, as it describes the state from before it.
    if (!acting)
        row.lines.push_back({.text = text(container->Status), .secondary = false});
    if (acting)
        row.badge = RowBadge{.title = text(localized(activity->second)), .color = RowColor::accent(), .working = true};
    else
        row.badge = RowBadge{.title = text(containerStateLabel(container->State)),
                             .color = running ? RowColor::of(style::Tone::green) : RowColor::secondary()};
    row.sideButtons = portButtons(*container);
    row.buttons = actions(*container, !acting && !model_.containerBatchInProgress());
    row.buttonSpacing = 5;
    return row;
}

std::vector<RowButton> ContainerRows::actions(const DockerContainer& container, bool idle) const
{
    // Local references let the handlers below capture the runtime and the model themselves rather
    // than `this`, so a click does not depend on this object still existing.
    RuntimeManager& runtime = runtime_;
    DashboardModel& model = model_;
    const bool running = container.State == "running";
    const auto id = container.Id;
    // Works in two stages: send("/stop") builds the path now, while the card is made, and returns
    // the handler that posts to it on a click. The handler copies the path again for the
    // operation, so it can be clicked more than once. `inspect` below follows the same pattern.
    const auto send = [&runtime, id](std::string rest) {
        return [&runtime, path = containerPath(id, rest)] {
            track(runtime, [&runtime, path] { return runtime.send("POST", path); });
        };
    };
    const auto inspect = [&runtime, id](std::string rest) {
        return [&runtime, path = containerPath(id, rest)] {
            track(runtime, [&runtime, path] { return runtime.inspect(path); });
        };
    };

    std::vector<RowButton> buttons;
    // The choice between start and stop is the state that the card showed when it was clicked.
    buttons.push_back(running
                          ? iconButton(localized("Stop"), "stop.fill", RowColor::of(style::Tone::orange), send("/stop"))
                          : iconButton(localized("Start"), std::string(startSymbol), RowColor::of(style::Tone::green),
                                       send("/start")));
    buttons.push_back(iconButton(localized("Restart"), "arrow.clockwise", RowColor::primary(), send("/restart")));
    buttons.push_back(iconButton(localized("Logs"), "text.alignleft", RowColor::primary(),
                                 [&runtime, id] { track(runtime, [&runtime, id] { return runtime.showLogs(id); }); }));
    auto terminal = iconButton(localized("Terminal"), "terminal", RowColor::primary(), {});
    if (launcher_ != nullptr) {
        terminal.action = [&runtime, launcher = launcher_, id] {
            track(runtime, [launcher, id] { return openTerminal(launcher, id); });
        };
    }
    // Docker can run `exec` only in a running container.
    terminal.enabled = running;
    buttons.push_back(std::move(terminal));
    buttons.push_back(
        iconButton(localized("Details, Ports und Mounts"), "info.circle", RowColor::primary(), inspect("/json")));
    // With stream=false Docker sends one reply and ends; by default this endpoint keeps sending
    // samples.
    buttons.push_back(iconButton(localized("Ressourcenverbrauch"), "chart.xyaxis.line", RowColor::primary(),
                                 inspect("/stats?stream=false&one-shot=true")));
    const IndividualBackupTarget target{
        .kind = IndividualBackupTarget::Kind::container, .reference = id, .name = container.name()};
    // The click only stores a copy of the target in the model; no backup starts here.
    buttons.push_back(
        individualBackupButton(runtime.backups(), target, [&model, target] { model.setBackupTarget(target); }));
    auto remove = iconButton(localized("Löschen …"), "trash", RowColor::primary(),
                             [&model, id] { confirmContainerDeletion(model, {id}); });
    remove.destructive = true;
    // Deletion also waits while the runtime is busy as a whole, not just while this container is
    // acting.
    remove.enabled = !runtime.busy();
    buttons.push_back(std::move(remove));

    // Has to stay last, because it overrides the enabled states set above for the terminal, backup
    // and delete buttons. The port buttons are built separately and are not affected.
    if (!idle)
        for (auto& button : buttons)
            button.enabled = false;
    return buttons;
}

std::vector<RowButton> ContainerRows::portButtons(const DockerContainer& container) const
{
    std::vector<RowButton> buttons;
    const bool running = container.State == "running";
    // `Ports` is optional; a missing list is treated as empty and gives no buttons.
    for (const auto& port : DockerPort::publishedTCP(container.Ports.value_or(std::vector<DockerPort>{}))) {
        const auto control = portControl(port, running);
        RowButton button;
        button.title = text(control.label);
        button.text = text(control.label);
        button.tooltip = text(control.help);
        button.enabled = control.enabled;
        // Only a port that can be opened gets an action and a scheme menu, and only with a
        // launcher. Without one it keeps the symbol but has no handler; other ports show just
        // their label and help text.
        if (control.opens && launcher_ != nullptr) {
            button.symbol = "arrow.up.right.square";
            button.action = [&runtime = runtime_, launcher = launcher_, port] { openPort(runtime, *launcher, port); };
            button.menu = [&runtime = runtime_, launcher = launcher_, port](QMenu& menu) {
                // The scheme is copied into each handler because the loop variable is gone by the
                // time of a click. With the menu as context object, the connections end when the
                // menu is destroyed.
                for (const auto& scheme : portSchemeMenu())
                    QObject::connect(menu.addAction(text(scheme.title)), &QAction::triggered, &menu,
                                     [&runtime, launcher, port, scheme = scheme.scheme] {
                                         openPort(runtime, *launcher, port, scheme);
                                     });
            };
        } else if (control.opens) {
            button.symbol = "arrow.up.right.square";
        }
        buttons.push_back(std::move(button));
    }
    return buttons;
}

void ContainerRows::fillContextMenu(QMenu& menu, const std::set<std::string>& targets)
{
    // The entries are taken by non-const reference so that each trigger can be moved into its
    // connection; an entry's trigger must not be used after that.
    for (auto& entry : containerMenuEntries(model_, targets)) {
        if (entry.separatorBefore)
            menu.addSeparator();
        const QIcon icon =
            entry.destructive ? icons::symbol(entry.symbol, style::Tone::red) : icons::symbol(entry.symbol);
        QAction* action = menu.addAction(icon, text(entry.title));
        action->setEnabled(entry.enabled);
        QObject::connect(action, &QAction::triggered, &menu, std::move(entry.trigger));
    }
}

// Loads the same "/json" path as the card's details button, but does not check for an action in
// flight.
void ContainerRows::showDetails(const std::string& id)
{
    RuntimeManager& runtime = runtime_;
    track(runtime, [&runtime, path = containerPath(id, "/json")] { return runtime.inspect(path); });
}

std::unique_ptr<ResourceRowKind> makeContainerRows(DashboardModel& model)
{
    return std::make_unique<ContainerRows>(model);
}

} // namespace qb
