#pragma once

// Whether the app may quit now, and the quit that waits for the VM: refused while a command, a
// VM operation, maintenance or a backup runs; at once while the VM is stopped; otherwise after a
// graceful stop, which keeps the app open when it fails.

#include <functional>
#include <string>

#include "app/runtime/runtime_manager.h"

namespace qb {

class QuitRules {
public:
    // `quit` ends the app; it is called at most once. `terminatingChanged` hears when a quit
    // begins and ends waiting for the VM (the menu's icon pulses meanwhile).
    QuitRules(RuntimeManager& runtime, std::function<void()> quit,
              std::function<void(bool terminating)> terminatingChanged = {});

    void applicationShouldTerminate();

    // The bare entry's quit from the terminal: the first asks as `applicationShouldTerminate` does. One more while
    // that quit's graceful stop is pending (a guest that died answers nothing, and the graceful
    // stop has no time-out) does the hard stop and then quits. So does one more after a quit that
    // a full disk refused (the paused guest cannot prepare for a graceful stop): the user, told
    // why, asks for the hard stop knowingly.
    void requestQuitFromTerminal();

    // Hears the refusal of a quit from the terminal, at once or after its graceful stop failed: the
    // user who pressed Ctrl+C there sees no dialog. The text is the one the runtime's error gets.
    void setTerminalRefusal(std::function<void(const std::string& message)> refused)
    {
        terminalRefused_ = std::move(refused);
    }

    // A quit waits for the VM to stop.
    bool terminating() const { return terminating_; }

private:
    QCoro::Task<> stopRuntimeAndReply();
    QCoro::Task<> forceStopAndQuit();
    void quitOnce();
    void setTerminating(bool terminating);
    void refuse(const std::string& message);

    RuntimeManager& runtime_;
    std::function<void()> quit_;
    std::function<void(bool)> terminatingChanged_;
    std::function<void(const std::string&)> terminalRefused_;
    bool terminating_ = false;
    bool forcing_ = false;
    bool quitting_ = false;
    bool stopRefusedForFullDisk_ = false; // the last quit's graceful stop was refused for a full disk
    bool hardStopOffered_ = false;        // that quit came from the terminal: the next one stops hard
    bool fromTerminal_ = false;           // the quit being decided, or waiting for its stop, came from the terminal
};

} // namespace qb
