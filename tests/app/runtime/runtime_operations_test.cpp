// Operation tracking, the error sink and the start at launch.

#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "app/runtime/bundled_image_installer.h"
#include "platform/async/cancellation.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

using RuntimeOperations = RuntimeFixture;

TEST_F(RuntimeOperations, TrackedOperationsAreCountedWhileTheyRunAndTheirFailuresReported)
{
    const auto runtime = makeRuntime();
    // The count as it changes, and what it was when the error was shown.
    std::vector<std::string> counts;
    // Both kinds of change go into one list, so that their order relative to each other can be
    // checked.
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::activeOperations)
            counts.push_back(std::to_string(runtime->activeOperations()));
        if (property == RuntimeProperty::error)
            counts.push_back("error at " + std::to_string(runtime->activeOperations()));
    });

    auto failing = runtime->trackOperation([this]() -> QCoro::Task<> {
        co_await sleep(clock, 1s);
        throw AppFailure("Container konnte nicht gestartet werden.");
    });
    auto succeeding = runtime->trackOperation([this]() -> QCoro::Task<> { co_await sleep(clock, 2s); });
    // The count rises as soon as an operation is handed over, before the caller awaits it.
    EXPECT_EQ(runtime->activeOperations(), 2);

    // This wakes the first operation only; the second still has one second to sleep.
    clock.advance(1s);
    await(std::move(failing)); // the failure does not reach the caller
    EXPECT_EQ(runtime->error(), "Container konnte nicht gestartet werden.");
    EXPECT_EQ(runtime->activeOperations(), 1);

    clock.advance(1s);
    await(std::move(succeeding));
    // The failure is told while it still counts.
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "error at 2", "1", "0"}));
}

TEST_F(RuntimeOperations, AnOperationThatOutlivesItsRuntimeEndsWithoutIt)
{
    auto runtime = makeRuntime();
    auto operation = runtime->trackOperation([this]() -> QCoro::Task<> {
        co_await sleep(clock, 1s);
        throw AppFailure("Container konnte nicht gestartet werden.");
    });
    runtime.reset();
    // The operation wakes and throws after its runtime is gone. There is nothing left to report
    // to, and the await below must still end without an exception.
    clock.advance(1s);
    await(std::move(operation));
}

TEST_F(RuntimeOperations, EveryOtherErrorBecomesTheErrorText)
{
    const auto runtime = makeRuntime();
    const struct {
        std::exception_ptr error;
        std::string text;
    } cases[] = {
        {std::make_exception_ptr(AppFailure("VM zuerst starten.")), "VM zuerst starten."},
        {std::make_exception_ptr(SocketHTTPFailure(409, "name in use")), "HTTP 409: name in use"},
        {std::make_exception_ptr(Cancelled()), describe(Cancelled())},
        // Stopped: no prompt can be shown, and the error stays as it was.
        {std::make_exception_ptr(SocketHTTPFailure(400, "Macvlan requires Bridge mode")), "HTTP 409: name in use"},
    };
    for (const auto& test : cases) {
        // Each row starts from the same text, so that the last one can show an error being left
        // alone.
        runtime->setError("HTTP 409: name in use");
        runtime->report(test.error);
        EXPECT_EQ(runtime->error(), test.text);
    }
    // None of the reports may leave a timer behind, the one that would need a prompt included.
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

class StartOnLaunch : public RuntimeFixture {
protected:
    // Every start fails with `failures` in turn, then succeeds.
    void failStarts(std::vector<std::string> failures)
    {
        // The list is captured by value because the hook runs long after this call has returned.
        // The hook also connects the guest, without which a start could not reach it.
        machines.onCreate = [this, failures](FakeMachine& machine) {
            guest.attach(machine);
            // The counter already includes the machine being created, so the first one gives
            // attempt 0. Tests that run several cases must set it back to 0 before each.
            const auto attempt = static_cast<std::size_t>(machines.created - 1);
            if (attempt < failures.size())
                machine.startFailure = failures[attempt];
        };
    }

    void recordStates(RuntimeManager& runtime)
    {
        // States are noted as they are announced, so a short-lived one such as the retry notice is
        // caught even if it is gone by the end.
        QObject::connect(&runtime, &RuntimeManager::changed, [this, &runtime](RuntimeProperty property) {
            if (property == RuntimeProperty::state)
                states.push_back(runtime.state());
        });
    }

    // Moves the clock through the first start's own pauses until the retry is announced.
    void untilTheRetryNotice(const RuntimeManager& runtime)
    {
        waitUntil([&] {
            // Checked before the clock moves. Once the notice is up no more time passes here, and
            // the caller can measure the retry's pause from its beginning.
            if (runtime.state() == retryNotice)
                return true;
            // Time moves only while something is waiting for it, in steps of 100 ms, so the first
            // start gets through its pauses one after another.
            if (clock.pendingAlarms() > 0)
                clock.advance(100ms);
            return false;
        });
    }

    static constexpr const char* retryNotice = "NAT-Netzwerk noch nicht bereit. Einmaliger neuer Startversuch …";
    std::vector<std::string> states;
};

// The retry depends on this failure. The table's last row, with a different text under otherwise
// equal conditions, gets a single start.
constexpr const char* natNotReady = "Guest networking did not become ready within 30 s";

TEST_F(StartOnLaunch, OnlyTheFirstStartOfANewDataDiskOnNATIsTriedAgainOnce)
{
    // Each row differs from the first in what decides about the retry: the outcome of the second
    // start, an existing disk, bridge mode or the kind of failure.
    const struct {
        std::string name;
        bool dataDisk;
        bool bridge;
        std::vector<std::string> failures;
        int starts;
        std::string error; // empty: the VM runs
    } cases[] = {
        {"new disk, NAT, retry works", false, false, {natNotReady}, 2, ""},
        {"new disk, NAT, retry fails", false, false, {natNotReady, natNotReady}, 2, natNotReady},
        {"existing disk", true, false, {natNotReady}, 1, natNotReady},
        {"bridge", false, true, {natNotReady}, 1, natNotReady},
        {"another failure", false, false, {"Gastdienst nicht erreichbar."}, 1, "Gastdienst nicht erreichbar."},
    };
    for (const auto& test : cases) {
        // A fresh folder for each row keeps a disk from an earlier row from making the next one
        // look installed.
        TemporaryFolder data;
        environment.set("QUILLBARROW_HOME", data.path());
        if (test.dataDisk) {
            // An installed runtime: beside a data disk, a missing image is not installed anew.
            files::writeAtomically(paths::join(data.path(), "data.raw"), "");
            writeImage(paths::join(data.path(), "image"), "installed");
            BundledImageInstaller::recordVersion(*BundledImageInstaller::AppVersion::current(resourcesFolder),
                                                 paths::join(data.path(), "image"));
        }
        auto services = this->services();
        // The loop does not switch the bridge off again, so rows that expect NAT and a failure of
        // natNotReady must come before a bridge row.
        if (test.bridge) {
            setBridgeSwitch(resourcesFolder, true);
            machines.adapterList = {{.identifier = "br0", .displayName = "Ethernet"}};
            RuntimeSettings settings = RuntimeSettings::defaults();
            settings.bridgeID = "br0";
            // Saved before the runtime is constructed, so that it starts out with bridge mode
            // chosen.
            settings.save();
        }
        failStarts(test.failures);
        machines.created = 0;
        states.clear();
        RuntimeManager runtime(std::move(services));
        recordStates(runtime);

        std::string error;
        try {
            awaitMovingClock(runtime.startOnLaunch());
        } catch (const std::exception& failure) {
            error = describe(failure);
        }
        // The expected text may be part of a longer message. The next check adds that an error
        // appears exactly when the row expects one.
        EXPECT_NE(error.find(test.error), std::string::npos) << test.name << ": " << error;
        EXPECT_EQ(error.empty(), test.error.empty()) << test.name << ": " << error;
        EXPECT_EQ(machines.created, test.starts) << test.name;
        // Each start beyond the first is announced once: two starts give one notice, one start
        // gives none.
        EXPECT_EQ(std::count(states.begin(), states.end(), retryNotice), test.starts - 1) << test.name;
        EXPECT_EQ(runtime.running(), test.error.empty()) << test.name;
    }
}

TEST_F(StartOnLaunch, TheRetryWaitsOneSecondAndEndsWhenCancelled)
{
    failStarts({natNotReady});
    const auto runtime = makeRuntime();
    CancellationToken token;
    auto starting = runtime->startOnLaunch(token);
    untilTheRetryNotice(*runtime);
    // One millisecond short of the full pause, so the cancellation arrives while the retry is
    // still waiting.
    clock.advance(999ms);
    EXPECT_EQ(machines.created, 1);
    token.cancel();
    // The wait ends as a cancellation and not with the network failure that led to the retry.
    EXPECT_THROW(await(std::move(starting)), Cancelled);
    EXPECT_EQ(machines.created, 1);
}

TEST_F(StartOnLaunch, TheRetryStartsOneSecondAfterTheNotice)
{
    failStarts({natNotReady});
    const auto runtime = makeRuntime();
    auto starting = runtime->startOnLaunch();
    untilTheRetryNotice(*runtime);
    clock.advance(999ms);
    // Lets work that is already due run first. Without it the count below could still be 1 merely
    // because the retry had not had its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(machines.created, 1);
    // Completes the pause, 999 ms and 1 ms making one second.
    clock.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return machines.created == 2; }, 10s));
    // The second start has pauses of its own, so the clock must keep moving until it is done.
    awaitMovingClock(std::move(starting));
    EXPECT_TRUE(runtime->running());
}

} // namespace
} // namespace qb::test
