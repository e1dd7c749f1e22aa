#pragma once

// The runtime on the fakes: its folders in a temporary folder, a fake machine host whose every
// machine gets the fake guest, a manual clock and the app's resources with a tiny base image. By
// default the guest answers as a current base image does, so that a start succeeds; a test
// replaces the answers it is about.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/host/guest_streams.h"
#include "app/host/socket_relay.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "platform/files.h"
#include "tests/app/runtime/runtime_files.h"
#include "tests/support/app_folders.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_guest.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_smb_mounts.h"
#include "tests/support/manual_clock.h"

namespace qb::test {

// A "/health" answer of a current guest service: every capability the start reads, and eth0 with
// one global address.
inline constexpr const char* currentGuestHealth = R"({
    "ipv6PolicyVersion": 1, "parallelStartupVersion": 1, "networkConfigurationVersion": 1,
    "missingShareGuardVersion": 1, "macvlanPolicyVersion": 1, "terminalVersion": 1,
    "automaticMacBindsVersion": 1, "engineUpdateVersion": 2, "volumeSMBVersion": 1,
    "ready": true, "dockerSocket": true, "shares": [],
    "addresses": [{"ifname": "eth0", "flags": ["UP"], "address": "52:54:00:12:34:56", "mtu": 1500,
                   "addr_info": [{"family": "inet", "local": "10.0.2.15", "prefixlen": 24, "scope": "global"}]}]
})";

class RuntimeFixture : public testing::Test, protected AppFolders {
protected:
    RuntimeFixture()
    {
        writeResources(resourcesFolder, "1.0", "1");
        machines.onCreate = [this](FakeMachine& machine) { guest.attach(machine); };
        answerLikeACurrentGuest();
    }

    ~RuntimeFixture() override { settle(); }

    // What the test's runtimes left waiting ends: the last blocking work hands its outcome back,
    // and the coroutines that awaited it run to their ends. A fixture that holds a runtime calls
    // this before the runtime goes, since what ends may still reach it.
    void settle()
    {
        guest.release();
        for (int quietTurns = 0; quietTurns < 3;) {
            waitUntil([] { return async::blockingWorkInFlight() == 0; });
            QCoreApplication::processEvents();
            quietTurns = async::blockingWorkInFlight() == 0 ? quietTurns + 1 : 0;
        }
    }

    // The guest service and the engine of a current base image, with nothing in the engine.
    void answerLikeACurrentGuest() { answerLikeACurrentGuest(guest); }
    static void answerLikeACurrentGuest(FakeGuest& answers)
    {
        const auto ok = [](std::string body) { return [body](const FakeRequest&) { return FakeResponse{200, body}; }; };
        answers.onControl("GET", "/health", ok(currentGuestHealth));
        answers.onControl("POST", "/startup", ok(R"({"mounted":[]})"));
        answers.onControl("POST", "/network", ok("{}"));
        answers.onControl("POST", "/shares", ok(R"({"mounted":[]})"));
        answers.onControl("POST", "/prepare-poweroff", ok("{}"));
        answers.onEngine("GET", "/_ping", ok("OK"));
        answers.onEngine("GET", "/version", ok(R"({"Version":"26.1.5","ApiVersion":"1.45"})"));
        answers.onEngine("GET", "/containers/json", ok("[]"));
        answers.onEngine("GET", "/images/json", ok("[]"));
        answers.onEngine("GET", "/volumes", ok(R"({"Volumes":[],"Warnings":null})"));
        answers.onEngine("GET", "/networks", ok("[]"));
    }

    RuntimeManager::Services services()
    {
        return RuntimeManager::Services{
            .machines = machines,
            .clock = clock,
            .makeVolumeFinder =
                [this] {
                    ++volumeFindersMade;
                    return std::make_unique<VolumeFinder>(smbMounts, discovery, socketFolder);
                },
            .hostname = std::make_unique<VMHostname>(discovery),
            .resourcesFolder = resourcesFolder,
            .bridgePrompt = nullptr,
        };
    }

    std::unique_ptr<RuntimeManager> makeRuntime() { return std::make_unique<RuntimeManager>(services()); }

    // Awaits `task` while moving the clock on whenever the task sleeps on it, so that the start's
    // waits pass at once. Returns the task's result or rethrows its error.
    template <typename T>
    T awaitMovingClock(QCoro::Task<T>&& task, Clock::Duration step = std::chrono::milliseconds(100))
    {
        return await(std::move(task), [this, step] {
            if (clock.pendingAlarms() > 0)
                clock.advance(step);
        });
    }

    // The same, running `eachTurn` too on every turn while the task is under way, e.g. to let
    // something else happen meanwhile.
    template <typename T>
    T awaitMovingClock(QCoro::Task<T>&& task, const std::function<void()>& eachTurn)
    {
        return await(std::move(task), [this, eachTurn] {
            eachTurn();
            if (clock.pendingAlarms() > 0)
                clock.advance(std::chrono::milliseconds(100));
        });
    }

    // The machine of the current run; a run that is over has none.
    FakeMachine& machine()
    {
        if (machines.last == nullptr)
            throw std::logic_error("no machine of a run is alive");
        return *machines.last;
    }

    // "docker.sock" and "control.sock" served by a running fake machine of the test's own, for
    // operations that talk to the guest without a start.
    void serveGuestSockets()
    {
        files::createFolders(socketFolder, 0700);
        guest.attach(*standaloneMachine);
        await(standaloneMachine->start());
        for (const auto& [name, port] :
             {std::pair("docker.sock", channel::ports::engine), std::pair("control.sock", channel::ports::control)}) {
            guestSockets.push_back(SocketRelay::unixSocket(paths::join(socketFolder, name)));
            guestSockets.back()->start(standaloneConnection(port));
        }
    }

    // How those relays reach `port` of that machine. A connection that a relay hands to the main
    // thread as the test ends may be served only in the next test: by then the machine is gone,
    // and the connection is refused.
    SocketRelay::Connect standaloneConnection(std::uint16_t port) const
    {
        return connectOnMainThread([machine = std::weak_ptr(standaloneMachine), port]() -> QCoro::Task<UniqueFd> {
            const auto alive = machine.lock();
            if (!alive)
                throw AppFailure("Gastport nicht erreichbar: " + std::to_string(port));
            co_return co_await alive->connect(port);
        });
    }

    ManualClock clock;
    FakeMachineHost machines;
    FakeGuest guest;
    std::shared_ptr<FakeSMBMounts> smbMounts = std::make_shared<FakeSMBMounts>();
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    int volumeFindersMade = 0;
    std::shared_ptr<FakeMachine> standaloneMachine = std::make_shared<FakeMachine>();
    std::vector<std::unique_ptr<SocketRelay>> guestSockets;
};

} // namespace qb::test
