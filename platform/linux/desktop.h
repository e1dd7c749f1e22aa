#pragma once

// The desktop of a Linux session: the terminal emulator that $TERMINAL names, else the first
// one installed of a list (Debian's x-terminal-emulator first), and xdg-open as the opener.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"

class QObject;

namespace qb::linux_host {

class LinuxDesktop final : public Desktop {
public:
    // `grace`: how long after an emulator's end its script may still start (an emulator may hand
    // the window to a server of its own and end at once).
    explicit LinuxDesktop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    ~LinuxDesktop() override;

    void openTerminal(const std::string& script, LateFailure lateFailure) override;
    QCoro::Task<bool> openURL(std::string url) override;

private:
    std::chrono::milliseconds grace_;
    std::unique_ptr<QObject> watches_; // every terminal still watched ends with the desktop
};

// The command lines that may open a terminal for `script`, in the order they are tried:
// $TERMINAL's first, then each known emulator found on $PATH. Read anew on every call.
std::vector<std::vector<std::string>> terminalCommands(const std::string& script);

// Starts `command` (an absolute program path first) in a session of its own, detached from the
// app: not its child, with every signal unblocked and standard input from /dev/null. Returns 0
// once the program runs, else the errno of the failed step (the program's exec included). The
// program's process id goes to `started` when given.
int startDetached(const std::vector<std::string>& command, pid_t* started = nullptr);

} // namespace qb::linux_host
