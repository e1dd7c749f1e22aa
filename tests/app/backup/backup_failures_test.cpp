// Every file operation of a backup write fails in turn: no failure may read as success (but for
// the reads of retention, which passes over what it cannot read), the backups written before must
// still verify, and nothing half-written may pass for a backup.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/backup/backup_store.h"
#include "channel/unique_fd.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/app/backup/failing_files.h"

namespace qb {
namespace {

using paths::join;
using test::FailingFiles;
using test::KillingFiles;

// Shared ground of the tests below. Two kinds of interruption are used: FailingFiles makes one
// operation fail, so the code under test can still clean up, while the KillingFiles tests end a
// child process on the spot, so nothing can.
class BackupFailures : public test::BackupFolders {
protected:
    // Runs `write` with each of its file operations failing in turn and once with none failing;
    // `check` looks at what each run left, knowing whether it failed.
    // `passesOver`, where given, tells an operation whose failure the write may pass over (it is
    // handed the failed operation and its path, before `check`), and checks what it left.
    void eachFailure(const std::function<std::string(const BackupFiles&)>& write,
                     const std::function<void(bool failed)>& check,
                     const std::function<bool(BackupFiles::Operation, const std::string&)>& passesOver = {})
    {
        // The loop has no fixed end: it stops at the first run in which nothing failed, which is
        // when failAt exceeds the number of operations. A write with 25 operations runs 26 times,
        // failing at 1 to 25 and running through at 26. Every run must therefore start from the
        // same state, and putting that state back is the job of `check`.
        for (std::size_t failAt = 1;; ++failAt) {
            const FailingFiles files(failAt);
            bool threw = false;
            try {
                write(files);
            } catch (const std::exception&) {
                threw = true;
            }
            bool passedOver = false;
            if (!threw && files.failed() && passesOver) {
                // failedAt() starts with the operation as a number, then a space, then the path.
                // From "3 /tmp/a b" stoi reads 3, and the text after the first space is "/tmp/a
                // b", so spaces within the path survive.
                const std::string& at = files.failedAt();
                passedOver =
                    passesOver(static_cast<BackupFiles::Operation>(std::stoi(at)), at.substr(at.find(' ') + 1));
            }
            // Runs after every attempt, the last one included, and before the loop may return. A
            // callback that cleans up here leaves the folders ready for the next run.
            check(threw);
            if (!files.failed()) {
                EXPECT_FALSE(threw) << "nothing failed";
                // Guards against an empty test: if the write stopped passing its work through
                // `files`, the first run would already end the loop without any failure having
                // been tried. The last failAt is one more than the number of operations, so at
                // least ten are required.
                EXPECT_GT(failAt, 10U) << "every operation of the write was counted";
                return;
            }
            EXPECT_TRUE(threw || passedOver)
                << "operation " << failAt << " (" << files.failedAt() << ") failed, and the write succeeded";
        }
    }

    // The finished backups of the destination that are not `earlier`; each must verify.
    std::vector<std::string> newBackupsVerified(const std::vector<std::string>& earlier) const
    {
        // Names with a leading dot are work in progress and are skipped. Whatever else is not in
        // `earlier` counts as a finished backup, so a half-written folder under a visible name
        // fails the verification here.
        std::vector<std::string> found;
        for (const auto& name : test::namesIn(destination)) {
            const std::string path = join(destination, name);
            if (name.starts_with(".") || std::ranges::find(earlier, path) != earlier.end())
                continue;
            EXPECT_NO_THROW(BackupStore::verify(path, true)) << name;
            found.push_back(path);
        }
        return found;
    }

    // Verifies with the file check on (the `true`), so a changed or lost file in an earlier backup
    // is noticed and not only a broken manifest.
    void expectVerified(const std::vector<std::string>& backups) const
    {
        for (const auto& backup : backups)
            EXPECT_NO_THROW(BackupStore::verify(backup, true)) << backup;
    }

    // The destination as it is now, put back by restoreDestination (a copy, which is quicker than
    // writing the backups again).
    void keepDestination() const
    {
        // Without an option to overwrite, this copy throws on files that already exist in "kept".
        // A test that calls it more than once has to remove "kept" in between.
        std::filesystem::copy(destination, root_ / "kept", std::filesystem::copy_options::recursive);
    }
    void restoreDestination() const
    {
        // The destination goes first: the copy would throw on files still there, and folders that
        // the last run added would remain.
        std::filesystem::remove_all(destination);
        std::filesystem::copy(root_ / "kept", destination, std::filesystem::copy_options::recursive);
    }

    // Unlike newBackupsVerified this takes hidden folders too, so the staging folder of a failed
    // run does not leak into the next one. Removing the finished folder matters as well: every run
    // uses the same date, and a name already taken would make the next run take another path.
    void clearNewFolders(const std::vector<std::string>& earlier) const
    {
        for (const auto& name : test::namesIn(destination)) {
            const std::string path = join(destination, name);
            if (std::ranges::find(earlier, path) == earlier.end())
                std::filesystem::remove_all(path);
        }
    }
};

TEST_F(BackupFailures, AnIndividualBackupIsWholeOrFailsAndTheEarlierOneStays)
{
    const std::map<std::string, std::string> content = {{"volumes/data/volume-name.txt", "data"},
                                                        {"volumes/data/data.tar", std::string(300'000, 'v')}};
    // Date{1} here and Date{2} in the runs give the folders different names,
    // "data-2001-01-01T00-00-01.000Z" and the same with 02 seconds, so the new backup never
    // competes with the earlier one for a name.
    const std::vector<std::string> earlier = {
        BackupStore::finalizeBackup(stage(content), destination, individualManifest("k"), "data", Date{1})};
    eachFailure(
        [&](const BackupFiles& files) {
            // Staging happens anew in each run, because finalizing moves the folder away when it
            // succeeds and leaves it behind when it fails. stage() writes without `files`, so its
            // own operations are neither counted nor made to fail.
            return BackupStore::finalizeBackup(stage(content), destination, individualManifest("k"), "data", Date{2},
                                               files);
        },
        [&](bool failed) {
            expectVerified(earlier);
            const auto written = newBackupsVerified(earlier);
            // A failed run may still leave one new backup, as long as it is whole: the failure can
            // come after the folder has its final name. Only a run that reports success must have
            // left exactly one.
            EXPECT_LE(written.size(), 1U);
            if (!failed)
                EXPECT_EQ(written.size(), 1U);
            clearNewFolders(earlier);
        });
}

TEST_F(BackupFailures, AFullBackupByCopyIsWholeOrFails)
{
    writeRuntime("one");
    // The earlier backup is written without the `files` argument, so it is complete before the
    // first failure is injected.
    const std::vector<std::string> earlier = {BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1})};
    eachFailure(
        [&](const BackupFiles& files) {
            return BackupStore::copyRuntimeData(destination, true, {}, {}, Date{2}, files);
        },
        [&](bool failed) {
            expectVerified(earlier);
            const auto written = newBackupsVerified(earlier);
            // After a failed run this compares the count with itself, so it binds only a
            // successful run to exactly one backup. The next line sets the upper limit for both.
            EXPECT_EQ(written.size(), failed ? written.size() : 1U);
            EXPECT_LE(written.size(), 1U);
            clearNewFolders(earlier);
        });
}

TEST_F(BackupFailures, ASnapshotTurnedIntoABackupIsWholeOrFails)
{
    writeRuntime("one");
    // A plain copy takes the place of a clone, so the test does not depend on a file system that
    // can clone. The lambda receives only the two paths, so what it does itself is outside the
    // counting of `files`.
    const auto cloneByCopy = [](const std::string& from, const std::string& to) { files::copyFile(from, to); };
    const std::vector<std::string> earlier = {BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1})};
    eachFailure(
        [&](const BackupFiles& files) {
            const auto snapshot = BackupStore::makeSnapshot(destination, cloneByCopy, files);
            // eachFailure recognizes a failed run only by an exception, so a missing snapshot is
            // turned into one. It also keeps the lines below from dereferencing an empty result.
            if (!snapshot)
                throw std::runtime_error("no snapshot");
            const auto finished = BackupStore::saveSnapshot(*snapshot, destination, true, {}, {}, Date{2}, files);
            // Removing the snapshot is part of the run, so its operations fail in turn too. At
            // that point the backup is already finished, which is one reason why `check` accepts a
            // whole new backup without asking whether the run failed.
            BackupStore::removeSnapshot(*snapshot, files);
            return finished;
        },
        [&](bool) {
            expectVerified(earlier);
            EXPECT_LE(newBackupsVerified(earlier).size(), 1U);
            clearNewFolders(earlier);
        });
}

TEST_F(BackupFailures, AFullBackupKilledAtAnyStepLeavesNothingThatPassesForABackup)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // The two conditions are nested because a preprocessor without __has_feature could not parse
    // the call if both stood in one condition.
    GTEST_SKIP() << "ThreadSanitizer cannot follow a fork";
#endif
#endif
    writeRuntime("one");
    const std::vector<std::string> earlier = {BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1})};
    // Works like eachFailure, with a process that dies instead of an operation that fails. SIGKILL
    // runs no destructor and no catch block, so whatever the code has on disk at that moment is
    // what the checks find.
    for (std::size_t killAt = 1;; ++killAt) {
        // The child works on a copy of the parent's memory but on the same folders. The parent
        // keeps its own `earlier` and judges only by what is on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                // The child leaves by _exit on both ways out, with 1 after an exception and 0
                // after success. Returning would let it go on with the checks, the fixture's
                // destructors and the remaining tests alongside the parent.
                BackupStore::copyRuntimeData(destination, true, {}, {}, Date{2}, KillingFiles(killAt));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        // Waiting comes before any look at the destination, since the child could otherwise still
        // be writing while the checks read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        expectVerified(earlier);
        const auto written = newBackupsVerified(earlier);
        EXPECT_LE(written.size(), 1U);
        std::vector<std::string> listed;
        // Listing and verifying must agree: with one earlier backup, the list has one entry while
        // the new one is unfinished and two once it is whole. A leftover that is listed but hidden
        // from newBackupsVerified would break the equation.
        for (const auto& entry : BackupStore::entries(destination))
            listed.push_back(entry.url);
        EXPECT_EQ(listed.size(), earlier.size() + written.size()) << "what is listed verifies";
        // Only SIGKILL counts as the intended death. A child that crashes by another signal or
        // exits with 1 falls into the branch below, fails its exit check and ends the loop instead
        // of repeating forever.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        clearNewFolders(earlier);
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(written.size(), 1U);
            EXPECT_GT(killAt, 10U);
            return;
        }
    }
}

TEST_F(BackupFailures, TheCloneAndTheResourceBackupKilledAtAnyStepLeaveEveryListedBackupWhole)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a fork";
#endif
#endif
    writeRuntime("one");
    const auto cloneByCopy = [](const std::string& from, const std::string& to) { files::copyFile(from, to); };
    // Each entry is a whole sequence that ends with retention, so the kill also hits the stretch
    // in which the new backup is finished and an earlier one is being deleted. The functions run
    // only in the forked child.
    const struct {
        const char* what;
        std::function<void(const BackupFiles&)> write;
    } runs[] = {
        {"the clone saved and removed",
         [&](const BackupFiles& files) {
             const auto snapshot = BackupStore::makeSnapshot(destination, cloneByCopy, files);
             // Leaves the child at once with a code of its own, 2, apart from the 1 for an
             // exception. The parent accepts only 0 from a child that was not killed.
             if (!snapshot)
                 ::_exit(2);
             const std::string written =
                 BackupStore::saveSnapshot(*snapshot, destination, true, {}, {}, Date{2}, files);
             BackupStore::removeSnapshot(*snapshot, files);
             // `written` is passed so that retention knows the new backup. With a count of 1 it
             // alone fills the quota, which makes the earlier full backup the one to delete.
             BackupStore::pruneBackups(destination, std::nullopt, 1, written, files);
         }},
        {"a resource backup finalized and pruned",
         [&](const BackupFiles& files) {
             // The staging folder is written outside `files`, so no kill falls into its
             // preparation. The first possible death is in finalizeBackup.
             const std::string staging = stage({{"images/a-1.tar", std::string(200'000, 'i')},
                                                {"networks/networks.json", "[]"},
                                                {"volumes/data.tar", std::string(100'000, 'v')}},
                                               ".backup-new");
             const std::string written =
                 BackupStore::finalizeBackup(staging, destination, {.kind = "resources"}, std::nullopt, Date{3}, files);
             BackupStore::pruneBackups(destination, "resources", 1, written, files);
         }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // The first sequence's backups must not count in the second, so each sequence starts with
        // an empty destination folder.
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        // One full backup and one of the kind "resources", so that either sequence finds one
        // earlier backup of its own kind to prune and one of the other kind beside it.
        const std::vector<std::string> earlier = {BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1}),
                                                  BackupStore::finalizeBackup(stage({{"images.tar", "i"}}), destination,
                                                                              {.kind = "resources"}, std::nullopt,
                                                                              Date{1})};
        // clearNewFolders would not do here: these runs may delete an earlier backup, which only a
        // kept copy can bring back.
        keepDestination();
        for (std::size_t killAt = 1;; ++killAt) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    run.write(KillingFiles(killAt));
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const auto listed = BackupStore::entries(destination);
            // Only listed backups are verified. Folders that a kill left half-written or
            // half-deleted may exist, provided that entries() does not show them.
            for (const auto& entry : listed)
                EXPECT_NO_THROW(BackupStore::verify(entry.url, true)) << killAt << " " << entry.url;
            for (const auto& backup : earlier) {
                // An earlier backup is gone only by retention, once the new one is whole.
                if (!files::exists(backup))
                    EXPECT_GE(listed.size(), 2U) << killAt;
            }
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            restoreDestination();
            if (!killed) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << killAt;
                EXPECT_GT(killAt, 10U);
                break;
            }
        }
        // Frees the name for the keepDestination of the next sequence, whose copy would throw on
        // the files still there.
        std::filesystem::remove_all(root_ / "kept");
    }
}

TEST_F(BackupFailures, VerifyingNeverPassesWhenAnOperationFailsOrTheFolderIsDamaged)
{
    const std::map<std::string, std::string> content = {{"containers/web/container.json", "{}"},
                                                        {"containers/web/image.tar", "image"}};
    // Finalizing moves the staging folder away, so the second backup can be staged under the same
    // name from the same content.
    const std::string good =
        BackupStore::finalizeBackup(stage(content), destination, individualManifest(), "web", Date{1});
    const std::string damaged =
        BackupStore::finalizeBackup(stage(content), destination, individualManifest(), "web", Date{2});
    // One letter changes case and the length stays at five bytes, so the size does not give the
    // damage away. Only the checksum does.
    files::writeAtomically(join(damaged, "containers/web/image.tar"), "imagE");
    // Verifying writes nothing, so `check` has nothing to look at. The manifest's id is returned
    // only to fit the signature that eachFailure expects.
    eachFailure([&](const BackupFiles& files) { return BackupStore::verify(good, true, files).id.text(); },
                [](bool) {});
    // Either the injected failure or the wrong checksum must surface. For a failAt beyond the last
    // operation nothing is injected, and the damage alone has to make the call throw.
    for (std::size_t failAt = 1; failAt < 40; ++failAt)
        EXPECT_ANY_THROW(BackupStore::verify(damaged, true, FailingFiles(failAt))) << failAt;
}

TEST_F(BackupFailures, RetentionThatFailsHalfwayNeverDeletesWhatItMustKeep)
{
    std::vector<std::string> backups;
    // Five backups dated 1000 to 5000 seconds, in ascending order, so backups[4] is the newest.
    for (int day = 1; day <= 5; ++day)
        backups.push_back(BackupStore::finalizeBackup(stage({{"images.tar", "i"}}), destination, {.kind = "resources"},
                                                      std::nullopt, Date{day * 1000.0}));
    keepDestination();
    eachFailure(
        [&](const BackupFiles& files) {
            // With a count of 2 and backups[2] as the one just written, the places go to
            // backups[2] and backups[4]. The middle one is chosen on purpose of the check: it
            // would lose its place if only the dates decided.
            BackupStore::pruneBackups(destination, "resources", 2, backups[2], files);
            return std::string();
        },
        [&](bool) {
            EXPECT_TRUE(files::exists(backups[2])) << "the backup just written";
            EXPECT_TRUE(files::exists(backups[4])) << "the newest other";
            // A deletion that stops halfway leaves an incomplete folder. It must no longer be
            // listed by then, or this verification fails.
            for (const auto& entry : BackupStore::entries(destination))
                EXPECT_NO_THROW(BackupStore::verify(entry.url, true)) << "what is listed is whole";
            restoreDestination();
        },
        [&](BackupFiles::Operation operation, const std::string& path) {
            // A backup that could not be read holds the pass back: nothing was deleted.
            EXPECT_TRUE(operation == BackupFiles::Operation::status || operation == BackupFiles::Operation::read)
                << path;
            // Runs before `check` restores the destination, so the count shows what the pass
            // itself left: all five.
            EXPECT_EQ(BackupStore::entries(destination).size(), backups.size()) << path;
            return true;
        });
}

TEST_F(BackupFailures, RetentionOfAnIndividualSeriesThatFailsHalfwayNeverDeletesWhatItMustKeep)
{
    std::vector<std::string> backups;
    // Later than the creation of the legacy folder below, which counts by that date.
    const Date soon = Date::fromWallTime(std::chrono::system_clock::now()).plusSeconds(3600);
    for (int day = 1; day <= 4; ++day) {
        backups.push_back(
            BackupStore::finalizeBackup(stage({{"volumes/d/volume-name.txt", "d"}, {"volumes/d/d.tar", "d"}}),
                                        destination, individualManifest("key"), "d", soon.plusSeconds(day * 1000.0)));
    }
    // A folder without a manifest that carries the key "key" in its name. It is a candidate for
    // deletion, and the checks below do not ask whether it stays.
    write(join(destination, "automatic-key-old/container.json"), "{}");
    write(join(destination, "automatic-key-old/c.tar"), "c");
    write(join(destination, "other/container.json"), "{}");
    write(join(destination, "other/c.tar"), "c");
    // This mark names another plan, so the folder must outlast every run although it lies in the
    // same destination.
    write(join(destination, "other/.backup-plan"), "another");
    keepDestination();
    eachFailure(
        [&](const BackupFiles& files) {
            // backups[0] is the oldest of the four, so it survives only because it is named as the
            // one just written. backups[3] takes the second place.
            BackupStore::pruneIndividualBackups(destination, "key", 2, backups[0], files);
            return std::string();
        },
        [&](bool) {
            EXPECT_TRUE(files::exists(backups[0])) << "the backup just written";
            EXPECT_TRUE(files::exists(backups[3])) << "the newest other";
            EXPECT_TRUE(files::exists(join(destination, "other"))) << "another plan's";
            expectVerified({backups[0], backups[3]});
            restoreDestination();
        },
        [&](BackupFiles::Operation operation, const std::string& path) {
            // What cannot be read in a child is passed over; the pass itself fails only where it
            // lists the destination or deletes.
            return operation != BackupFiles::Operation::move && operation != BackupFiles::Operation::remove &&
                   path != destination;
        });
}

// A destination that runs out of space, on the small file system that full_disk.sh mounts.
using FullDisk = BackupFailures;

TEST_F(FullDisk, ABackupThatDoesNotFitFailsAndTheEarlierOneStays)
{
    const char* small = std::getenv("QB_FULL_DISK_FOLDER");
    if (small == nullptr)
        GTEST_SKIP() << "needs a small file system of its own (full_disk.sh)";
    const std::string full = join(small, "backups");
    files::createFolders(full, 0700);
    writeRuntime("small");
    // This one fits, because the runtime's disk is still sparse. It must survive the failed
    // attempt that follows.
    const std::string earlier = BackupStore::copyRuntimeData(full, false, {}, {}, Date{1});

    {
        // Opened without O_CREAT, since writeRuntime has already made the file. The block closes
        // the descriptor before the backup reads the disk.
        const UniqueFd fd(::open(join(dataFolder, "data.raw").c_str(), O_WRONLY | O_CLOEXEC));
        std::mt19937 random(42); // data that no file system compresses away
        std::string block(1 << 20, '\0');
        // Twelve blocks of 1 MiB, each at its own offset (block 3 at 3 << 20 = 3145728), fill the
        // holes with real data. The bytes are drawn anew for each block, so no two blocks can
        // share storage.
        for (int mebibyte = 0; mebibyte < 12; ++mebibyte) {
            for (auto& byte : block)
                byte = static_cast<char>(random());
            ASSERT_EQ(::pwrite(fd.get(), block.data(), block.size(), static_cast<off_t>(mebibyte) << 20),
                      static_cast<ssize_t>(block.size()));
        }
    }
    try {
        BackupStore::copyRuntimeData(full, true, {}, {}, Date{2});
        ADD_FAILURE() << "12 MiB of data fit on 8 MiB";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device) << error.what();
    }
    EXPECT_NO_THROW(BackupStore::verify(earlier, true));
    // Cutting full.size() + 1 characters removes the folder and its slash, leaving the bare name.
    // The list must hold that name alone.
    EXPECT_EQ(test::namesIn(full), std::vector<std::string>{earlier.substr(full.size() + 1)})
        << "nothing half-written stays, not even hidden";
}

TEST_F(FullDisk, ARestoreThatDoesNotFitFailsAndTheLiveDataStays)
{
    const char* small = std::getenv("QB_FULL_DISK_FOLDER");
    if (small == nullptr)
        GTEST_SKIP() << "needs a small file system of its own (full_disk.sh)";
    writeRuntime("backup");
    {
        // The same 12 MiB of data as above, but in the ordinary data folder, so that the backup
        // itself succeeds and only the restore runs out of space.
        const UniqueFd fd(::open(join(dataFolder, "data.raw").c_str(), O_WRONLY | O_CLOEXEC));
        std::mt19937 random(7);
        std::string block(1 << 20, '\0');
        for (int mebibyte = 0; mebibyte < 12; ++mebibyte) {
            for (auto& byte : block)
                byte = static_cast<char>(random());
            ASSERT_EQ(::pwrite(fd.get(), block.data(), block.size(), static_cast<off_t>(mebibyte) << 20),
                      static_cast<ssize_t>(block.size()));
        }
    }
    // Has to come before QUILLBARROW_HOME changes: the call takes no source folder and would
    // otherwise back up the small one.
    const std::string backup = BackupStore::copyRuntimeData(destination, false, {}, {}, Date{1});

    // The live data folder on the small file system, with far less data than the backup.
    const std::string live = join(small, "restored");
    files::createFolders(live, 0700);
    // restore() is given only the backup, so the environment decides which data folder it
    // replaces.
    environment_.set("QUILLBARROW_HOME", live);
    test::writeImage(join(live, "image"), "live");
    test::writeDisk(join(live, "data.raw"), "data.raw live");
    try {
        BackupStore::restore(backup);
        ADD_FAILURE() << "12 MiB of data fit on 8 MiB";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device) << error.what();
    }
    // The tags tell whose data is there: "live" was written above, while the backup carries
    // "backup". Both items are checked, so a restore that swapped only one of them is noticed.
    EXPECT_EQ(test::tagOf(join(live, "data.raw")), "live");
    EXPECT_EQ(test::tagOf(join(live, "image/vmlinuz")), "live");
    // Copies that the failed restore had begun would show up here under another name. The lock
    // file may stay.
    for (const auto& name : test::namesIn(live))
        EXPECT_TRUE(name == "image" || name == "data.raw" || name == "runtime.lock") << "left behind: " << name;
    EXPECT_NO_THROW(BackupStore::verify(backup, true));
}

} // namespace
} // namespace qb
