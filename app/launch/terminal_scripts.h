#pragma once

// The texts of the two terminal scripts. A terminal window runs such a zsh file: the Docker
// terminal, an interactive shell whose Docker reaches the app's engine, and the VM terminal,
// which joins the window to the guest's shell through the relayed "vm-terminal.sock". Every
// script deletes its own file as its first action. Each path and word is single-quoted.

#include <optional>
#include <string>
#include <vector>

#include "shared/uuid.h"

namespace qb {

struct DockerTerminal {
    std::string directory;        // the working folder; the script stops when it cannot enter it
    std::string dockerSocket;     // the app's "docker.sock"
    std::string searchPath;       // PATH: the bundled tools first
    std::string configDirectory;  // DOCKER_CONFIG: the app's own Docker configuration
    std::string dockerExecutable; // the bundled Docker tool
    // A Docker command to run first (without the program's name); none for a plain terminal.
    std::optional<std::vector<std::string>> arguments{};
};

std::string dockerTerminalScript(const DockerTerminal& terminal);

// The guest learns the window's size first ("rows columns", as "stty size" prints it); then the
// keyboard goes to the socket and the socket to the window, in raw mode, until either ends. Every
// way out restores the terminal's settings.
std::string vmTerminalScript(const std::string& vmTerminalSocket);

// "terminal-" + the upper-case UUID with hyphens + ".command".
std::string terminalScriptName(const Uuid& id);

} // namespace qb
