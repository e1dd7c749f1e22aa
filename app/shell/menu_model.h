#pragma once

// What the app's menu shows, decided without widgets: its items, their titles, symbols, tooltips,
// enabled flags and the value each item acts on. The tray and the window's menu bar show the same
// items (app/shell/tray_menu.h). The menu is built in full when it is about to open; while it
// stays open it is refreshed in place and never changes its number or order of items, so that the
// item under the pointer stays where it is.
//
// Fixed titles are German and looked up in the app's language when an item is made; titles made
// from data (names, values, ports, paths, the status line) are shown as they stand.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/runtime/runtime_manager.h"
#include "shared/engine_records.h"

namespace qb {

// What choosing an item does (app/shell/menu_bar_controller.h).
enum class MenuAction {
    none,
    showDashboard,
    startVM,
    stopVM,
    restartVM,
    checkAppUpdates,
    quitApp,
    startContainer,
    stopContainer,
    restartContainer,
    deleteContainer,
    containerLogs,
    containerTerminal,
    showContainer,
    containerStats,
    copyValue,
    openContainerPort,
};

// The value of a published-port item.
struct PortSelection {
    std::string containerID;
    DockerPort port;
    bool operator==(const PortSelection&) const = default;
};

// What an item acts on: a container's Id, a value to copy, or a published port.
using MenuTarget = std::variant<std::monostate, std::string, PortSelection>;

struct MenuItem {
    bool separator = false;
    std::string title;
    MenuAction action = MenuAction::none;
    bool enabled = false;
    std::optional<std::string> toolTip{};
    std::string symbol{}; // the name of a symbol of icons.h; empty: no image
    MenuTarget target{};
    // A container item's actions, under the container's name.
    std::string submenuTitle{};
    std::vector<MenuItem> submenu{};

    bool operator==(const MenuItem&) const = default;
};

// The fixed title of the menu's first, disabled item, shown in every language as it stands.
inline constexpr const char* menuHeaderTitle = "Quillbarrow";
// Between a container's name and its state or activity.
inline constexpr const char* containerLabelSeparator = " \u2014 ";

// What the menu reads besides the runtime's published state.
struct MenuInputs {
    const RuntimeManager& runtime;
    bool actionInFlight = false;
    bool updateChecking = false;
    // The label of an engine state ("running" → "Läuft"), in the app's language.
    std::function<std::string(const std::string& state)> stateLabel;
};

// No menu action in flight, and the runtime neither busy, running a command nor in maintenance.
bool canAct(const MenuInputs& in);
// The State "running" exactly; every other state counts as stopped.
bool isRunningContainer(const DockerContainer& container);
// By name, then by Id, both compared by their code points.
bool containerOrder(const DockerContainer& a, const DockerContainer& b);

// The whole menu for the runtime's state now.
std::vector<MenuItem> buildMenu(const MenuInputs& in);
// A container's actions, copyable values, published ports and mounts.
std::vector<MenuItem> containerMenu(const DockerContainer& container, const MenuInputs& in);
// Brings an open menu up to date in place: the status line, the enabled flags of the VM and
// app items, each container's title, tooltip and actions. A container that is gone disables its
// item and its actions for the rest of the opening; nothing is added, removed or reordered.
void refreshOpenMenu(std::vector<MenuItem>& menu, const MenuInputs& in);

} // namespace qb
