#pragma once

// The virtual machine as the runtime sees it: start, stop and state, the two ways a run ends by
// itself, the host's limits and bridges, and the folder shares of the one "macos" device, which
// may change while it runs. Everything here is used from the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "channel/unique_fd.h"
#include "platform/machine_configuration.h"

namespace qb {

enum class MachineState { stopped, starting, running, stopping, error };

// A host interface that a VM can be bridged to.
struct NetworkAdapter {
    std::string identifier; // what MachineConfiguration::bridge takes
    std::string displayName;
};

class Machine {
public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    virtual ~Machine() = default; // a running machine is stopped hard

    virtual MachineState state() const = 0;

    // Powers the machine on. Returns once it runs; throws, and leaves nothing running, when it
    // cannot start or dies while starting.
    virtual QCoro::Task<> start() = 0;

    // Whether stop() has a machine to stop.
    virtual bool canStop() const = 0;

    // Cuts the power (the guest gets no warning: ask it to prepare first). Completes when the
    // machine's processes are gone. No callback follows.
    virtual QCoro::Task<> stop() = 0;

    // Replaces the folders of the "macos" device. While the machine runs, new folders appear in
    // the guest at once; a folder that is kept keeps its mount. Throws AppFailure when a folder
    // cannot be exported, or when the running machine's device has gone; the shares that were
    // there stay.
    virtual QCoro::Task<> setShares(std::vector<MachineShare> shares) = 0;

    // Guest ports travel over the channel; each stream reaches the caller as a connected socket
    // (see channel/host_channel.h). They throw AppFailure when the guest does not take the
    // stream: the machine does not run, the guest service is not up yet, or nothing serves there.
    virtual QCoro::Task<UniqueFd> connect(std::uint16_t guestPort) = 0;

    // A stream to a TCP address as the guest reaches it, such as the VM's own NAT address, which
    // this host cannot reach itself.
    virtual QCoro::Task<UniqueFd> dial(std::string address, std::uint16_t port) = 0;

    // Streams that the guest opens to `hostPort` are handed to `accepted` on the main thread, in
    // this run and the later ones, until stopListening.
    virtual void listen(std::uint16_t hostPort, std::function<void(UniqueFd stream)> accepted) = 0;
    virtual void stopListening(std::uint16_t hostPort) = 0;

    // The run ended without stop(): the guest powered off, or the machine failed (with the
    // reason, which includes what the console showed last). A guest that powers off before its
    // service has come up counts as failed. Called on the main thread.
    std::function<void()> onGuestStopped;
    std::function<void(const std::string& reason)> onStoppedWithError;

    // Troubles of a running machine that leave it running. A device failed for good (the folder
    // shares' server ended): what uses it in the guest waits forever, so the machine should be
    // stopped. The machine paused itself because the host file of a disk could not grow (its file
    // system is full; nothing the guest wrote is lost), and `onDiskFull(false)` once it runs on,
    // which it does by itself when there is room again. Called on the main thread.
    std::function<void(const std::string& reason)> onDeviceFailed;
    std::function<void(bool full)> onDiskFull;
};

class MachineHost {
public:
    virtual ~MachineHost() = default;
    virtual MachineLimits limits() const = 0;
    virtual std::vector<NetworkAdapter> adapters() const = 0;
    // Validates `configuration` first (throws AppFailure); nothing starts until start().
    virtual std::unique_ptr<Machine> create(MachineConfiguration configuration) = 0;
};

} // namespace qb
