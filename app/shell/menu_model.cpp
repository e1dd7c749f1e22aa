/*
 * Builds the menu as plain data from the runtime's state and updates it in place while it is open.
 * buildMenu() lays out the fixed rows and two sorted container groups, in which a container's
 * entry carries the submenu made by containerMenu(). refreshOpenMenu() neither adds, removes nor
 * moves rows: it finds a container by the Id in its entry's target, makes a fresh submenu and
 * copies flags and values over. Both paths rest on canAct(), so the VM, quit and container actions
 * follow the same rule when built and when refreshed.
 */
#include "app/shell/menu_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "shared/texts.h"

namespace qb {

namespace {

// The status line's place in a built menu: after the header, "Dashboard öffnen" and a separator.
constexpr std::size_t statusLineIndex = 3;
// Only the title is shortened; the item's target keeps the full Id. substr() takes a shorter Id
// whole.
constexpr std::size_t shortIDLength = 12;

MenuItem separator()
{
    return MenuItem{.separator = true, .title = {}};
}

MenuItem item(std::string title, MenuAction action, bool enabled)
{
    return MenuItem{.title = std::move(title), .action = action, .enabled = enabled};
}

MenuItem containerAction(std::string title, MenuAction action, std::string symbol, bool enabled, const std::string& id)
{
    return MenuItem{
        .title = std::move(title), .action = action, .enabled = enabled, .symbol = std::move(symbol), .target = id};
}

// Apart from the lookup, these are the conditions the controller's container() checks again on
// choice. A container with an activity under way is held back on its own while the others stay
// usable.
bool actionable(const DockerContainer& container, const MenuInputs& in)
{
    return canAct(in) && in.runtime.running() && !in.runtime.containerActivities().contains(container.Id);
}

std::string containerTitle(const DockerContainer& container, const std::string& label)
{
    return container.name() + containerLabelSeparator + label;
}

// The entry does nothing itself; its target is the key by which refreshOpenMenu() finds the
// container again.
MenuItem containerItem(const DockerContainer& container, const MenuInputs& in, bool withToolTip)
{
    const std::string label = in.stateLabel(container.State);
    return MenuItem{.title = containerTitle(container, label),
                    .action = MenuAction::none,
                    .enabled = true,
                    .toolTip = withToolTip ? std::optional(label) : std::nullopt,
                    .symbol = "shippingbox",
                    .target = container.Id,
                    .submenuTitle = container.name(),
                    .submenu = containerMenu(container, in)};
}

void appendContainers(std::vector<MenuItem>& menu, std::vector<const DockerContainer*> group, std::string emptyTitle,
                      bool withToolTips, const MenuInputs& in)
{
    // An empty group still gets one disabled row, so its heading does not stand alone.
    if (group.empty()) {
        menu.push_back(item(std::move(emptyTitle), MenuAction::none, false));
        return;
    }
    // Stable: the pointers into the runtime's list break ties in that list's order.
    std::ranges::sort(group, [](const DockerContainer* a, const DockerContainer* b) {
        return containerOrder(*a, *b) || (!containerOrder(*b, *a) && a < b);
    });
    for (const DockerContainer* container : group)
        menu.push_back(containerItem(*container, in, withToolTips));
}

// One submenu can hold several copy items (Id, image, mounts) and several ports, so the action
// alone does not tell them apart: a mount row "/data" would match the first copy item and take the
// container's Id as its value.
bool matchesByTitle(MenuAction action)
{
    return action == MenuAction::copyValue || action == MenuAction::openContainerPort;
}

// Each shown action takes the enabled flag and value of its counterpart in a freshly made
// submenu: the first one with the same action (and, for copy and port items, the same title).
// One without a counterpart is disabled.
void refreshSubmenu(std::vector<MenuItem>& shown, const std::vector<MenuItem>& fresh)
{
    // Titles and rows stay as they are. A port published after the menu was built has no row until
    // buildMenu() runs again, and the row of a port that is gone finds no counterpart.
    for (MenuItem& current : shown) {
        if (current.separator)
            continue;
        const auto counterpart = std::ranges::find_if(fresh, [&current](const MenuItem& candidate) {
            return !candidate.separator && candidate.action == current.action &&
                   (!matchesByTitle(current.action) || candidate.title == current.title);
        });
        if (counterpart == fresh.end()) {
            current.enabled = false;
            continue;
        }
        current.enabled = counterpart->enabled;
        current.target = counterpart->target;
    }
}

// For a container that has left the runtime's list. Its rows stay in place, and the copy items are
// disabled with the rest.
void disableAll(MenuItem& containerItem)
{
    containerItem.enabled = false;
    for (MenuItem& action : containerItem.submenu)
        action.enabled = false;
}

} // namespace

// The gate shared by the menu and the controller. It also closes while the controller's own action
// runs, whatever the runtime would allow.
bool canAct(const MenuInputs& in)
{
    const RuntimeManager& runtime = in.runtime;
    return !in.actionInFlight && runtime.mayStartVMOperation();
}

bool isRunningContainer(const DockerContainer& container)
{
    return container.State == "running";
}

// Orders by name, then by Id, so equal names still have a fixed place: "db" with Id "1a" comes
// before "db" with Id "2b". Capitals come before small letters, as in "Web" before "api".
bool containerOrder(const DockerContainer& a, const DockerContainer& b)
{
    // std::string compares by char, which for UTF-8 is the order of the code points.
    const std::string nameA = a.name();
    const std::string nameB = b.name();
    if (nameA != nameB)
        return nameA < nameB;
    return a.Id < b.Id;
}

std::vector<MenuItem> buildMenu(const MenuInputs& in)
{
    const RuntimeManager& runtime = in.runtime;
    const bool act = canAct(in);
    std::vector<MenuItem> menu;
    menu.push_back(item(menuHeaderTitle, MenuAction::none, false));
    menu.push_back(item(localized("Dashboard öffnen"), MenuAction::showDashboard, true));
    menu.push_back(separator());
    // Must stay the fourth row (header 0, dashboard 1, separator 2, this one 3), because
    // refreshOpenMenu() writes the state to that index.
    menu.push_back(item(localized(runtime.state()), MenuAction::none, false));
    menu.push_back(item(localized("VM starten"), MenuAction::startVM, act && !runtime.running()));
    menu.push_back(item(localized("VM stoppen"), MenuAction::stopVM, act && runtime.running()));
    menu.push_back(item(localized("VM neu starten"), MenuAction::restartVM, act && runtime.running()));
    menu.push_back(separator());

    // These pointers into the runtime's list serve only while the menu is built; the items hold
    // their own strings. Any state other than "running" lands in the stopped group, so "paused"
    // does too.
    std::vector<const DockerContainer*> running;
    std::vector<const DockerContainer*> stopped;
    for (const DockerContainer& container : runtime.containers())
        (isRunningContainer(container) ? running : stopped).push_back(&container);
    menu.push_back(item(localized("Laufende Container"), MenuAction::none, false));
    appendContainers(menu, std::move(running), localized("Keine laufenden Container"), false, in);
    menu.push_back(separator());
    menu.push_back(item(localized("Gestoppte Container"), MenuAction::none, false));
    appendContainers(menu, std::move(stopped), localized("Keine gestoppten Container"), true, in);
    menu.push_back(separator());

    menu.push_back(item(localized("Nach App-Updates suchen …"), MenuAction::checkAppUpdates, !in.updateChecking));
    menu.push_back(item(localized("Quillbarrow beenden"), MenuAction::quitApp, act && runtime.mayQuit()));
    return menu;
}

std::vector<MenuItem> containerMenu(const DockerContainer& container, const MenuInputs& in)
{
    const bool canAct = actionable(container, in);
    const bool running = isRunningContainer(container);
    // Not simply the opposite of running: a "paused" container can be neither started nor stopped
    // here, while logs and deletion do not depend on the state.
    const bool startable = container.State == "created" || container.State == "exited";
    const std::string& id = container.Id;

    std::vector<MenuItem> menu{
        containerAction(localized("Start"), MenuAction::startContainer, "play.fill", canAct && startable, id),
        containerAction(localized("Stop"), MenuAction::stopContainer, "stop.fill", canAct && running, id),
        containerAction(localized("Restart"), MenuAction::restartContainer, "arrow.clockwise", canAct && running, id),
        containerAction(localized("Löschen …"), MenuAction::deleteContainer, "trash", canAct, id),
        separator(),
        containerAction(localized("Logs"), MenuAction::containerLogs, "doc.text", canAct, id),
        containerAction(localized("Terminal öffnen"), MenuAction::containerTerminal, "terminal", canAct && running, id),
        containerAction(localized("Details, Ports und Mounts"), MenuAction::showContainer, "info.circle", true, id),
        containerAction(localized("Ressourcenverbrauch"), MenuAction::containerStats,
                        "gauge.with.dots.needle.50percent", canAct && running, id),
        separator(),
        MenuItem{.title = "ID: " + id.substr(0, shortIDLength),
                 .action = MenuAction::copyValue,
                 .enabled = true,
                 .symbol = "document.on.document",
                 .target = id},
        MenuItem{.title = "Image: " + container.Image,
                 .action = MenuAction::copyValue,
                 .enabled = true,
                 .symbol = "document.on.document",
                 .target = container.Image},
    };

    // A missing port list is treated like an empty one, and the separator is added only when rows
    // follow it.
    const auto ports = DockerPort::publishedTCP(container.Ports.value_or(std::vector<DockerPort>{}));
    if (!ports.empty())
        menu.push_back(separator());
    // The target carries container and port together, so the controller can check on choice that
    // this very port is still published.
    for (const DockerPort& port : ports)
        menu.push_back(MenuItem{.title = port.label(),
                                .action = MenuAction::openContainerPort,
                                .enabled = canAct && running && port.browserCapable(),
                                .symbol = "arrow.up.right.square",
                                .target = PortSelection{.containerID = id, .port = port}});

    std::vector<const ContainerMount*> mounts;
    if (container.Mounts)
        for (const ContainerMount& mount : *container.Mounts)
            mounts.push_back(&mount);
    // Two mounts with the same Destination are ordered by address, which gives them a definite
    // order although std::ranges::sort is not stable.
    std::ranges::sort(mounts, [](const ContainerMount* a, const ContainerMount* b) {
        return a->Destination < b->Destination || (a->Destination == b->Destination && a < b);
    });
    if (!mounts.empty())
        menu.push_back(separator());
    for (const ContainerMount* mount : mounts)
        menu.push_back(MenuItem{.title = mount->Destination,
                                .action = MenuAction::copyValue,
                                .enabled = true,
                                .toolTip = mount->Source,
                                .symbol = "folder",
                                .target = mount->Destination});
    return menu;
}

// Expects the layout of buildMenu(). A container that starts or stops meanwhile keeps its place in
// the old group while its label, tool tip and submenu flags change; a new container gets no entry.
void refreshOpenMenu(std::vector<MenuItem>& menu, const MenuInputs& in)
{
    const RuntimeManager& runtime = in.runtime;
    if (menu.size() > statusLineIndex)
        menu[statusLineIndex].title = localized(runtime.state());

    // The keys view the Ids inside the runtime's list instead of copying them, so the map must not
    // outlive this call or a change to that list.
    std::unordered_map<std::string_view, const DockerContainer*> containers;
    containers.reserve(runtime.containers().size());
    for (const DockerContainer& container : runtime.containers())
        containers.try_emplace(container.Id, &container); // the first of an Id counts

    const bool act = canAct(in);
    for (MenuItem& entry : menu) {
        // In this switch, continue moves on to the next entry; only break leads to the container
        // part below.
        switch (entry.action) {
        case MenuAction::startVM:
            entry.enabled = act && !runtime.running();
            continue;
        case MenuAction::stopVM:
        case MenuAction::restartVM:
            entry.enabled = act && runtime.running();
            continue;
        case MenuAction::checkAppUpdates:
            entry.enabled = !in.updateChecking;
            continue;
        case MenuAction::quitApp:
            entry.enabled = act && runtime.mayQuit();
            continue;
        default:
            break;
        }
        const auto* id = std::get_if<std::string>(&entry.target);
        if (id == nullptr || entry.submenu.empty())
            continue;
        const auto found = containers.find(*id);
        if (found == containers.end()) {
            disableAll(entry);
            continue;
        }
        const DockerContainer& container = *found->second;
        // An activity under way takes the place of the state in the label; once it ends, the next
        // refresh shows the state again.
        const auto activity = runtime.containerActivities().find(container.Id);
        entry.title =
            containerTitle(container, activity != runtime.containerActivities().end() ? localized(activity->second)
                                                                                      : in.stateLabel(container.State));
        entry.toolTip = container.Status;
        refreshSubmenu(entry.submenu, containerMenu(container, in));
    }
}

} // namespace qb
