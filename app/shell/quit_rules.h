#pragma once

// Whether the app may quit now, and the quit that waits for the VM: refused while a command, a
// VM operation, maintenance or a backup runs; at once while the VM is stopped; otherwise after a
// graceful stop, which keeps the app open when it fails.

#include <functional>

#include "app/runtime/runtime_manager.h"

namespace qb {

class QuitRules {
public:
    // `quit` ends the app; it is called at most once.
    QuitRules(RuntimeManager& runtime, std::function<void()> quit);

    void requestQuit();

    // A quit waits for the VM to stop.
    bool terminating() const { return terminating_; }

private:
    QCoro::Task<> stopAndQuit();

    RuntimeManager& runtime_;
    std::function<void()> quit_;
    bool terminating_ = false;
};

} // namespace qb
