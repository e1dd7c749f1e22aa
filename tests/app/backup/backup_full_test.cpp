// Full backups and their restore through the controller, on the fake machine and engine: what
// the VM and its containers go through, what is written, and that no failure of any file
// operation loses a backup or leaves the VM down, nor reads as success unless it kept retention
// from reading an older backup (which then deletes nothing).

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "tests/app/backup/failing_files.h"
#include "tests/app/runtime/engine_containers.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using paths::join;
using test::FakeRequest;
using test::FakeResponse;
using test::tagOf;

// Each test gets a fresh destination, runtime and fake engine. The handlers and the tests share
// the engine's container states, so a test sees what stopping and starting the VM did to each
// container. With keep 1, a run whose retention succeeds leaves one full backup, and the counts in
// the tests rest on that.
class FullBackup : public test::RuntimeFixture {
protected:
    // Order matters here. The engine answers are in place before the runtime is first used, and
    // the preferences are changed once the controller has loaded, so that the test's folder and
    // retention are laid over the loaded values and not the other way round.
    FullBackup()
    {
        files::createFolders(destination, 0700);
        clock.setWallTime(std::chrono::sys_seconds(std::chrono::seconds(1'790'000'000))); // in 2026
        // The handlers capture copies of the shared pointers. Handler and fixture thus look at the
        // same containers, and the containers live on for as long as a handler is registered, even
        // after the members of this class are destroyed.
        guest.onEngine("GET", "/containers/json",
                       [engine = engine](const FakeRequest& request) { return engine->list(request); });
        // The list of vanishing containers is dereferenced at the time of the request, so a test
        // may fill it any time before the VM stops.
        guest.onControl("POST", "/prepare-poweroff", [engine = engine, gone = removedOnStop](const FakeRequest&) {
            engine->stopAll(*gone);
            return FakeResponse{200, "{}"};
        });
        test::await(runtime->installBaseImage(false));
        // The word after the file name is the disk's tag, here "mine". Tests tell by it which
        // state of the disk ended up in a backup.
        test::writeDisk(join(dataFolder, "data.raw"), "data.raw mine");
        // A plain copy stands in for the clone, so that the path with a clone runs on hosts whose
        // file system cannot clone.
        controller.snapshotClone = [](const std::string& from, const std::string& to) { files::copyFile(from, to); };
        // Statuses are collected in order, repeats included. The background flag is latched: it
        // stays true after the controller has left the background, until the next run clears it.
        QObject::connect(&controller, &BackupController::changed, [this](BackupProperty property) {
            if (property == BackupProperty::status)
                statuses.push_back(controller.status());
            if (property == BackupProperty::background && controller.background())
                wentToBackground = true;
        });
        test::waitUntil([&] { return controller.loaded(); });
        auto preferences = controller.preferences();
        preferences.folder = destination;
        preferences.keep = 1;
        controller.setPreferences(preferences);
    }

    // The VM is stopped here and not in a destructor, as the runtime, the engine and the handlers'
    // state are still alive at this point.
    void TearDown() override
    {
        if (runtime->running())
            awaitMovingClock(runtime->stop());
        test::await(async::runBlocking([] {}));
    }

    // A failed ASSERT returns from this helper alone. The calling test goes on, with the failure
    // recorded.
    void startVM()
    {
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
    }

    // A container that the engine starts when asked, or refuses with 500.
    void container(const std::string& id, const std::string& state, bool startable = true)
    {
        engine->set(id, state);
        // The handler takes id and startable by value, as both parameters are gone when the engine
        // is asked. A refusal leaves the state as it was, so a container that cannot start never
        // reads as running.
        guest.onEngine("POST", "/containers/" + id + "/start", [engine = engine, id, startable](const FakeRequest&) {
            if (!startable)
                return FakeResponse{500, R"({"message":"cannot start )" + id + R"("})"};
            engine->set(id, "running");
            return FakeResponse{204, ""};
        });
    }

    // Runs `operation` with the flags that the exclusive runner sets around it, and clears them
    // as it does; the failure's text, or noFailure.
    std::string runExclusively(const std::function<QCoro::Task<>()>& operation)
    {
        // Both records are cleared first, so after several runs in one test they describe the last
        // one.
        statuses.clear();
        wentToBackground = false;
        controller.setWorking(true);
        controller.runtimeHold.emplace(runtime->holdBackup());
        // A thrown failure becomes text here instead of leaving the function, so the flags and the
        // hold below are given back after a failed run too. Otherwise a second run in the same
        // test would begin with the state of the first.
        const std::string failure = test::describedFailureOf([&] { awaitMovingClock(operation()); });
        controller.setWorking(false);
        controller.setBackground(false);
        controller.runtimeHold.reset();
        return failure;
    }

    // The destination is the fixture's member. A test with a local variable of that name has to
    // call performFullBackup itself.
    std::string backUp(bool automatic = false)
    {
        return runExclusively(
            [&] { return controller.performFullBackup(destination, automatic, runtime->settings()); });
    }

    std::string restore(const std::string& backup)
    {
        return runExclusively([&] { return controller.restoreFullBackup(backup); });
    }

    // A full backup is recognised by a manifest without a kind. Those finalized as "resources" or
    // "volumes" lie in the same folder and are passed over, so the counts in the tests mean full
    // backups alone.
    std::vector<BackupEntry> fullBackups() const
    {
        std::vector<BackupEntry> found;
        for (auto& entry : BackupStore::entries(destination)) {
            if (!entry.manifest.kind)
                found.push_back(std::move(entry));
        }
        return found;
    }

    // Hidden snapshots or staging folders left in the destination or the data folder.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        // Both folders are searched, since a clone may lie in the data folder while the staged
        // copy lies in the destination. ".backup-r" counts as left over, ".backup-deleting-r" does
        // not, "backup-restore-r" does.
        for (const auto& folder : {destination, dataFolder}) {
            for (const auto& name : test::namesIn(folder)) {
                // A folder that retention failed to delete is hidden and no backup; it is not counted.
                if ((name.starts_with(".backup-") && !name.starts_with(".backup-deleting-")) ||
                    name.starts_with("backup-restore-"))
                    found.push_back(join(folder, name));
            }
        }
        return found;
    }

    // Attempts are counted, not successes: a start answered with 404 or 500 is in the list as
    // well.
    std::vector<std::string> startRequests() const
    {
        std::vector<std::string> paths;
        for (const auto& request : guest.requests())
            if (request.method == "POST" && request.path().ends_with("/start"))
                paths.push_back(request.path());
        return paths;
    }

    // The controller belongs to the runtime and is held by reference, so the runtime has to be
    // declared before it. The engine and the list of vanishing containers are initialised before
    // the constructor's body, which hands them to the handlers.
    std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    BackupController& controller = runtime->backups();
    std::shared_ptr<test::EngineContainers> engine = std::make_shared<test::EngineContainers>();
    std::shared_ptr<std::vector<std::string>> removedOnStop = std::make_shared<std::vector<std::string>>();
    const std::string destination = folder / "backups";
    std::vector<std::string> statuses;
    bool wentToBackground = false;
};

// EOPNOTSUPP is the error that stands for a file system without clones. The run takes it as the
// reason to copy while the VM is stopped, not as a failure.
const BackupStore::CloneOperation noClones = [](const std::string&, const std::string& to) {
    throw std::system_error(EOPNOTSUPP, std::generic_category(), to);
};

// The order of the statuses carries the point: the VM is started before the clone is saved, so the
// downtime covers the clone and not the long copy with its check.
TEST_F(FullBackup, TheCloneIsSavedAfterTheVMAndItsContainersRunAgain)
{
    startVM();
    container("web", "running");
    container("temporary", "running"); // started with --rm: gone with the VM's stop
    *removedOnStop = {"temporary"};
    // The engine no longer knows this container when it is asked to start it. The run has to pass
    // over the 404, or each backup with such a container would end as failed.
    guest.onEngine("POST", "/containers/temporary/start", [](const FakeRequest&) {
        return FakeResponse{404, R"({"message":"No such container: temporary"})"};
    });
    container("idle", "exited");

    EXPECT_EQ(backUp(), test::noFailure);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"VM wird gestoppt und gesichert …", "Lokale APFS-Klonkopie wird erstellt …",
                                        "VM wird gestartet …", "Klonkopie wird gespeichert und geprüft …",
                                        "Backup erfolgreich erstellt und geprüft."}));
    EXPECT_TRUE(wentToBackground);
    EXPECT_TRUE(runtime->running());
    EXPECT_FALSE(runtime->engineMaintenance()) << "given back before the copy";
    EXPECT_EQ(engine->state("web"), "running");
    EXPECT_EQ(engine->state("idle"), "exited");

    const auto backups = fullBackups();
    ASSERT_EQ(backups.size(), 1U);
    EXPECT_NO_THROW(BackupStore::verify(backups[0].url, true));
    // The list was taken before the stop. It therefore names "temporary", which the stop removed,
    // and leaves out "idle", which was not running.
    EXPECT_EQ(backups[0].manifest.containers, (std::vector<std::string>{"temporary", "web"}));
    EXPECT_EQ(tagOf(join(backups[0].url, "data.raw")), "mine");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_FALSE(controller.preferences().lastAutomatic) << "a manual run";
}

TEST_F(FullBackup, WithoutClonesTheVMStaysDownForTheCopyAndRetentionKeepsTheNewBackup)
{
    controller.snapshotClone = noClones;
    // Older full backups, one dated later than this run, and a resource backup beside them.
    const std::string older = BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1});
    // This one is dated 1,000,000 seconds, about eleven and a half days, after the current clock.
    // Retention that went by date alone would keep it as the newest and delete the backup just
    // written.
    const std::string later =
        BackupStore::copyRuntimeData(destination, false, {}, {}, controller.now().plusSeconds(1e6));
    // Finalizing turns a hidden staging folder into a visible backup. Its kind keeps it out of the
    // count for full backups, so it has to survive although keep is 1.
    const std::string staging = join(destination, ".backup-r");
    files::createFolders(staging, 0700);
    files::writeAtomically(join(staging, "images.tar"), "i");
    const std::string resources = BackupStore::finalizeBackup(staging, destination, {.kind = "resources"}, {}, Date{1});
    // The disk is tagged anew after the older backups were made, so the tag alone shows which
    // backup retention kept.
    test::writeDisk(join(dataFolder, "data.raw"), "data.raw new");
    startVM();
    container("web", "running");

    EXPECT_EQ(backUp(true), test::noFailure);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"VM wird gestoppt und gesichert …", "Lokale APFS-Klonkopie wird erstellt …",
                                        "Dateisystem unterstützt keine Klone. Normale Sicherung bei gestoppter VM …",
                                        "VM wird gestartet …", "Backup erfolgreich erstellt und geprüft."}));
    EXPECT_FALSE(wentToBackground);
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(engine->state("web"), "running");
    const auto backups = fullBackups();
    ASSERT_EQ(backups.size(), 1U) << "keep 1";
    EXPECT_EQ(tagOf(join(backups[0].url, "data.raw")), "new") << "the one just written, whatever the dates say";
    EXPECT_TRUE(files::exists(resources)) << "another kind";
    ASSERT_TRUE(controller.preferences().lastAutomatic);
    // The two bounds enclose the run: the date lies far above Date{1}, which the older backup
    // carries, and not after the current clock.
    EXPECT_GT(*controller.preferences().lastAutomatic, Date{8e8});
    EXPECT_LE(*controller.preferences().lastAutomatic, controller.now());
}

// A clone cannot cross file systems. It is made beside the data, copied to the destination with
// the VM running again, and then has to be removed from the data folder.
TEST_F(FullBackup, OnAnotherDeviceTheCloneInTheDataFolderIsCopiedOverAndRemoved)
{
    const std::string other = "/dev/shm"; // a memory file system, where the host has one
    struct stat here{};
    struct stat there{};
    // Equal device numbers mean one file system, on which the test would prove nothing. A path
    // that cannot be examined leads to the skip as well.
    if (::stat(dataFolder.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs a second file system for the destination";
    std::string made = other + "/quillbarrow-test-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    // The folder lies outside the fixture's own, so it is deleted by a destructor, which also runs
    // when an ASSERT leaves the test early.
    const struct Removal {
        std::string path;
        ~Removal() { std::filesystem::remove_all(path); }
    } removal{made};
    // This hides the member of the same name. backUp, fullBackups and leftovers still use the
    // member, which is why the run and the checks below are written out with the local folder.
    const std::string destination = made;
    startVM();
    container("web", "running");
    EXPECT_EQ(runExclusively([&] { return controller.performFullBackup(destination, false, runtime->settings()); }),
              test::noFailure);
    EXPECT_TRUE(wentToBackground);
    const auto backups = BackupStore::entries(destination);
    ASSERT_EQ(backups.size(), 1U);
    EXPECT_NO_THROW(BackupStore::verify(backups[0].url, true));
    EXPECT_EQ(tagOf(join(backups[0].url, "data.raw")), "mine");
    for (const auto& name : test::namesIn(dataFolder))
        EXPECT_FALSE(name.starts_with(".backup-")) << "the clone stays in the data folder: " << name;
    for (const auto& name : test::namesIn(destination))
        EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(FullBackup, TheFileSystemsOwnCloneChoosesThePath)
{
    const std::string probe = folder / "probe";
    files::writeAtomically(probe, "p");
    bool clones = true;
    // The probe asks the host the same question that the run will face. Both answers are valid, so
    // the test passes with and without clones and checks that the run took the matching path.
    try {
        files::cloneFile(probe, probe + "-clone");
    } catch (const std::system_error&) {
        clones = false;
    }
    controller.snapshotClone = {};
    startVM();
    container("web", "running");
    EXPECT_EQ(backUp(), test::noFailure);
    EXPECT_EQ(wentToBackground, clones) << "the copy runs behind a running VM only from a clone";
    EXPECT_TRUE(runtime->running());
    ASSERT_EQ(fullBackups().size(), 1U);
    EXPECT_EQ(tagOf(join(fullBackups()[0].url, "data.raw")), "mine");
    EXPECT_TRUE(leftovers().empty());
}

// No test step starts the VM here. The first status speaks of stopping all the same, so the
// missing request for the container list is what shows that nothing was asked of an engine that is
// down.
TEST_F(FullBackup, AStoppedVMIsNeitherListedStoppedNorStarted)
{
    EXPECT_EQ(backUp(), test::noFailure);
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(statuses[0], "VM wird gestoppt und gesichert …");
    EXPECT_EQ(statuses[1], "Lokale APFS-Klonkopie wird erstellt …");
    EXPECT_TRUE(guest.requests("/containers/json").empty());
    ASSERT_EQ(fullBackups().size(), 1U);
    EXPECT_TRUE(fullBackups()[0].manifest.containers.empty());
}

TEST_F(FullBackup, AContainerThatCannotStartFailsTheRunAfterTheVMIsBackAndTheBackupStays)
{
    // The empty operation stands for "leave the fixture's copy in place", so a non-empty one marks
    // the round without clones.
    for (const auto& clone : {BackupStore::CloneOperation(), noClones}) {
        SCOPED_TRACE(clone ? "no clones" : "clones");
        if (clone)
            controller.snapshotClone = clone;
        // The counts below are per round, so nothing of the first round may remain in the
        // destination.
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        startVM();
        container("broken", "running", false);
        EXPECT_EQ(backUp(), "HTTP 500: cannot start broken");
        EXPECT_TRUE(runtime->running());
        // Requests add up over both rounds: one start in the first, a second in the other. A retry
        // within a round would make it 2 or 3.
        EXPECT_EQ(startRequests().size(), clone ? 2U : 1U) << "no second restart while the VM runs";
        // With a clone the containers are started before the copy is written, so the failure ends
        // the run with no backup. Without one the backup is complete before the VM starts, so the
        // same failure comes too late to cost it.
        EXPECT_EQ(BackupStore::entries(destination).size(), clone ? 1U : 0U)
            << "the copy is kept; the clone is removed";
        EXPECT_TRUE(leftovers().empty());
        awaitMovingClock(runtime->stop());
        engine->remove("broken");
    }
}

// The sweep fails the first file operation, then the second, and so on, each in a run of its own,
// until a run ends before its number is reached. The outer loop does this once for the path with a
// clone and once for the path without.
TEST_F(FullBackup, AnyFailingFileOperationLosesNoBackupLeavesTheVMRunningAndFailsTheRunUnlessOnlyANeighbourWasUnread)
{
    // The braces copy both operations into a list of their own, so assigning snapshotClone inside
    // the loop does not change what is iterated.
    for (const auto& clone : {controller.snapshotClone, noClones}) {
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        const std::string earlier = BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1});
        // Retention may delete the earlier backup in a run that gets far enough. This copy lies
        // outside the destination and is used to put it back, so each run begins with the same
        // single backup.
        const std::string kept = folder / "kept";
        std::filesystem::remove_all(kept);
        std::filesystem::copy(earlier, kept, std::filesystem::copy_options::recursive);
        test::writeDisk(join(dataFolder, "data.raw"), "data.raw new");
        controller.snapshotClone = clone;
        startVM();
        container("web", "running");
        for (std::size_t failAt = 1;; ++failAt) {
            SCOPED_TRACE(failAt);
            // The controller holds a plain pointer to this local object. It is pointed back at the
            // host's operations right after the run, before the object goes out of scope and
            // before the checks touch any files.
            const test::FailingFiles files(failAt);
            controller.backupFiles = &files;
            const std::string failure = backUp();
            controller.backupFiles = &BackupFiles::host();
            EXPECT_TRUE(runtime->running());
            EXPECT_EQ(engine->state("web"), "running");
            for (const auto& left : leftovers()) {
                // Only a folder whose own removal failed may stay, hidden.
                EXPECT_EQ(files.failedAt(),
                          std::to_string(static_cast<int>(BackupFiles::Operation::remove)) + " " + left);
                // What was left is cleared away, or the next run would be blamed for it.
                std::filesystem::remove_all(left);
            }
            const auto backups = fullBackups();
            for (const auto& backup : backups)
                EXPECT_NO_THROW(BackupStore::verify(backup.url, true)) << backup.url;
            // No failure was injected, so the run had fewer operations than failAt and the sweep
            // is done. The bound of 20 makes sure that at least twenty operations were failed
            // before, and that the sweep did not end early for want of any.
            if (!files.failed()) {
                EXPECT_EQ(failure, test::noFailure);
                ASSERT_EQ(backups.size(), 1U);
                EXPECT_EQ(tagOf(join(backups[0].url, "data.raw")), "new");
                EXPECT_GT(failAt, 20U);
                break;
            }
            if (failure == test::noFailure) {
                // Only retention may have failed to read a backup beside the new one, which
                // fails nothing: that pass deletes nothing.
                const std::string at = files.failedAt();
                // failedAt gives the operation's number, a blank and the path. stoi reads the
                // leading number and stops at the blank.
                const auto operation = static_cast<BackupFiles::Operation>(std::stoi(at));
                EXPECT_TRUE(operation == BackupFiles::Operation::status || operation == BackupFiles::Operation::read)
                    << at;
                EXPECT_TRUE(at.ends_with(".quillbarrowbackup") || at.ends_with(".quillbarrowbackup/backup.json")) << at;
                // The earlier backup and the new one are both there: a retention pass that could
                // not read every neighbour must not choose one to delete, even with keep 1.
                ASSERT_EQ(backups.size(), 2U) << at;
                EXPECT_EQ(controller.status(), "Backup erfolgreich erstellt und geprüft.");
                // The new backup is the one that is not the earlier. Removing it brings back the
                // starting state for the next number.
                std::filesystem::remove_all((backups[0].url == earlier ? backups[1] : backups[0]).url);
                continue;
            }
            EXPECT_EQ(failure.find("Backup erfolgreich"), std::string::npos);
            if (failure.find("Input/output error") == std::string::npos)
                ADD_FAILURE() << "the failure is not named: " << failure;
            // The earlier backup may be missing after a failed run, but then the new one must be
            // there, verified above and with the new disk. At no number may both be gone.
            if (std::ranges::none_of(backups, [&](const BackupEntry& entry) { return entry.url == earlier; })) {
                // Only retention, after the new backup was written, may have removed it.
                ASSERT_EQ(backups.size(), 1U) << files.failedAt();
                EXPECT_EQ(tagOf(join(backups[0].url, "data.raw")), "new");
            }
            // Back to one earlier backup: whatever this run wrote goes, and the earlier one
            // returns from its copy if retention had taken it.
            for (const auto& backup : backups) {
                if (backup.url != earlier)
                    std::filesystem::remove_all(backup.url);
            }
            if (!files::exists(earlier))
                std::filesystem::copy(kept, earlier, std::filesystem::copy_options::recursive);
        }
        // The next round rewrites the data disk before it starts the VM, so the VM has to be down
        // by then.
        awaitMovingClock(runtime->stop());
    }
}

// ---- Restore ------------------------------------------------------------------------------------

class FullRestore : public FullBackup {
protected:
    // A full backup of data "backup" that remembers `containers`; the data folder then holds "live".
    std::string backupRemembering(const std::vector<std::string>& containers)
    {
        // The disk is tagged "backup" while it is copied and "live" afterwards, so the tag in the
        // data folder tells whether the restore swapped the disk.
        test::writeDisk(join(dataFolder, "data.raw"), "data.raw backup");
        const std::string backup = BackupStore::copyRuntimeData(destination, false, containers, {}, Date{1});
        test::writeDisk(join(dataFolder, "data.raw"), "data.raw live");
        return backup;
    }

    std::string liveTag() const { return tagOf(join(dataFolder, "data.raw")); }
    std::string snapshotTag() const
    {
        // No snapshot gives an empty text, which equals none of the tags, so a comparison with
        // "live" also proves that a snapshot exists.
        const auto snapshot = RecoveryStore(dataFolder).latestRecoverySnapshot();
        return snapshot ? tagOf(join(*snapshot, "data.raw")) : "";
    }
};

TEST_F(FullRestore, TheBackupsDataAndContainersComeBackAfterASnapshotOfTheCurrentOnes)
{
    // Three kinds of entry: one that can start, one the engine does not know, and one with a path
    // in it. Put into a request as it stands, the last would read
    // /containers/../containers/current/start and reach a container that the backup does not name.
    const std::string backup = backupRemembering({"saved", "gone", "../containers/current"});
    startVM();
    container("current", "running");
    container("saved", "exited");
    EXPECT_FALSE(runtime->engineRecoveryAvailable());

    EXPECT_EQ(restore(backup), test::noFailure);
    EXPECT_EQ(liveTag(), "backup");
    // The snapshot holds the disk from before the swap, so it must have been taken between the
    // stop and the replacement.
    EXPECT_EQ(snapshotTag(), "live");
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(engine->state("saved"), "running");
    EXPECT_EQ(engine->state("current"), "exited") << "the backup's containers, not those that ran before";
    for (const auto& path : startRequests())
        EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Backup wird geprüft …", "VM wird gestoppt und gesichert …",
                            "Backup-Daten werden wiederhergestellt …", "VM wird gestartet …",
                            "Backup wiederhergestellt. Mac-Freigaben und Adaptereinstellungen dieses Macs bleiben "
                            "bestehen."}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FullRestore, EachRememberedContainerIsAskedToStartInOrderBeforeAnythingElseIsAsked)
{
    // One the engine started by itself (restart policy "always"), one it lists as stopped, one
    // that no longer exists.
    const std::string backup = backupRemembering({"current", "saved", "gone"});
    startVM();
    container("saved", "exited");
    // 304 is the engine's answer for a container that already runs. It must count as started and
    // not end the restore.
    guest.onEngine("POST", "/containers/current/start", [](const FakeRequest&) { return FakeResponse{304, ""}; });
    std::size_t startedAt = 0;
    // The status announces the start, so the number of requests noted here separates the lists
    // read before the stop from what is asked after the swap.
    QObject::connect(&controller, &BackupController::changed, runtime.get(), [&](BackupProperty property) {
        if (property == BackupProperty::status && controller.status() == "VM wird gestartet …") {
            engine->set("current", "running");
            startedAt = guest.requests().size();
        }
    });

    EXPECT_EQ(restore(backup), test::noFailure);
    ASSERT_GT(startedAt, 0U);
    std::vector<std::string> asked;
    const auto requests = guest.requests();
    for (std::size_t i = startedAt; i < requests.size(); ++i) {
        if (requests[i].port == channel::ports::engine && requests[i].path().starts_with("/containers"))
            asked.push_back(requests[i].method + " " + requests[i].target);
    }
    // The minimum keeps resize from lengthening the list: with three requests it stays at three,
    // where a bare resize to 4 would add an empty text.
    asked.resize(std::min<std::size_t>(asked.size(), 4)); // the refresh's list comes after them
    EXPECT_EQ(asked, (std::vector<std::string>{"POST /containers/current/start", "POST /containers/saved/start",
                                               "POST /containers/gone/start", "GET /containers/json?all=1"}));
    EXPECT_EQ(engine->state("saved"), "running");
}

TEST_F(FullRestore, WhatCannotBeRestoredIsRefusedBeforeTheVMIsTouched)
{
    const std::string damaged = backupRemembering({});
    // The file is changed after the manifest was written, so its checksum no longer matches.
    files::writeAtomically(join(damaged, "image/vmlinuz"), "changed");
    const std::string staging = join(destination, ".backup-v");
    files::createFolders(staging, 0700);
    files::writeAtomically(join(staging, "data.tar"), "v");
    const std::string volumes = BackupStore::finalizeBackup(staging, destination, {.kind = "volumes"}, {}, Date{1});
    startVM();
    const struct {
        std::string backup;
        std::string failure;
    } cases[] = {
        {damaged, "Backup-Prüfsumme stimmt nicht überein: image/vmlinuz"},
        {volumes, "Diese Sicherung enthält Volume-Archive. Bitte die TAR-Dateien über Volume importieren öffnen."},
        {join(destination, "missing"), std::error_code(ENOENT, std::generic_category()).message()},
    };
    for (const auto& [backup, failure] : cases) {
        // Just the beginning is compared, as the system's message for a missing folder may be
        // followed by more text.
        EXPECT_EQ(restore(backup).substr(0, failure.size()), failure);
        EXPECT_TRUE(runtime->running());
        // The requests accumulate over the cases, so an empty list here means that none so far
        // began to stop the VM.
        EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
        EXPECT_EQ(liveTag(), "live");
        EXPECT_FALSE(RecoveryStore(dataFolder).latestRecoverySnapshot());
    }
}

TEST_F(FullRestore, AStoppedVMStaysStoppedAndWithoutDataDiskNoSnapshotIsTaken)
{
    const std::string backup = backupRemembering({"saved"});
    std::filesystem::remove(join(dataFolder, "data.raw"));
    // Set beforehand, because "left as it was" could not be told from "switched off" if it were
    // false to begin with.
    runtime->setEngineRecoveryAvailable(true);
    EXPECT_EQ(restore(backup), test::noFailure);
    EXPECT_EQ(liveTag(), "backup");
    EXPECT_FALSE(runtime->running());
    EXPECT_FALSE(RecoveryStore(dataFolder).latestRecoverySnapshot());
    EXPECT_TRUE(runtime->engineRecoveryAvailable()) << "left as it was";
    EXPECT_EQ(statuses[1], "VM wird gestoppt und gesichert …");
}

TEST_F(FullRestore, TheFailureSaysTheVMStaysStoppedOnlyWhenItDoes)
{
    const std::string backup = backupRemembering({"broken"});
    const std::string hint = "Eine vorhandene Sicherheitssicherung kann unter Runtime wiederhergestellt werden.";

    startVM();
    // The container refuses, but by then the VM is up. The text may therefore offer the snapshot
    // without claiming that the VM is down.
    container("broken", "exited", false);
    EXPECT_EQ(restore(backup), "HTTP 500: cannot start broken\n" + hint);
    EXPECT_TRUE(runtime->running());
    awaitMovingClock(runtime->stop());

    startVM();
    // The start after the swap finds the runtime busy and returns without a VM.
    QObject::connect(&controller, &BackupController::changed, runtime.get(), [&](BackupProperty property) {
        // Busy is set at the moment the start is announced, after the data was swapped. Set any
        // earlier, it could stop the restore before the swap and this case would not be reached.
        if (property == BackupProperty::status && controller.status() == "VM wird gestartet …")
            runtime->setBusy(true);
    });
    EXPECT_EQ(restore(backup), "Runtime ist beschäftigt oder gestoppt.\nDie VM bleibt gestoppt. " + hint);
    EXPECT_FALSE(runtime->running());
    runtime->setBusy(false);
}

TEST_F(FullRestore, AnyFailingFileOperationLeavesTheOldDataOrTheSnapshotAndNeverReadsAsSuccess)
{
    const std::string backup = backupRemembering({});
    for (std::size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        // A run that succeeds leaves the tag "backup", so the disk is written again before each
        // number.
        test::writeDisk(join(dataFolder, "data.raw"), "data.raw live");
        const test::FailingFiles files(failAt);
        controller.backupFiles = &files;
        const std::string failure = restore(backup);
        controller.backupFiles = &BackupFiles::host();
        EXPECT_NO_THROW(BackupStore::verify(backup, true)) << "the backup is untouched";
        // Success is accepted on one condition, that the backup's data is live. It ends the sweep
        // if nothing was failed, and goes on if the failed operation had no bearing on the result.
        if (failure == test::noFailure) {
            EXPECT_EQ(liveTag(), "backup") << files.failedAt();
            if (!files.failed()) {
                EXPECT_GT(failAt, 10U);
                break;
            }
            continue; // Only what removes the replaced data may fail unseen.
        }
        EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
        // A reported failure must leave the old disk in place. A snapshot may exist or not,
        // depending on how far the run came, but if it does it holds the old disk too.
        EXPECT_EQ(liveTag(), "live") << files.failedAt();
        const auto snapshot = RecoveryStore(dataFolder).latestRecoverySnapshot();
        if (snapshot) {
            EXPECT_EQ(tagOf(join(*snapshot, "data.raw")), "live");
            // Removed so that the next number finds no snapshot from this one.
            std::filesystem::remove_all(*snapshot);
        }
    }
}

} // namespace
} // namespace qb
