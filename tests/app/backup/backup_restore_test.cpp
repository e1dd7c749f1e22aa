// Restoring a full backup into the data folder: the live data is the old or the new, never a mix
// that reads as a success, whatever file operation fails and wherever the process is killed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/backup/backup_store.h"
#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_lock.h"
#include "shared/failure.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/app/backup/failing_files.h"

namespace qb {
namespace {

using paths::join;

const std::string mixed = "mixed";

class BackupRestore : public test::BackupFolders {
protected:
    // A full backup of the runtime tagged "new", and the live runtime tagged "old".
    std::string newBackupOverOldRuntime()
    {
        // The backup is taken while the folder is tagged "new", and only then is the live runtime
        // written again as "old". The differing tags let a test tell from the files alone which
        // side it sees.
        writeRuntime("new");
        const std::string backup = BackupStore::copyRuntimeData(destination, false, {"c1"}, {}, Date{1});
        std::filesystem::remove_all(join(dataFolder, "image"));
        writeRuntime("old");
        return backup;
    }

    // The tag that every runtime file carries, "" when all are missing, else "mixed".
    std::string liveState() const { return stateIn(dataFolder, ""); }

    // Collects the four files' tags in a set, so one element means they agree. With a new image
    // and an old data.raw the set is {"new", "old"} and the answer is "mixed"; a single missing
    // file beside three old ones gives {"", "old"}, also mixed.
    static std::string stateIn(const std::string& folder, const std::string& prefix)
    {
        std::set<std::string> tags;
        for (const char* file : {"image/vmlinuz", "image/initramfs", "image/system.raw"})
            tags.insert(test::tagOf(join(folder, prefix + file)));
        tags.insert(test::tagOf(join(folder, prefix + "data.raw")));
        return tags.size() == 1 ? *tags.begin() : mixed;
    }

    // The data folder's entries that a restore may leave: its staging folders.
    std::vector<std::string> stagingFolders() const
    {
        std::vector<std::string> found;
        for (const auto& name : test::namesIn(dataFolder)) {
            if (name.starts_with("backup-restore-"))
                found.push_back(join(dataFolder, name));
        }
        return found;
    }
};

TEST_F(BackupRestore, SwapsTheBackupInAndLeavesNothingBehind)
{
    const std::string backup = newBackupOverOldRuntime();
    const BackupManifest restored = BackupStore::restore(backup);
    EXPECT_EQ(restored, BackupStore::verify(backup, false));
    EXPECT_EQ(restored.containers, std::vector<std::string>{"c1"});
    EXPECT_EQ(liveState(), "new");
    // Compares allocated blocks because the length of a file is the same with or without holes.
    EXPECT_EQ(test::blocksOf(join(dataFolder, "data.raw")), test::blocksOf(join(backup, "data.raw")))
        << "the disk keeps its holes";
    EXPECT_TRUE(stagingFolders().empty());
    EXPECT_NO_THROW(BackupStore::verify(backup, true)) << "the backup itself is untouched";
}

TEST_F(BackupRestore, MovesInWhatTheDataFolderLacks)
{
    // There is nothing to move aside for the missing item, which must not fail the swap.
    for (const char* lacking : {"image", "data.raw"}) {
        const std::string backup = newBackupOverOldRuntime();
        std::filesystem::remove_all(join(dataFolder, lacking));
        BackupStore::restore(backup);
        EXPECT_EQ(liveState(), "new") << lacking;
        EXPECT_TRUE(stagingFolders().empty()) << lacking;
        // Both rounds create a backup with the same Date{1}; the first must be gone before the
        // second.
        std::filesystem::remove_all(backup);
    }
}

TEST_F(BackupRestore, RefusesWhatItCannotRestoreBeforeTouchingTheDataFolder)
{
    const std::string backup = newBackupOverOldRuntime();
    const std::string resources = BackupStore::finalizeBackup(stage({{"images.tar", "i"}}), destination,
                                                              {.kind = "resources"}, std::nullopt, Date{2});
    const std::string individual =
        BackupStore::finalizeBackup(stage({{"volumes/d/volume-name.txt", "d"}, {"volumes/d/d.tar", "d"}}), destination,
                                    individualManifest(), "d", Date{3});
    const std::string volumes =
        BackupStore::finalizeBackup(stage({{"d.tar", "d"}}), destination, {.kind = "volumes"}, std::nullopt, Date{4});
    // The listing is compared again after five refused restores, so a leftover of any of them
    // shows.
    const auto before = test::namesIn(dataFolder);
    const std::string refusal =
        "Diese Sicherung enthält Volume-Archive. Bitte die TAR-Dateien über Volume importieren öffnen.";
    for (const auto& other : {resources, individual, volumes}) {
        try {
            BackupStore::restore(other);
            ADD_FAILURE() << other << " was restored";
        } catch (const AppFailure& failure) {
            EXPECT_EQ(failure.message(), refusal);
        }
    }

    // Altered after it was written, or listing a file that is no runtime item (which the
    // verification allows, but the copy lacks).
    const std::string altered = join(backup, "data.raw");
    // Copied before data.raw is altered below, which leaves the two backups one fault each.
    std::filesystem::copy(backup, root_ / "listing-more.quillbarrowbackup", std::filesystem::copy_options::recursive);
    const std::string listingMore = root_ / "listing-more.quillbarrowbackup";
    auto manifest = BackupStore::verify(listingMore, false);
    write(join(listingMore, "notes.txt"), "n");
    manifest.hashes["notes.txt"] = hashOf("n");
    files::writeAtomically(join(listingMore, "backup.json"), json::write(manifest.toJson()));
    // Proves that the manifest with its extra file is consistent, so the later failure can only
    // come from the copying.
    ASSERT_NO_THROW(BackupStore::verify(listingMore, true));
    test::writeDisk(altered, "newer");
    for (const auto& damaged : {backup, listingMore}) {
        EXPECT_ANY_THROW(BackupStore::restore(damaged)) << damaged;
        EXPECT_EQ(liveState(), "old");
    }
    EXPECT_EQ(test::namesIn(dataFolder), before) << "not even a staging folder stays";

    // Held until the end of the test. The restore has to name the lock although this backup cannot
    // be restored either, so the lock is tried before the copy is compared.
    const RuntimeLock held = RuntimeLock::take(dataFolder);
    try {
        BackupStore::restore(listingMore);
        ADD_FAILURE() << "restored while the VM held the lock";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.");
    }
}

TEST_F(BackupRestore, AnyFailingFileOperationLeavesTheOldDataOrReportsTheNew)
{
    const std::string backup = newBackupOverOldRuntime();
    // Round n lets the n-th file operation fail. The loop ends in the first round whose number
    // exceeds the operations of a whole restore, when nothing fails and the new data must be in
    // place.
    for (std::size_t failAt = 1;; ++failAt) {
        const test::FailingFiles files(failAt);
        bool threw = false;
        try {
            BackupStore::restoreRuntimeData(backup, files);
        } catch (const std::exception&) {
            threw = true;
        }
        if (!files.failed()) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(liveState(), "new");
            // Guards the loop itself: a restore that went around the given files would end it in
            // round 1 with nothing tested.
            EXPECT_GT(failAt, 20U) << "every operation of the restore was counted";
            EXPECT_TRUE(stagingFolders().empty());
            return;
        }
        const std::string where = std::to_string(failAt) + ": " + files.failedAt();
        // An exception promises the old data and a return the new. A clean-up that fails after the
        // swap therefore must not be reported as a failed restore.
        EXPECT_EQ(liveState(), threw ? "old" : "new") << where;
        if (threw) {
            EXPECT_TRUE(stagingFolders().empty()) << where << ": a rollback that succeeded cleans up";
        }
        for (const auto& staging : stagingFolders())
            std::filesystem::remove_all(staging); // A success whose clean-up failed.
        // Puts the live side back to "old" for the next round; the backup is only read and serves
        // all of them.
        std::filesystem::remove_all(join(dataFolder, "image"));
        writeRuntime("old");
    }
}

// Fails the move of the new "data.raw" into place and, in the rollback, the move back of the
// previous "image".
class TwoFailingMoves final : public BackupFiles {
public:
    explicit TwoFailingMoves(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

protected:
    // Called before the operation, and an exception here takes its place. For a move, path is the
    // destination, which is how moving in and moving back can be told from moving aside.
    void willRun(Operation operation, const std::string& path) const override
    {
        if (operation != Operation::move)
            return;
        // Fails once only, because the rollback moves the old data.raw to the same path and has to
        // succeed.
        if (path == join(dataFolder_, "data.raw") && !failedOnce_) {
            failedOnce_ = true;
            throw std::system_error(EIO, std::generic_category(), "moving in");
        }
        // The new image passes this path before data.raw fails; only the move back comes after it.
        if (path == join(dataFolder_, "image") && failedOnce_)
            throw std::system_error(EACCES, std::generic_category(), "moving back");
    }

private:
    std::string dataFolder_;
    mutable bool failedOnce_ = false;
};

TEST_F(BackupRestore, ARollbackTriesEveryItemAndReportsEveryFailureAndKeepsWhatItCouldNotMoveBack)
{
    const std::string backup = newBackupOverOldRuntime();
    try {
        BackupStore::restoreRuntimeData(backup, TwoFailingMoves(dataFolder));
        ADD_FAILURE() << "a failed swap read as success";
    } catch (const AppFailure& failure) {
        const std::string movingIn = std::generic_category().message(EIO);
        const std::string movingBack = std::generic_category().message(EACCES);
        EXPECT_EQ(failure.message(), movingIn + "\n" + movingBack) << "the swap's failure, then the rollback's";
    }
    EXPECT_EQ(test::tagOf(join(dataFolder, "data.raw")), "old") << "moved back although the image failed";
    EXPECT_FALSE(files::exists(join(dataFolder, "image")));
    const auto staging = stagingFolders();
    // The old image was moved aside, not copied, so deleting the staging folder would lose it.
    ASSERT_EQ(staging.size(), 1U) << "it holds the old image";
    EXPECT_EQ(test::tagOf(join(staging.front(), "previous-image/vmlinuz")), "old");
}

TEST_F(BackupRestore, KilledAtAnyStepTheOldDataIsInPlaceOrCanBeRecovered)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a fork";
#endif
#endif
    const std::string backup = newBackupOverOldRuntime();
    for (std::size_t killAt = 1;; ++killAt) {
        // As the controller does before it restores: a recovery snapshot of the current data.
        const RecoveryStore recovery(dataFolder);
        recovery.createRecoverySnapshot({}, RecoveryKind::backupRestore);
        // A child is killed in place of the test. SIGKILL runs no destructor and no rollback, so
        // the folder stays exactly as the last finished step left it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must leave through _exit: returning would run the rest of the test a
            // second time, and exit() the handlers inherited from the parent. Code 1 marks an
            // exception.
            try {
                BackupStore::restore(backup, test::KillingFiles(killAt));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Any other ending, a crash included, goes into the branch below and fails there unless
        // the exit code is 0.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const std::string state = liveState();
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(state, "new");
            EXPECT_GT(killAt, 20U);
            return;
        }
        // An empty state means all four files are out of place, for instance with both items moved
        // aside and none moved in.
        if (state == mixed || state.empty()) {
            // Half swapped: every old item is in place or aside in the staging folder, and the
            // recovery snapshot brings the old state back.
            const auto staging = stagingFolders();
            ASSERT_EQ(staging.size(), 1U) << killAt;
            for (const std::string item : {"image/vmlinuz", "data.raw"}) {
                const bool inPlace = test::tagOf(join(dataFolder, item)) == "old";
                const bool aside = test::tagOf(join(staging.front(), "previous-" + item)) == "old";
                EXPECT_TRUE(inPlace || aside) << killAt << " " << item;
            }
            recovery.restoreLatestRecoverySnapshot(RecoveryKind::backupRestore);
            EXPECT_EQ(liveState(), "old") << killAt;
        } else {
            EXPECT_TRUE(state == "old" || state == "new") << killAt << ": " << state;
        }
        // The killed child could not remove its staging folder, and the next round must find no
        // more than its own.
        for (const auto& staging : stagingFolders())
            std::filesystem::remove_all(staging);
        std::filesystem::remove_all(join(dataFolder, "image"));
        std::filesystem::remove_all(join(dataFolder, "engine-recovery"));
        writeRuntime("old");
    }
}

} // namespace
} // namespace qb
