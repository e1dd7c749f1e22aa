#pragma once

// What the menu's actions reach of the desktop, for tests of the app around the runtime: nothing
// opens, no update is checked, and a container's state reads as the engine gives it.

#include <string>
#include <vector>

#include "app/shell/menu_bar_controller.h"

namespace qb::test {

inline MenuBarController::Desktop inertMenuDesktop()
{
    MenuBarController::Desktop desktop;
    desktop.openDockerTerminal = [](std::vector<std::string>) -> QCoro::Task<> { co_return; };
    desktop.openPort = [](DockerPort) -> QCoro::Task<> { co_return; };
    desktop.updateChecking = [] { return false; };
    desktop.checkForUpdates = [] {};
    desktop.stateLabel = [](const std::string& state) { return state; };
    return desktop;
}

} // namespace qb::test
