#pragma once

// The runtime lock: an exclusive advisory lock on "runtime.lock" in the data folder. Whoever runs
// the VM, or replaces, copies back or backs up its disks, holds it, so one data folder serves one
// app process. The lock belongs to one open of the file: a second RuntimeLock fails inside the
// same process too, as long as the first one lives.

#include <string>
#include <utility>

#include "channel/unique_fd.h"

namespace qb {

class RuntimeLock {
public:
    // The two texts of a refusal; the VM start has its own.
    struct Texts {
        const char* unavailable; // "runtime.lock" cannot be opened or created
        const char* heldElsewhere;
    };
    static constexpr Texts maintenanceTexts{.unavailable = "Runtime-Sperre nicht verfügbar.",
                                            .heldElsewhere =
                                                "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen."};
    static constexpr Texts startTexts{.unavailable = "Runtime-Sperre konnte nicht erstellt werden.",
                                      .heldElsewhere =
                                          "Diese Runtime wird bereits von einem anderen App-Prozess verwendet."};

    // Opens "runtime.lock" in `dataFolder` (created 0600 when missing) and locks it without
    // waiting. Throws AppFailure with the localized text of `texts` that fits.
    static RuntimeLock take(const std::string& dataFolder, const Texts& texts = maintenanceTexts);

    RuntimeLock(RuntimeLock&&) noexcept = default;
    RuntimeLock& operator=(RuntimeLock&& other) noexcept;
    RuntimeLock(const RuntimeLock&) = delete;
    RuntimeLock& operator=(const RuntimeLock&) = delete;
    ~RuntimeLock() { release(); }

    // Unlocks and closes; a released lock does nothing more.
    void release() noexcept;

    // Hands the locked descriptor over to a holder that keeps it as a number (the running VM's
    // lockDescriptor) and unlocks it itself with unlock(). This object then holds nothing.
    [[nodiscard]] int releaseDescriptor() noexcept { return fd_.release(); }

    // Unlocks and closes a descriptor handed over by releaseDescriptor(); -1 does nothing.
    static void unlock(int descriptor) noexcept;

private:
    explicit RuntimeLock(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

// Runs `work` under the runtime lock of `dataFolder` and returns its result; the lock is released
// on every way out, before an error of the work passes on.
template <typename Work>
auto withRuntimeLock(const std::string& dataFolder, Work&& work)
{
    const RuntimeLock lock = RuntimeLock::take(dataFolder);
    return std::forward<Work>(work)();
}

} // namespace qb
