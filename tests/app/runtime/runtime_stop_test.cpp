// The end of a run: the graceful stop and each way it fails, the hard stop, the restart, the
// reset and the machine's own ends, on the fake machine and guest.

#include <vector>

#include "app/runtime/runtime_lock.h"
#include "platform/async/blocking.h"
#include "platform/async/cancellation.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The default body is an empty JSON object, so a test that cares only about the status still sends
// something that parses: answer(404) is status 404 with "{}".
FakeResponse answer(int status, std::string body = "{}")
{
    return FakeResponse{status, std::move(body)};
}

// Runs the real manager against the fixture's fakes. A test starts a run with startVM(), ends it
// in one way, then compares the recorded state texts and checks the outcome with
// expectStillRunning() or expectStopped().
class RuntimeStop : public RuntimeFixture {
protected:
    RuntimeStop()
    {
        // The signal names only the property, so the text is read back at the moment of the
        // signal. That keeps each intermediate state in order, where a look at the end would show
        // just the last one.
        QObject::connect(runtime.get(), &RuntimeManager::changed, [this](RuntimeProperty property) {
            if (property == RuntimeProperty::state)
                states.push_back(runtime->state());
        });
    }

    // Brings the runtime to a running VM. The assertions leave only this helper when they fail,
    // not the test that called it.
    void startVM()
    {
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
        ASSERT_EQ(runtime->state(), "Läuft");
        // Drops the states of the start, so that a test's list begins with the first change after
        // it.
        states.clear();
    }

    // The runtime after a stop that failed: the VM and everything of its run are still there.
    void expectStillRunning(const std::string& error)
    {
        // The argument is only a label for the failure output, which tells the cases of a table
        // apart; it is not compared with runtime->error().
        EXPECT_TRUE(runtime->running()) << error;
        EXPECT_EQ(runtime->state(), "Läuft") << error;
        EXPECT_FALSE(runtime->busy()) << error;
        EXPECT_FALSE(runtime->stopping()) << error;
        EXPECT_TRUE(runtime->canForceStop()) << error;
        EXPECT_EQ(machine().state(), MachineState::running) << error;
    }

    // Holds for runs that end in "Gestoppt". The error is left to the caller, and a run that ends
    // in "VM-Fehler" needs its own checks.
    void expectStopped()
    {
        EXPECT_FALSE(runtime->running());
        EXPECT_EQ(runtime->state(), "Gestoppt");
        EXPECT_FALSE(runtime->busy());
        EXPECT_FALSE(runtime->stopping());
        EXPECT_FALSE(runtime->forceStopping());
        EXPECT_FALSE(runtime->canForceStop());
        EXPECT_EQ(runtime->assignedIP(), "VM ist gestoppt");
    }

    // Waits until a task that is still running has sent `count` requests for `path`.
    void waitForRequests(const std::string& path, std::size_t count = 1)
    {
        // "At least" rather than "exactly": a request that was recorded before this call counts
        // too, so a quick task does not slip past the wait.
        waitUntil([&] { return guest.requests(path).size() >= count; });
    }

    // The runtime, remembering the volume finder it made last.
    std::unique_ptr<RuntimeManager> makeRuntimeShowingItsFinder()
    {
        // The qualifier is needed: the new local already hides the member function of the same
        // name inside its own initializer.
        auto services = this->services();
        // The original factory is moved into the wrapper before the member is overwritten with it.
        // The finder itself belongs to whoever called the factory; the fixture keeps a borrowed
        // pointer that is valid only as long as that owner keeps the object.
        services.makeVolumeFinder = [this, make = std::move(services.makeVolumeFinder)] {
            auto made = make();
            finder = made.get();
            return made;
        };
        return std::make_unique<RuntimeManager>(std::move(services));
    }

    // Must stay declared before the runtime. Members are initialized in this order, so if the
    // manager makes its finder while it is being constructed, a later nullptr initializer would
    // wipe out the pointer just stored.
    VolumeFinder* finder = nullptr;
    const std::unique_ptr<RuntimeManager> runtime = makeRuntimeShowingItsFinder();
    std::vector<std::string> states;
};

// Both refusals are silent: the stop returns normally, throws nothing and signals no state.
TEST_F(RuntimeStop, WithoutAVMOrWhileBusyTheStopDoesNothing)
{
    await(runtime->stop());
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_TRUE(states.empty());

    startVM();
    // Stands in for another operation under way. Its flag must still be set afterwards, because
    // the stop that was turned away does not own it.
    runtime->setBusy(true);
    await(runtime->stop());
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(runtime->busy());
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
}

TEST_F(RuntimeStop, TheGuestPreparesThenThePowerGoesAndTheRunEnds)
{
    startVM();
    // Identifies this run. It has to differ once the run has ended, so that late reports carrying
    // the old value can be told from those of the next run.
    const auto generation = runtime->generation();
    std::vector<bool> busy;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::busy)
            busy.push_back(runtime->busy());
    });

    await(runtime->stop());

    const auto prepare = guest.requests("/prepare-poweroff");
    ASSERT_EQ(prepare.size(), 1U);
    EXPECT_EQ(prepare[0].method, "POST");
    EXPECT_EQ(prepare[0].body, "{}");
    // A guest that answers the prepare request is not asked to shut down as well; that request is
    // the fallback for a 404.
    EXPECT_TRUE(guest.requests("/shutdown").empty());
    EXPECT_EQ(machines.stops, 1);
    EXPECT_EQ(states, (std::vector<std::string>{"Wird heruntergefahren …", "Gestoppt"}));
    // One rise and one fall: the flag covers the whole stop and does not flicker between the
    // guest's part and the power-off.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    expectStopped();
    EXPECT_NE(runtime->generation(), generation);
    // The runtime lock is free for another process at once.
    EXPECT_NO_THROW(RuntimeLock::take(dataFolder));
}

TEST_F(RuntimeStop, AVMThatIsAlreadyDownIsResetWithoutAskingTheGuest)
{
    startVM();
    machine().onGuestStopped = nullptr; // it went down, and nobody has heard yet
    // With the callback removed, the machine's own state is the only sign that it is down, and the
    // stop has to look at it.
    machine().powerOff();

    await(runtime->stop());

    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    // The counter covers stops asked of the machine, so a machine that went down by itself leaves
    // it at 0.
    EXPECT_EQ(machines.stops, 0);
    expectStopped();
}

TEST_F(RuntimeStop, EveryFailureLeavesTheVMRunningAndTheStateAsItWas)
{
    // Each row spoils one step of the stop: the prepare request, the connection, the power-off,
    // the shutdown request, or the wait after it.
    const struct {
        std::string name;
        std::function<void(FakeGuest&, FakeMachine&)> arrange;
        std::string error; // a part of the failure's text
    } cases[] = {
        {"refused",
         []([[maybe_unused]] FakeGuest& guest, [[maybe_unused]] FakeMachine& machine) {
             // Any status but 404 would do to show this path: a 500 is a real refusal and does not
             // lead to the shutdown request. The text comes from the body's "message" field.
             guest.onControl("POST", "/prepare-poweroff",
                             [](auto&) { return answer(500, R"({"message":"disk busy"})"); });
         },
         "HTTP 500: disk busy"},
        {"unreachable",
         []([[maybe_unused]] FakeGuest& guest, [[maybe_unused]] FakeMachine& machine) {
             // Takes the control service off this machine only; the next case starts with a new
             // machine. The error's wording is left open, hence the empty text below.
             machine.services.erase(channel::ports::control);
         },
         ""},
        {"power-off fails",
         []([[maybe_unused]] FakeGuest& guest, [[maybe_unused]] FakeMachine& machine) {
             // The guest has already prepared here, and it is the power-off after it that fails.
             machine.stopFailure = "QEMU antwortet nicht.";
         },
         "QEMU antwortet nicht."},
        {"shutdown refused",
         []([[maybe_unused]] FakeGuest& guest, [[maybe_unused]] FakeMachine& machine) {
             // The 404 sends the stop down the fallback path, where the second handler then
             // refuses. Its body is not JSON, so the error quotes it as it is.
             guest.onControl("POST", "/prepare-poweroff", [](auto&) { return answer(404); });
             guest.onControl("POST", "/shutdown", [](auto&) { return answer(503, "no"); });
         },
         "HTTP 503: no"},
        {"shutdown ignored",
         []([[maybe_unused]] FakeGuest& guest, [[maybe_unused]] FakeMachine& machine) {
             // The guest accepts the shutdown but stays up, so the stop has to run into its time
             // limit on the fake clock.
             guest.onControl("POST", "/prepare-poweroff", [](auto&) { return answer(404); });
             guest.onControl("POST", "/shutdown", [](auto&) { return answer(200); });
         },
         "Linux fährt noch herunter. Konsole prüfen oder ausdrücklich hart stoppen."},
    };
    for (const auto& test : cases) {
        startVM();
        // Handlers outlive a run, so those of the previous case are replaced first. After the
        // arranging it would undo the case: "power-off fails", for one, needs a prepare that
        // succeeds again.
        answerLikeACurrentGuest();
        test.arrange(guest, machine());
        std::string error;
        try {
            awaitMovingClock(runtime->stop());
        } catch (const std::exception& failure) {
            error = describe(failure);
        }
        EXPECT_NE(error, "") << test.name;
        // An empty expected text is found at position 0 of any string, so for "unreachable" this
        // check passes by itself and the one before it carries the case.
        EXPECT_NE(error.find(test.error), std::string::npos) << test.name << ": " << error;
        EXPECT_EQ(states, (std::vector<std::string>{"Wird heruntergefahren …", "Läuft"})) << test.name;
        expectStillRunning(test.name);
        // The hard stop uses the same machine and would fail with the same text if this were left
        // set.
        machine().stopFailure.clear();
        // Ends the run so that the next case can start one. The "Gestoppt" recorded here is
        // cleared by startVM().
        await(runtime->forceStop());
    }
}

TEST_F(RuntimeStop, AVolumeInUseInTheFileManagerKeepsTheVMRunning)
{
    startVM();
    guest.onControl("POST", "/volume-smb", [](auto&) { return answer(200, R"({"share":"data"})"); });
    ASSERT_NE(finder, nullptr);
    const auto folder =
        await(finder->open("data", paths::join(socketFolder, "control.sock"), 445, std::nullopt, std::nullopt));
    // Makes the opened volume count as in use, which is what the stop has to trip over.
    smbMounts->setBusy(folder);

    try {
        await(runtime->stop());
        // Reached only if the stop returns normally. An exception of another type is not caught
        // below and fails the test as well.
        ADD_FAILURE() << "the stop succeeded";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), "Bitte geöffnete Dateien im Volume schließen und erneut stoppen.");
    }
    EXPECT_TRUE(states.empty()); // the status line was not touched
    // The volumes are dealt with before the guest is asked, so this failure leaves nothing in the
    // guest to take back.
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    expectStillRunning("volume in use");
}

TEST_F(RuntimeStop, AGuestWithoutPrepareShutsDownByItselfWithinFortySeconds)
{
    startVM();
    guest.onControl("POST", "/prepare-poweroff", [](auto&) { return answer(404); });
    guest.onControl("POST", "/shutdown", [](auto&) { return answer(200); });

    // The task runs at once up to its first suspension; it need not be awaited to get going, so
    // the test can act while it is under way.
    auto stop = runtime->stop();
    waitForRequests("/shutdown");
    // Something must be waiting on the fake clock before it is advanced, or the 39 seconds would
    // pass before the stop has begun to count them.
    waitUntil([&] { return clock.pendingAlarms() > 0; });
    // One second short of the limit, so the stop is still waiting when the machine goes down.
    clock.advance(39s);
    machine().powerOff(); // the callback resets the run; the waiting stop makes no second reset

    awaitMovingClock(std::move(stop));
    EXPECT_EQ(machines.stops, 0);
    expectStopped();
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(RuntimeStop, ACancelledWaitForThePowerOffEndsTheStopAsAFailure)
{
    startVM();
    guest.onControl("POST", "/prepare-poweroff", [](auto&) { return answer(404); });
    guest.onControl("POST", "/shutdown", [](auto&) { return answer(200); });
    CancellationToken token;

    auto stop = runtime->stop(token);
    // The cancellation is meant for the wait after the shutdown request, so the request has to be
    // through and the wait begun.
    waitForRequests("/shutdown");
    waitUntil([&] { return clock.pendingAlarms() > 0; });
    token.cancel();

    EXPECT_THROW(await(std::move(stop)), Cancelled);
    // The guest has accepted the shutdown but the machine is still up, so the runtime goes back to
    // showing it as running.
    expectStillRunning("cancelled");
}

// The hard stop cuts the power while the guest still prepares: the prepare request then fails
// because the run is gone, and the stop must not bring back "Läuft".
TEST_F(RuntimeStop, AHardStopDuringAHangingPrepareEndsStopped)
{
    startVM();
    guest.onControl("POST", "/prepare-poweroff", guest.heldUntilReleased(answer(200)));

    auto stop = runtime->stop();
    // Once the guest holds the request, the graceful stop is certain to be in the middle of its
    // prepare step.
    waitUntil([&] { return guest.held() == 1; });
    EXPECT_TRUE(runtime->canForceStop());
    await(runtime->forceStop());
    EXPECT_EQ(runtime->state(), "Gestoppt");

    // Returns without an exception: the failed request counts for nothing once the run it belonged
    // to has ended.
    await(std::move(stop));
    EXPECT_EQ(machines.stops, 1);
    expectStopped();
    EXPECT_EQ(states.back(), "Gestoppt");
    // Released only after both stops have ended, which shows that neither needed the guest's
    // answer.
    guest.release();
}

TEST_F(RuntimeStop, AHardStopDuringTheWaitForThePowerOffEndsBoth)
{
    startVM();
    guest.onControl("POST", "/prepare-poweroff", [](auto&) { return answer(404); });
    guest.onControl("POST", "/shutdown", [](auto&) { return answer(200); });

    auto stop = runtime->stop();
    waitForRequests("/shutdown");
    await(runtime->forceStop());

    awaitMovingClock(std::move(stop));
    // The graceful stop finds its run gone and does not cut the power a second time.
    EXPECT_EQ(machines.stops, 1);
    expectStopped();
}

TEST_F(RuntimeStop, AHardStopLeavesANewerRunAlone)
{
    startVM();
    auto& first = machine();
    // Keeps the machine's stop pending until releaseStop(), which opens the gap in which a second
    // run can begin.
    first.holdStops = true;

    auto forceStop = runtime->forceStop();
    ASSERT_TRUE(first.stopHeld());
    EXPECT_TRUE(runtime->forceStopping());
    // Meanwhile that run ends by itself and a new one begins.
    first.powerOff();
    EXPECT_EQ(runtime->state(), "Gestoppt");
    awaitMovingClock(runtime->start());
    ASSERT_EQ(machines.created, 2);
    ASSERT_NE(&machine(), &first);
    const auto generation = runtime->generation();

    // The ended machine's own callbacks no longer reach the runtime either.
    first.fail("spät");
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->error(), std::nullopt);

    first.releaseStop();
    await(std::move(forceStop));
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->state(), "Läuft");
    // A reset by the old hard stop would have changed this value even if the state text happened
    // to look right, so equality shows that the new run was not touched.
    EXPECT_EQ(runtime->generation(), generation);
    EXPECT_EQ(machine().state(), MachineState::running);
    EXPECT_FALSE(runtime->forceStopping());
}

TEST_F(RuntimeStop, AHardStopOfARunningVM)
{
    startVM();
    await(runtime->forceStop());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    EXPECT_EQ(machines.stops, 1);
    expectStopped();
    // Taking the lock throws while it is held. The lock taken here is a temporary and is given
    // back at the end of the statement.
    EXPECT_NO_THROW(RuntimeLock::take(dataFolder));

    // Nothing left to stop.
    EXPECT_FALSE(runtime->canForceStop());
    await(runtime->forceStop());
    EXPECT_EQ(machines.stops, 1);
}

TEST_F(RuntimeStop, AFailedHardStopKeepsTheVMAndClearsItsFlag)
{
    startVM();
    machine().stopFailure = "QEMU antwortet nicht.";
    EXPECT_THROW(await(runtime->forceStop()), AppFailure);
    // If the flag stayed set after the failure, canForceStop() would stay false and the user could
    // not try again.
    EXPECT_FALSE(runtime->forceStopping());
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(runtime->canForceStop());
}

TEST_F(RuntimeStop, AHardStopBeforeTheStartHasAMachineOnlyFlagsTheStart)
{
    // Stands in for a start that has not made its machine yet, so there is nothing whose power
    // could be cut.
    runtime->setStarting(true);
    ASSERT_TRUE(runtime->canForceStop());
    await(runtime->forceStop());
    EXPECT_TRUE(runtime->forceStopping()); // the start gives up at its next step and clears it
    // A request is already pending, so a second one is not offered.
    EXPECT_FALSE(runtime->canForceStop());
    EXPECT_EQ(runtime->state(), "Gestoppt");

    runtime->clearStartFlags();
    EXPECT_FALSE(runtime->forceStopping());
    EXPECT_FALSE(runtime->starting());
    EXPECT_FALSE(runtime->busy());
}

TEST_F(RuntimeStop, TheMachineEndingByItselfEndsTheRun)
{
    startVM();
    machine().powerOff();
    expectStopped();
    EXPECT_EQ(runtime->error(), std::nullopt);

    startVM();
    // Unlike the plain power-off before it, this end keeps its reason: the state is "VM-Fehler"
    // and the machine's text becomes the error.
    machine().fail("QEMU wurde beendet.");
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(runtime->state(), "VM-Fehler");
    EXPECT_EQ(runtime->error(), "QEMU wurde beendet.");
    EXPECT_NO_THROW(RuntimeLock::take(dataFolder));
}

TEST_F(RuntimeStop, AFailedDeviceStopsTheVMGracefullyAndSaysWhy)
{
    startVM();
    runtime->setBusy(true); // an operation under way keeps the stop waiting
    machine().failDevice("Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet.");
    // The text announces the stop ("wird gestoppt"); once the stop is done it is replaced by one
    // that reports it ("wurde gestoppt").
    EXPECT_EQ(runtime->error(), "Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet.\nDie VM wird gestoppt; "
                                "nach dem nächsten Start sind die Ordner wieder erreichbar.");
    clock.advance(3s);
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());

    runtime->setBusy(false);
    // The clock moves one second at a time, and only while something waits on it; the condition is
    // checked again after each step. The end to wait for is "VM-Fehler", not the "Gestoppt" of an
    // ordinary graceful stop.
    ASSERT_TRUE(waitUntil([&] {
        if (clock.pendingAlarms() > 0)
            clock.advance(1s);
        return runtime->state() == "VM-Fehler";
    }));
    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U); // the guest's disks are written out
    EXPECT_EQ(machines.stops, 1);
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(runtime->error(), "Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet.\nDie VM wurde gestoppt; "
                                "nach dem nächsten Start sind die Ordner wieder erreichbar.");
    EXPECT_NO_THROW(RuntimeLock::take(dataFolder));
}

// The stop after a failed device belongs to its run: a run ended otherwise meanwhile keeps its
// end, and the next run is not touched.
TEST_F(RuntimeStop, AFailedDevicesStopEndsWithItsRun)
{
    // Gives a leftover stop five chances to wake and act. Without these turns the checks that
    // nothing happened would pass merely because nothing had had time to run.
    const auto settle = [&] {
        for (int turn = 0; turn < 5; ++turn) {
            clock.advance(1s);
            QCoreApplication::processEvents();
        }
    };
    startVM();
    runtime->setBusy(true); // the stop waits for it
    machine().failDevice("Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet.");
    // The run ends while the device's stop still waits for the busy flag. When the flag falls,
    // that stop must notice that its run is over.
    await(runtime->forceStop());
    runtime->setBusy(false);
    settle();
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());

    startVM();
    settle();
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    // The one stop is the hard stop of the first run.
    EXPECT_EQ(machines.stops, 1);
}

// A pause during a start leaves the start as it was; an error told meanwhile stays.
TEST_F(RuntimeStop, AFullDiskDuringAStartGivesBackTheStartsState)
{
    // Holds the start at its question to the engine: the machine exists by then, but the start is
    // not finished.
    guest.onEngine("GET", "/_ping", guest.heldUntilReleased(FakeResponse{200, "OK"}));
    QCoro::Task<> start = runtime->start();
    ASSERT_TRUE(waitUntil([this] {
        if (clock.pendingAlarms() > 0)
            clock.advance(100ms);
        return guest.held() > 0;
    }));
    // Read from the runtime rather than spelled out, because what matters is that exactly this
    // text returns.
    const std::string starting = runtime->state();
    machine().diskFull(true);
    EXPECT_EQ(runtime->state(), "Angehalten: Datenträger voll");
    machine().diskFull(false);
    EXPECT_EQ(runtime->state(), starting);
    EXPECT_EQ(runtime->error(), std::nullopt);

    machine().diskFull(true);
    // Replaces the pause's own message. When the pause ends, only its own message may be removed,
    // so this one has to survive.
    runtime->setError("Der Port 8080 ist belegt.");
    machine().diskFull(false);
    EXPECT_EQ(runtime->state(), starting);
    EXPECT_EQ(runtime->error(), "Der Port 8080 ist belegt.");

    guest.release();
    awaitMovingClock(std::move(start));
    EXPECT_EQ(runtime->state(), "Läuft");
}

TEST_F(RuntimeStop, AFullDiskPausesTheRunUntilThereIsRoomAndAStopWaitsForIt)
{
    startVM();
    ASSERT_TRUE(waitUntil([&] { return !guest.requests("/containers/json").empty(); })); // the first pass
    machine().diskFull(true);
    EXPECT_TRUE(runtime->diskFull());
    EXPECT_EQ(runtime->state(), "Angehalten: Datenträger voll");
    const auto told = runtime->error().value_or("");
    EXPECT_NE(told.find("kein Platz mehr (" + dataFolder + ")"), std::string::npos) << told;
    // A paused guest answers nothing: the poll rests.
    const auto passes = [&] {
        // Lets one poll interval pass, then waits until an alarm is pending again and no blocking
        // work is in flight, so a pass that did begin is finished and counted. The result is the
        // total so far, not the number of this pass.
        clock.advance(3s);
        EXPECT_TRUE(waitUntil([&] { return clock.pendingAlarms() > 0 && async::blockingWorkInFlight() == 0; }));
        return guest.requests("/containers/json").size();
    };
    // Taken after the pause began, so an unchanged total means that no request went out while the
    // disk was full.
    const auto polled = guest.requests("/containers/json").size();
    EXPECT_EQ(passes(), polled);
    EXPECT_EQ(passes(), polled);

    // The guest cannot prepare while it is paused: a graceful stop is refused and changes nothing.
    EXPECT_THROW(await(runtime->stop()), AppFailure);
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    EXPECT_EQ(machines.stops, 0);
    EXPECT_TRUE(runtime->running());

    machine().diskFull(false);
    EXPECT_FALSE(runtime->diskFull());
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_EQ(runtime->error(), std::nullopt);
    EXPECT_GT(passes(), polled);
    await(runtime->stop());
    expectStopped();
}

TEST_F(RuntimeStop, ARestartStopsAndStartsOnlyAnIdleRunningVM)
{
    // No VM is running, so the restart returns quietly and does not turn into a start.
    await(runtime->restartVM());
    EXPECT_EQ(machines.created, 0);

    startVM();
    // A command under way also keeps the VM from being restarted; the call does nothing instead of
    // waiting for it.
    runtime->setCommandRunning(true);
    await(runtime->restartVM());
    EXPECT_EQ(machines.stops, 0);
    runtime->setCommandRunning(false);

    awaitMovingClock(runtime->restartVM());
    EXPECT_EQ(machines.created, 2);
    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U);
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->state(), "Läuft");
}

TEST_F(RuntimeStop, ARestartCancelledAfterItsStopLeavesTheVMStopped)
{
    startVM();
    CancellationToken token;
    // The handler holds a copy of the token, and cancelling the copy cancels the restart. This
    // happens during the stop, which still runs to its end; only the start after it is given up.
    guest.onControl("POST", "/prepare-poweroff", [token](auto&) {
        token.cancel();
        return answer(200);
    });
    EXPECT_THROW(await(runtime->restartVM(token)), Cancelled);
    EXPECT_EQ(machines.created, 1);
    expectStopped();
}

TEST_F(RuntimeStop, TheResetEmptiesTheRunAndMayRunTwice)
{
    startVM();
    DockerContainer container;
    container.Id = "c1";
    runtime->setContainers({container});
    runtime->setVmIPAddresses({"10.0.2.15"});
    runtime->setSynchronizationError("kaputt");
    runtime->setError("bleibt");
    runtime->setState("Läuft");

    // A stop and the machine's own callback can both arrive at the reset, so the second call has
    // to find nothing to do and break nothing.
    runtime->resetAfterStop();
    runtime->resetAfterStop();

    EXPECT_FALSE(runtime->running());
    EXPECT_TRUE(runtime->containers().empty());
    EXPECT_TRUE(runtime->vmIPAddresses().empty());
    EXPECT_EQ(runtime->synchronizationError(), std::nullopt);
    EXPECT_EQ(runtime->assignedIP(), "VM ist gestoppt");
    // What its callers own stays.
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_EQ(runtime->error(), "bleibt");
    // The control socket belongs to the run, so its file goes with it.
    EXPECT_FALSE(files::exists(paths::join(socketFolder, "control.sock")));
    EXPECT_NO_THROW(RuntimeLock::take(dataFolder));
}

} // namespace
} // namespace qb::test
