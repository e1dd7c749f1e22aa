#pragma once

// The desktop of a Linux session: the terminal emulator that $TERMINAL names, else the first
// one installed of a list (Debian's x-terminal-emulator first), and xdg-open as the opener.

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace qb::linux_host {

class LinuxDesktop final : public Desktop {
public:
    void openTerminal(const std::string& script) override;
    QCoro::Task<bool> openURL(std::string url) override;
};

// The command lines that may open a terminal for `script`, in the order they are tried:
// $TERMINAL's first, then each known emulator found on $PATH. Read anew on every call.
std::vector<std::vector<std::string>> terminalCommands(const std::string& script);

// Starts `command` (an absolute program path first) in a session of its own, detached from the
// app: not its child, with every signal unblocked and standard input from /dev/null. Returns 0
// once the program runs, else the errno of the failed step (the program's exec included).
int startDetached(const std::vector<std::string>& command);

} // namespace qb::linux_host
