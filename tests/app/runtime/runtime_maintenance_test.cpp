// The base-image update, the recovery restore and the container helpers they share, on the fake
// machine; and the base image and recovery snapshots around a VM start.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/runtime/bundled_image_installer.h"
#include "app/runtime/recovery_snapshots.h"
#include "platform/async/blocking.h"
#include "shared/failure.h"
#include "tests/app/runtime/engine_containers.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using paths::join;
using test::FakeRequest;
using test::FakeResponse;
using test::tagOf;

// Puts a list of fake containers behind the guest's engine and keeps the runtimes a test makes.
// Tests set container states in `engine`, let the runtime update, restore or restart, and then
// read the outcome from three places: the guest's request log, the tags and versions in the data
// folder, and the runtime's published state. An image tagged "old" was there before, one tagged
// "bundled" came from the app's resources.
class Maintenance : public test::RuntimeFixture {
protected:
    // Replaces the empty container list that the base fixture answers with. The handler holds its
    // own shared pointer instead of `this`, so it stays valid on a guest thread while the fixture
    // goes.
    Maintenance()
    {
        guest.onEngine("GET", "/containers/json",
                       [engine = engine](const FakeRequest& request) { return engine->list(request); });
    }

    // A start request for `id` that the engine answers with `status`, starting it on success.
    void answerStart(const std::string& id, int status = 204)
    {
        guest.onEngine("POST", "/containers/" + id + "/start", [engine = engine, id, status](const FakeRequest&) {
            // Only a 2xx changes the container's state. With 304 the answer counts as no error but
            // the container stays as it was, and from 400 on the body carries a message, e.g.
            // "cannot start stuck".
            if (status < 300)
                engine->set(id, "running");
            return FakeResponse{status, status < 400 ? "" : R"({"message":"cannot start )" + id + R"("})"};
        });
    }
    std::vector<std::string> startRequests() const
    {
        // Covers the whole log of the test in order of arrival, so an unexpected, repeated or
        // reordered start shows up in a comparison.
        std::vector<std::string> paths;
        for (const auto& request : guest.requests())
            if (request.method == "POST" && request.path().ends_with("/start"))
                paths.push_back(request.path());
        return paths;
    }

    // Every runtime of a test is kept, so that its end can stop what still runs.
    std::shared_ptr<RuntimeManager> makeRuntime() { return runtimes.emplace_back(RuntimeFixture::makeRuntime()); }

    // A VM left running would leave its poll loop suspended beyond the test. Resumptions are run
    // in the order they were posted, so the last one here comes after those of the stop.
    void TearDown() override
    {
        // Runs while the clock, the guest and the machines of the base fixture still exist, which
        // the stop needs. It goes by the published running flag, so a test that sets this flag by
        // hand must clear it again.
        for (const auto& runtime : runtimes) {
            if (runtime->running())
                awaitMovingClock(runtime->stop());
        }
        test::await(async::runBlocking([] {}));
    }

    // A runtime whose VM runs on the app's own image, beside the user's data.
    std::shared_ptr<RuntimeManager> startedRuntime()
    {
        // The image is installed before the start, so the run begins on the app's own version with
        // no automatic update in between. It uses up one machine: tests that count machines begin
        // at 1 here.
        auto runtime = makeRuntime();
        test::await(runtime->installBaseImage(false));
        test::writeDisk(dataDisk(), "data.raw mine");
        awaitMovingClock(runtime->start());
        EXPECT_EQ(runtime->state(), "Läuft");
        return runtime;
    }

    // A started runtime whose poll loop rests, as it does during maintenance, so that every
    // synchronisation seen is the test's own.
    std::shared_ptr<RuntimeManager> quietRuntime()
    {
        auto runtime = startedRuntime();
        // The first synchronisation must be over before maintenance begins; otherwise it could
        // still arrive later and be counted as one that the test caused.
        EXPECT_TRUE(test::waitUntil([&] { return runtime->lastSynchronization().has_value(); }));
        runtime->setEngineMaintenance(true);
        return runtime;
    }

    std::string image() const { return join(dataFolder, "image"); }
    std::string dataDisk() const { return join(dataFolder, "data.raw"); }
    // A new store for each call is enough, since a snapshot lives in the data folder: what a test
    // writes here is what the runtime finds, and the other way round.
    RecoveryStore store() const { return RecoveryStore(dataFolder); }

    // An image that an older app installed, beside the user's data.
    void writeOldRuntime()
    {
        // Version 0.9 is below the 1.0 of the fixture's resources, so a start takes this image for
        // outdated and updates it by itself. The tag "old" then tells whether the files were
        // replaced.
        test::writeImage(image(), "old");
        BundledImageInstaller::recordVersion({"0.9", 1, 2}, image());
        test::writeDisk(dataDisk(), "data.raw mine");
    }

    // Shared with the guest's handlers, which may still run on the guest's threads while the
    // fixture is taken down.
    std::shared_ptr<test::EngineContainers> engine = std::make_shared<test::EngineContainers>();
    // Filled by makeRuntime(), which shares each runtime with the test, and walked by TearDown().
    std::vector<std::shared_ptr<RuntimeManager>> runtimes;
};

TEST_F(Maintenance, TheUpdateAndTheRestoreWaitForAnIdleRuntime)
{
    writeOldRuntime();
    // Gives the restore something to bring back, so that it holds off because of the runtime's
    // state and not for lack of a snapshot.
    store().writeRecoverySnapshot({}, RecoveryKind::engineUpdate);
    const auto runtime = makeRuntime();
    // One switch at a time, cleared at the end of its round, so each has to be enough alone to
    // hold both operations off.
    for (const auto set :
         {&RuntimeManager::setBusy, &RuntimeManager::setCommandRunning, &RuntimeManager::setEngineMaintenance}) {
        (runtime.get()->*set)(true);
        // The flag is set to false although a snapshot exists. That it is still false afterwards
        // shows that neither call got as far as refreshing it. Both return quietly instead of
        // throwing.
        runtime->setEngineRecoveryAvailable(false);
        test::await(runtime->updateBaseImage());
        test::await(runtime->restoreFromRecovery());
        EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
        EXPECT_FALSE(runtime->baseImageUpdating());
        EXPECT_FALSE(runtime->engineRecoveryAvailable());
        (runtime.get()->*set)(false);
    }
    EXPECT_EQ(machines.created, 0);
}

TEST_F(Maintenance, UpdatingAStoppedRuntimeReplacesTheImageAndKeepsTheDataAndTheVMStopped)
{
    writeOldRuntime();
    const auto runtime = makeRuntime();
    // Values that describe the old engine, set beforehand so that the update has something to
    // clear.
    runtime->setEngineVersion("26.1.5");
    runtime->setEngineUpdateAvailable(true);
    runtime->setEngineUpdateStatus("Docker Engine ist aktuell.");
    test::await(runtime->updateBaseImage());

    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(runtime->baseImageStatus(), "Basisimage aktualisiert. Docker-Daten wurden beibehalten.");
    EXPECT_EQ(runtime->engineUpdateStatus(), "");
    EXPECT_EQ(runtime->engineVersion(), "\u2014");
    EXPECT_FALSE(runtime->engineUpdateAvailable());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_FALSE(runtime->baseImageUpdating());
    EXPECT_FALSE(runtime->busy());
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    // No machine and no guest request: with the VM stopped, the update works on the files alone.
    EXPECT_EQ(machines.created, 0);
    EXPECT_TRUE(guest.requests().empty());

    // The snapshot holds the old image and no containers; the update can be undone.
    const auto snapshot = store().recoverySnapshot(RecoveryKind::baseImage);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(tagOf(join(*snapshot, "image/vmlinuz")), "old");
    // Containers are recorded only from a running engine, so the manifest of a stopped runtime is
    // an empty list.
    EXPECT_EQ(files::readAll(join(*snapshot, "manifest.json")), "[]");
}

TEST_F(Maintenance, AnIncompleteImageIsUpdatedWithoutSnapshotAndWithoutDataDiskNoneIsTaken)
{
    const auto runtime = makeRuntime();
    // The two reasons for taking no snapshot, one per round: first an image that lacks "initramfs"
    // beside a data disk, then a complete image with no data disk.
    for (const bool withDataDisk : {true, false}) {
        SCOPED_TRACE(withDataDisk);
        // The same runtime serves both rounds, so the folder is emptied to keep the first round's
        // image and disk out of the second.
        std::filesystem::remove_all(dataFolder);
        test::writeImage(image(), "old");
        if (withDataDisk) {
            std::filesystem::remove(join(image(), "initramfs"));
            test::writeDisk(dataDisk(), "data.raw mine");
        }
        test::await(runtime->updateBaseImage());
        EXPECT_TRUE(BundledImageInstaller::isComplete(image()));
        EXPECT_EQ(runtime->baseImageStatus(), "Basisimage aktualisiert. Docker-Daten wurden beibehalten.");
        EXPECT_FALSE(files::exists(join(dataFolder, "engine-recovery")));
        EXPECT_FALSE(runtime->engineRecoveryAvailable());
        if (withDataDisk)
            EXPECT_EQ(tagOf(dataDisk()), "mine");
    }
}

TEST_F(Maintenance, AStartDuringTheUpdateMakesItFailInsteadOfReportingSuccess)
{
    // Being busy beforehand makes the update return quietly. Here the flag is raised only after
    // the update has passed that check, so it has to fail loudly, or the caller would take the
    // untouched image for a new one.
    writeOldRuntime();
    const auto runtime = makeRuntime();
    // The update waits for its snapshot; meanwhile a start takes the runtime.
    EXPECT_EQ(
        test::describedFailureOf([&] { test::await(runtime->updateBaseImage(), [&] { runtime->setBusy(true); }); }),
        "Runtime ist beschäftigt oder gestoppt.");
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_FALSE(runtime->baseImageUpdating());
    EXPECT_TRUE(runtime->engineRecoveryAvailable()); // the snapshot was taken before
}

TEST_F(Maintenance, UpdatingARunningRuntimeStartsAgainTheContainersThatTheNewEngineDidNot)
{
    const auto runtime = startedRuntime();
    // "a", "b" and "c" run when the update begins and are the ones it records. "d" is already
    // stopped and must stay so, even though the engine would accept a start for it.
    engine->set("a", "running");
    engine->set("b", "running");
    engine->set("c", "running");
    engine->set("d", "exited");
    // The old VM stops its containers; the new engine brings back "b" by itself.
    guest.onControl("POST", "/prepare-poweroff", [engine = engine](const FakeRequest&) {
        // The handler leaves "b" running on purpose: it plays the container that needs no start
        // request afterwards.
        engine->set("a", "exited");
        engine->set("c", "exited");
        return FakeResponse{200, "{}"};
    });
    for (const char* id : {"a", "b", "c", "d"})
        answerStart(id);
    // Turns false on the first turn on which the runtime is not ready and stays false, so even a
    // short gap during the update is caught.
    bool readyDuringTheUpdate = true;
    awaitMovingClock(runtime->updateBaseImage(),
                     [&] { readyDuringTheUpdate = readyDuringTheUpdate && runtime->isReady(); });

    EXPECT_FALSE(readyDuringTheUpdate);
    // Of the recorded "a", "b" and "c", the new engine already runs "b", which leaves "a" and "c",
    // in the recorded order.
    EXPECT_EQ(startRequests(), (std::vector<std::string>{"/containers/a/start", "/containers/c/start"}));
    EXPECT_EQ(runtime->state(), "Läuft");
    // One machine from startedRuntime() and one for the VM that the update booted on the new
    // image.
    EXPECT_EQ(machines.created, 2);
    EXPECT_EQ(runtime->baseImageStatus(), "Basisimage aktualisiert. Docker-Daten wurden beibehalten.");
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_FALSE(runtime->baseImageUpdating());
    EXPECT_TRUE(runtime->isReady());
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    const auto snapshot = store().recoverySnapshot(RecoveryKind::baseImage);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(files::readAll(join(*snapshot, "manifest.json")), R"(["a","b","c"])");
}

TEST_F(Maintenance, AnUpdateThatCannotListOrStopLeavesTheVMRunning)
{
    // The containers are listed before the VM is stopped, so a failing list ends the update while
    // the VM still runs and both maintenance flags are lowered again.
    const auto runtime = startedRuntime();
    guest.onEngine("GET", "/containers/json",
                   [](const FakeRequest&) { return FakeResponse{500, R"({"message":"engine broken"})"}; });
    EXPECT_EQ(test::describedFailureOf([&] { awaitMovingClock(runtime->updateBaseImage()); }),
              "HTTP 500: engine broken");
    EXPECT_TRUE(runtime->running());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_FALSE(runtime->baseImageUpdating());

    // A start or stop that comes in while the containers are listed makes the stop return early.
    guest.onEngine("GET", "/containers/json",
                   [engine = engine](const FakeRequest& request) { return engine->list(request); });
    EXPECT_EQ(test::failureOf([&] { awaitMovingClock(runtime->updateBaseImage(), [&] { runtime->setBusy(true); }); }),
              "Runtime ist beschäftigt oder gestoppt.");
    // The flag was raised by the test, not by the update, so the test lowers it. Left up, it would
    // make the stop in TearDown() return early as well.
    runtime->setBusy(false);
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_FALSE(runtime->engineMaintenance());
    // Still the machine of the first start: neither failed update replaced it.
    EXPECT_EQ(machines.created, 1);
}

TEST_F(Maintenance, TheRestoreBringsBackImageDataAndContainersAndStartsTheVM)
{
    // The restore ends with a running VM in both rounds, also when it began with a stopped one.
    for (const bool wasRunning : {false, true}) {
        SCOPED_TRACE(wasRunning);
        std::filesystem::remove_all(dataFolder);
        const auto runtime = makeRuntime();
        test::await(runtime->installBaseImage(false));
        test::writeDisk(dataDisk(), "data.raw before");
        // The snapshot is taken between the two writes of the disk: it holds "before", and "after"
        // is what the restore has to discard.
        store().writeRecoverySnapshot({"web"}, RecoveryKind::engineUpdate);
        test::writeDisk(dataDisk(), "data.raw after");
        // The snapshot recorded version 1.0 with build 1. Finding that again below, instead of 2.0
        // with build 9, shows that the image folder came back along with the disk.
        BundledImageInstaller::recordVersion({"2.0", 9, 2}, image()); // what a newer app left
        // Stopped in the engine but named in the snapshot's manifest, so only a start request from
        // the restore can make it run.
        engine->set("web", "exited");
        answerStart("web");
        if (wasRunning)
            awaitMovingClock(runtime->start());
        // Both texts describe the state that the restore undoes, so they must be gone afterwards.
        runtime->setEngineVersion("26.1.5");
        runtime->setBaseImageStatus("Basisimage aktualisiert. Docker-Daten wurden beibehalten.");

        awaitMovingClock(runtime->restoreFromRecovery());
        EXPECT_EQ(tagOf(dataDisk()), "before");
        EXPECT_EQ(BundledImageInstaller::recordedVersion(image()), (BundledImageInstaller::AppVersion{"1.0", 1, 2}));
        EXPECT_EQ(runtime->state(), "Läuft");
        EXPECT_EQ(engine->state("web"), "running");
        EXPECT_EQ(runtime->engineUpdateStatus(), "System und Docker-Daten wurden aus der Sicherung wiederhergestellt.");
        EXPECT_EQ(runtime->baseImageStatus(), "");
        EXPECT_EQ(runtime->engineVersion(), "\u2014");
        EXPECT_FALSE(runtime->engineMaintenance());
        // The next round deletes the data folder, so this VM has to be stopped first.
        awaitMovingClock(runtime->stop());
    }
}

TEST_F(Maintenance, TheReinstallLeavesARunningOrBusyRuntimeAlone)
{
    writeOldRuntime();
    const auto runtime = makeRuntime();
    // The bare flag is enough to hold the reinstall off; no machine stands behind it. It is
    // cleared before the busy check, so each flag is tested alone.
    runtime->setRunning(true);
    test::await(runtime->reinstallBaseImage());
    runtime->setRunning(false);
    runtime->setBusy(true);
    test::await(runtime->reinstallBaseImage());
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    runtime->setBusy(false);

    // With both flags down the same call does replace the image, which shows that the two earlier
    // calls were held off by the flags.
    test::await(runtime->reinstallBaseImage());
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");
    EXPECT_EQ(runtime->state(), "Basisimage aktualisiert");
    EXPECT_FALSE(runtime->busy());
}

TEST_F(Maintenance, RestartingContainersStartsOnlyThoseThatStayStopped)
{
    const auto runtime = quietRuntime();
    // "up" already runs and "gone" is never set, so neither gets a request. The others are stopped
    // and are asked in the order of the list until one fails.
    engine->set("up", "running");
    engine->set("down", "exited");
    engine->set("already", "exited");
    engine->set("vanishing", "exited");
    engine->set("stuck", "exited");
    engine->set("after", "exited");
    answerStart("down");
    // The engine's 304 says that the container was started already; the restart accepts it and
    // goes on.
    answerStart("already", 304);
    // answerStart() does not fit here because the container has to leave the list before the 404
    // is answered. The restart passes over a container that no longer exists instead of failing.
    guest.onEngine("POST", "/containers/vanishing/start", [engine = engine](const FakeRequest&) {
        engine->remove("vanishing"); // removed while it was asked to start
        return FakeResponse{404, R"({"message":"No such container: vanishing"})"};
    });
    answerStart("stuck", 500);
    answerStart("after");
    // A synchronisation asks for "/images/json" once, so the growth of this count is the number of
    // synchronisations. It works because quietRuntime() has put the poll loop to rest.
    const auto synchronisations = guest.requests("/images/json").size();

    EXPECT_EQ(test::describedFailureOf([&] {
                  test::await(
                      runtime->restartContainers({"up", "gone", "down", "already", "vanishing", "stuck", "after"}));
              }),
              "HTTP 500: cannot start stuck");
    // The 500 for "stuck" ends the restart at once: the earlier starts stay in effect, and "after"
    // is never asked.
    EXPECT_EQ(startRequests(), (std::vector<std::string>{"/containers/down/start", "/containers/already/start",
                                                         "/containers/vanishing/start", "/containers/stuck/start"}));
    EXPECT_EQ(engine->state("down"), "running");
    EXPECT_EQ(engine->state("after"), "exited");
    EXPECT_EQ(guest.requests("/images/json").size(), synchronisations) << "a failed restart synchronised";

    // An empty list only synchronises; names from a manifest stay one segment of the path.
    test::await(runtime->restartContainers({}));
    EXPECT_EQ(guest.requests("/images/json").size(), synchronisations + 1);
    engine->set("a/../b", "exited");
    answerStart("a%2F..%2Fb");
    test::await(runtime->restartContainers({"a/../b"}));
    EXPECT_EQ(startRequests().back(), "/containers/a%2F..%2Fb/start");
    // One more for this restart: a successful one synchronises once, whether or not it had
    // containers to start.
    EXPECT_EQ(guest.requests("/images/json").size(), synchronisations + 2);
}

TEST_F(Maintenance, RunningContainersAndStatesComeFromTheEngine)
{
    const auto runtime = quietRuntime();
    engine->set("a", "running");
    engine->set("b", "exited");
    engine->set("c", "running");
    EXPECT_EQ(test::await(runtime->runningContainerIDs()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(test::await(runtime->containerState("b")), "exited");
    // Ids are compared exactly, including case, and an unknown one gives no state instead of an
    // error.
    EXPECT_EQ(test::await(runtime->containerState("B")), std::nullopt);
    // An object where a list is expected must throw. Read as an empty list it would mean that
    // nothing runs, and an update would then record no containers to start again.
    guest.onEngine("GET", "/containers/json", [](const FakeRequest&) { return FakeResponse{200, R"({"Id":"a"})"}; });
    EXPECT_THROW(test::await(runtime->runningContainerIDs()), json::Error);
}

TEST_F(Maintenance, AFailedStartAfterAnAutomaticUpdatePutsTheOldImageBack)
{
    writeOldRuntime();
    const auto runtime = makeRuntime();
    // Replacing the hook drops the fixture's own, so the guest has to be attached here too. The
    // failure comes from the machine itself, after the start has already updated the image.
    machines.onCreate = [this](test::FakeMachine& machine) {
        guest.attach(machine);
        machine.startFailure = "Die VM startet nicht.";
    };
    EXPECT_EQ(test::failureOf([&] { awaitMovingClock(runtime->start()); }),
              "Die VM startet nicht.\nDer Stand vor der automatischen Basisimage-Aktualisierung wurde "
              "wiederhergestellt.");
    // The update from "old" to "bundled" was undone in full, while the data disk kept its content.
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(runtime->baseImageStatus(), "") << "the status still announces the update that was rolled back";
    // The snapshot outlives the rollback and can still be restored by hand.
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    EXPECT_FALSE(runtime->busy());

    // The next start updates again, and this time the new image boots.
    machines.onCreate = [this](test::FakeMachine& machine) { guest.attach(machine); };
    // The rollback also brought back the recorded version 0.9, so this start finds the image
    // outdated once more and repeats the update.
    awaitMovingClock(runtime->start());
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(runtime->baseImageStatus(),
              "Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.");
}

TEST_F(Maintenance, AStartRemovesSupersededSnapshots)
{
    const auto runtime = makeRuntime();
    test::await(runtime->installBaseImage(false));
    test::writeDisk(dataDisk(), "data.raw mine");
    store().writeRecoverySnapshot({}, RecoveryKind::engineUpdate);
    // Looked up while it is the only snapshot, so the path cannot be that of the copy made below.
    const auto kept = store().recoverySnapshot(RecoveryKind::engineUpdate).value();
    const std::string superseded = join(store().recoveryFolder(), "10000000-0000-4000-8000-000000000000");
    // The copy has the same content as the kept snapshot and differs in its folder name, so the
    // start has to settle on one of the two.
    std::filesystem::copy(kept, superseded, std::filesystem::copy_options::recursive);

    awaitMovingClock(runtime->start());
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_FALSE(files::exists(superseded));
    EXPECT_TRUE(files::exists(kept));
}

TEST_F(Maintenance, WithoutSnapshotTheRestoreSaysSoAndChangesNothing)
{
    const auto runtime = makeRuntime();
    // Claims a snapshot that does not exist. The failed restore has to correct the flag, so that
    // the app stops offering it, and has to end maintenance again.
    runtime->setEngineRecoveryAvailable(true);
    EXPECT_EQ(test::describedFailureOf([&] { test::await(runtime->restoreFromRecovery()); }),
              "Keine Wiederherstellungssicherung vorhanden.");
    EXPECT_FALSE(runtime->engineRecoveryAvailable());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_EQ(machines.created, 0);
}

} // namespace
} // namespace qb
