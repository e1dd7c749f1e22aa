#pragma once

// The one fake machine of the tests. It starts and stops at once (or fails, or holds a stop, when
// told to), keeps what it was asked, serves guest ports with handlers the test installs, and ends
// a run by itself when the test says so, through the same callbacks as the real one.

#include <sys/socket.h>

#include <coroutine>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/main_thread.h"
#include "platform/machine.h"
#include "shared/failure.h"

namespace qb::test {

class FakeMachine final : public Machine {
public:
    // Serves one stream of a guest port: `guest` is the guest service's end.
    using GuestService = std::function<void(UniqueFd guest)>;

    explicit FakeMachine(MachineConfiguration configuration = {}) : configuration_(std::move(configuration)) {}
    // The host's pointer to its last machine never outlives the machine.
    ~FakeMachine() override
    {
        if (lastOnHost != nullptr && *lastOnHost == this)
            *lastOnHost = nullptr;
    }

    MachineState state() const override { return state_; }
    bool canStop() const override { return state_ == MachineState::running; }

    QCoro::Task<> start() override
    {
        ++starts;
        if (state_ != MachineState::stopped)
            throw AppFailure("Die VM läuft bereits.");
        if (!startFailure.empty())
            throw AppFailure(startFailure);
        state_ = MachineState::starting;
        co_await startGate;
        if (state_ != MachineState::starting)
            throw AppFailure("Die VM wurde beim Start gestoppt.");
        state_ = MachineState::running;
    }

    QCoro::Task<> stop() override
    {
        ++stops;
        if (stopsOnHost != nullptr)
            ++*stopsOnHost;
        if (!stopFailure.empty())
            throw AppFailure(stopFailure);
        state_ = MachineState::stopping;
        if (holdStops)
            co_await StopGate{this};
        state_ = MachineState::stopped;
    }

    // Lets a stop that holdStops keeps waiting complete, from the event loop.
    void releaseStop()
    {
        holdStops = false;
        if (const auto waiting = std::exchange(heldStop_, {}))
            async::postToMainThread([waiting] { waiting.resume(); });
    }
    bool stopHeld() const { return static_cast<bool>(heldStop_); }

    QCoro::Task<> setShares(std::vector<MachineShare> shares) override
    {
        if (!sharesFailure.empty())
            throw AppFailure(sharesFailure);
        co_await sharesGate;
        configuration_.shares = std::move(shares);
    }

    QCoro::Task<UniqueFd> connect(std::uint16_t guestPort) override
    {
        connects.push_back(guestPort);
        const auto service = services.find(guestPort);
        if (state_ != MachineState::running || service == services.end())
            throw AppFailure("Gastport nicht erreichbar: " + std::to_string(guestPort));
        auto [mine, guest] = pair();
        service->second(std::move(guest));
        co_return std::move(mine);
    }

    QCoro::Task<UniqueFd> dial(std::string address, std::uint16_t port) override
    {
        dials.emplace_back(address + ":" + std::to_string(port));
        const auto service = dialServices.find(address + ":" + std::to_string(port));
        if (state_ != MachineState::running || service == dialServices.end())
            throw AppFailure("Adresse in der VM nicht erreichbar: " + address);
        auto [mine, guest] = pair();
        service->second(std::move(guest));
        co_return std::move(mine);
    }

    void listen(std::uint16_t hostPort, std::function<void(UniqueFd)> accepted) override
    {
        listeners[hostPort] = std::move(accepted);
    }
    void stopListening(std::uint16_t hostPort) override { listeners.erase(hostPort); }

    // The guest opens a stream to `hostPort`; returns the guest's end, or an invalid one when
    // nothing listens (the stream is refused).
    UniqueFd openFromGuest(std::uint16_t hostPort)
    {
        const auto listener = listeners.find(hostPort);
        if (listener == listeners.end())
            return {};
        auto [host, guest] = pair();
        listener->second(std::move(host));
        return std::move(guest);
    }

    // The run ends by itself, as the real machine reports it.
    void powerOff()
    {
        state_ = MachineState::stopped;
        if (onGuestStopped)
            onGuestStopped();
    }
    void fail(const std::string& reason)
    {
        state_ = MachineState::stopped;
        if (onStoppedWithError)
            onStoppedWithError(reason);
    }

    // Troubles of the running machine, as the real one reports them; it keeps running.
    void failDevice(const std::string& reason)
    {
        if (onDeviceFailed)
            onDeviceFailed(reason);
    }
    void diskFull(bool full)
    {
        if (onDiskFull)
            onDiskFull(full);
    }

    const MachineConfiguration& configuration() const { return configuration_; }

    // Holds start() (or setShares()) until opened; open by default.
    class Gate {
    public:
        void close() { open_ = false; }
        void open()
        {
            open_ = true;
            if (auto waiter = std::exchange(waiter_, {}))
                waiter.resume();
        }
        bool waiting() const { return static_cast<bool>(waiter_); }

        bool await_ready() const noexcept { return open_; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { waiter_ = waiter; }
        void await_resume() const noexcept {}

    private:
        bool open_ = true;
        std::coroutine_handle<> waiter_;
    };

    Gate startGate;
    Gate sharesGate;           // holds setShares() until opened; open by default
    std::string startFailure;  // a start throws this when set
    std::string sharesFailure; // setShares throws this when set
    std::string stopFailure;   // a stop throws this when set, and the machine keeps running
    bool holdStops = false;    // a stop waits in the stopping state until releaseStop()
    std::map<std::uint16_t, GuestService> services;
    std::map<std::string, GuestService> dialServices; // by "address:port"
    std::map<std::uint16_t, std::function<void(UniqueFd)>> listeners;
    std::vector<std::uint16_t> connects;
    std::vector<std::string> dials;
    int starts = 0;
    int stops = 0;
    int* stopsOnHost = nullptr; // counted on beyond the machine's life
    FakeMachine** lastOnHost = nullptr;

private:
    struct StopGate {
        FakeMachine* machine;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { machine->heldStop_ = waiting; }
        void await_resume() const noexcept {}
    };

    static std::pair<UniqueFd, UniqueFd> pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        return {UniqueFd(fds[0]), UniqueFd(fds[1])};
    }

    MachineConfiguration configuration_;
    MachineState state_ = MachineState::stopped;
    std::coroutine_handle<> heldStop_;
};

// A host with fixed limits and adapters that creates FakeMachines and remembers the last one.
class FakeMachineHost final : public MachineHost {
public:
    MachineLimits limits() const override { return limitsValue; }
    std::vector<NetworkAdapter> adapters() const override { return adapterList; }
    std::unique_ptr<Machine> create(MachineConfiguration configuration) override
    {
        validate(configuration, limitsValue);
        auto machine = std::make_unique<FakeMachine>(std::move(configuration));
        last = machine.get();
        machine->stopsOnHost = &stops;
        machine->lastOnHost = &last;
        ++created;
        if (onCreate)
            onCreate(*machine);
        return machine;
    }

    MachineLimits limitsValue{.minimumCPUs = 1, .maximumCPUs = 8, .maximumMemoryBytes = std::uint64_t{16} << 30};
    std::vector<NetworkAdapter> adapterList;
    // The last machine created, while it lives: the runtime destroys a machine once its run is over.
    FakeMachine* last = nullptr;
    int created = 0;
    int stops = 0; // of all its machines
    // Prepares each new machine before the runtime sees it, e.g. attaches a FakeGuest.
    std::function<void(FakeMachine&)> onCreate;
};

} // namespace qb::test
