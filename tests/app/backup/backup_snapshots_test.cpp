/*
 * Runs BackupStore's way from a runtime's disks to a full backup. `createSnapshot` clones the
 * disks into a hidden folder, `saveSnapshot` makes a finished backup of it, and `removeSnapshot`
 * clears what is left, in that order. The clone operation can be passed in, so a plain copy or a
 * chosen error replaces the file system's own clone and the tests don't depend on the disk they
 * run on. The disks carry a tag that tells which state of the runtime a backup holds.
 * `copyRuntimeData` is the direct copy for places where no snapshot can be made.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/backup/backup_store.h"
#include "app/runtime/runtime_lock.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using paths::join;
using test::describedFailureOf;
using test::namesIn;

const RuntimeSettings settings{.cpus = 2, .memoryGiB = 4};

// A clone that copies: the clone path on a file system without clones.
void copyAsClone(const std::string& from, const std::string& to)
{
    files::copyFile(from, to);
}

// The error has the generic category, as a failed system call's errno would, so the store can tell
// "cannot clone here" from a real failure by its code. The target path becomes part of the
// message.
BackupStore::CloneOperation failingWith(int error)
{
    return [error](const std::string&, const std::string& to) {
        throw std::system_error(error, std::generic_category(), to);
    };
}

// Finds out by cloning a one-byte file in the folder itself, since support depends on the file
// system there. The probe files are removed on both ways out, because the caller then expects an
// empty destination.
bool canClone(const std::string& folder)
{
    const std::string probe = join(folder, ".probe");
    files::writeAtomically(probe, "x");
    try {
        files::cloneFile(probe, probe + "-clone");
    } catch (const std::system_error&) {
        std::filesystem::remove(probe);
        return false;
    }
    std::filesystem::remove(probe);
    std::filesystem::remove(probe + "-clone");
    return true;
}

// Every test starts with disks tagged "one". A test that writes "two" later can tell a snapshot's
// content from the current disks.
class RuntimeSnapshots : public test::BackupFolders {
protected:
    RuntimeSnapshots() { writeRuntime("one"); }

    // What a finished full backup holds, verified with its files.
    void expectFullBackup(const std::string& folder, const std::string& tag) const
    {
        const auto manifest = BackupStore::verify(folder, true);
        // A full backup has no kind, unlike the backups of shared resources or volumes.
        EXPECT_FALSE(manifest.kind);
        EXPECT_EQ(manifest.containers, std::vector<std::string>{"abc"});
        EXPECT_EQ(manifest.settings, settings);
        EXPECT_TRUE(manifest.automatic);
        EXPECT_EQ(test::tagOf(join(folder, "image/system.raw")), tag);
        EXPECT_EQ(test::tagOf(join(folder, "data.raw")), tag);
        // Compares occupied blocks, not lengths: a copy that wrote out the holes of a sparse disk
        // would have the same size and still fail here.
        EXPECT_LE(test::blocksOf(join(folder, "data.raw")), test::blocksOf(join(dataFolder, "data.raw")))
            << "the copy occupies no more than the disk";
    }

    std::vector<std::string> hiddenIn(const std::string& folder) const
    {
        std::vector<std::string> hidden;
        for (const auto& name : namesIn(folder)) {
            if (name.starts_with("."))
                hidden.push_back(name);
        }
        return hidden;
    }
};

TEST_F(RuntimeSnapshots, TheRealCloneGivesASnapshotWhereTheFileSystemClonesAndNothingElsewhere)
{
    const auto snapshot = BackupStore::createSnapshot(destination);
    // The probe runs after the snapshot was tried, so the answer of the store is checked against
    // the same folder. Without clones the result is empty, not an error, and the direct copy has
    // to give an equal backup.
    if (!canClone(destination)) {
        EXPECT_FALSE(snapshot);
        EXPECT_EQ(namesIn(destination), std::vector<std::string>{});
        EXPECT_EQ(hiddenIn(dataFolder), std::vector<std::string>{});
        expectFullBackup(BackupStore::copyRuntimeData(destination, true, {"abc"}, settings, Date{10}), "one");
        return;
    }
    ASSERT_TRUE(snapshot);
    // The 18 characters are the slash and the 17 of ".backup-snapshot-". What follows is a UUID
    // that differs each time.
    EXPECT_EQ(snapshot->directory.substr(0, destination.size() + 18), join(destination, ".backup-snapshot-"));
    const std::string finished = BackupStore::saveSnapshot(*snapshot, destination, true, {"abc"}, settings, Date{10});
    BackupStore::removeSnapshot(*snapshot);
    expectFullBackup(finished, "one");
}

TEST_F(RuntimeSnapshots, OnTheDataFoldersDeviceTheSnapshotBecomesTheBackupInPlace)
{
    const auto snapshot = BackupStore::createSnapshot(destination, copyAsClone);
    ASSERT_TRUE(snapshot);
    const std::string name = snapshot->directory.substr(destination.size() + 1);
    EXPECT_TRUE(name.starts_with(".backup-snapshot-") && Uuid::parse(name.substr(17))) << name;
    // Parsing accepts more spellings than `text` writes, so only the round trip proves the name is
    // in the canonical one.
    EXPECT_EQ(Uuid::parse(name.substr(17))->text(), name.substr(17)) << "upper case";
    struct stat info{};
    ASSERT_EQ(::stat(snapshot->directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700U);

    // Changes the disks between snapshot and save. The backup must still hold "one", or it was
    // read from the live disks.
    writeRuntime("two"); // the VM runs again and changes its disk
    const std::string finished = BackupStore::saveSnapshot(*snapshot, destination, true, {"abc"}, settings, Date{10});
    // On the same device the folder itself becomes the backup and is gone from its old place.
    // Removing the snapshot afterwards must therefore accept a missing folder, so callers can do
    // it in both cases.
    EXPECT_FALSE(files::exists(snapshot->directory));
    EXPECT_NO_THROW(BackupStore::removeSnapshot(*snapshot));
    expectFullBackup(finished, "one");
    // Dates count seconds from the start of 2001 in UTC, so `Date{10}` gives 00-00-10.000Z in the
    // name.
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{"2001-01-01T00-00-10.000Z.quillbarrowbackup"});
}

TEST_F(RuntimeSnapshots, OnAnotherDeviceTheSnapshotLiesInTheDataFolderAndIsCopiedOver)
{
    std::string other = "/dev/shm/quillbarrow-backup-XXXXXX";
    // `mkdtemp` replaces the X characters in the string's own buffer, so `other` holds the real
    // path afterwards. The folder test comes first so that nothing is created when /dev/shm is
    // missing.
    if (!files::isFolder("/dev/shm") || ::mkdtemp(other.data()) == nullptr)
        GTEST_SKIP() << "no second file system to write to";
    struct stat shm{};
    struct stat data{};
    ::stat(other.c_str(), &shm);
    ::stat(dataFolder.c_str(), &data);
    if (shm.st_dev == data.st_dev) {
        // The skip returns from the test, so the folder has to go before it.
        std::filesystem::remove_all(other);
        GTEST_SKIP() << "/dev/shm lies on the data folder's file system";
    }
    const auto snapshot = BackupStore::createSnapshot(other, copyAsClone);
    ASSERT_TRUE(snapshot);
    // A clone can't cross file systems, so the snapshot stays beside the disks and saving it is a
    // real copy to the destination.
    EXPECT_EQ(snapshot->directory.substr(0, dataFolder.size() + 18), join(dataFolder, ".backup-snapshot-"));
    const std::string finished = BackupStore::saveSnapshot(*snapshot, other, true, {"abc"}, settings, Date{10});
    EXPECT_TRUE(files::isFolder(snapshot->directory)) << "the snapshot stays for its removal";
    BackupStore::removeSnapshot(*snapshot);
    EXPECT_EQ(hiddenIn(dataFolder), std::vector<std::string>{});
    expectFullBackup(finished, "one");
    EXPECT_EQ(namesIn(other), std::vector<std::string>{"2001-01-01T00-00-10.000Z.quillbarrowbackup"});
    // This folder lies outside the fixture's own folders and is removed by hand.
    std::filesystem::remove_all(other);
}

TEST_F(RuntimeSnapshots, ClonesThatCannotBeMadeGiveNoSnapshotAndOtherFailuresAreThrown)
{
    const std::string links = std::error_code(BackupFormatError::unsupportedLink).message();
    struct Case {
        const char* what;
        BackupStore::CloneOperation clone;
        std::string expected;
        bool link = false; // one below image, which the folder's listing may give before or after its disk
    };
    // The first three errors mean that clones aren't possible here and give an empty result. EIO
    // is a real failure and must come through. The link case uses a clone that works, so its
    // failure can only come from the check of the folder's content.
    const Case cases[] = {
        {"EOPNOTSUPP", failingWith(EOPNOTSUPP), "none"},
        {"EXDEV", failingWith(EXDEV), "none"},
        {"ENOSYS", failingWith(ENOSYS), "none"},
        {"EIO", failingWith(EIO), std::error_code(EIO, std::generic_category()).message()},
        {"a link below image", copyAsClone, links, true},
    };
    files::createFolders(join(dataFolder, "image/sub"), 0700);
    for (const auto& c : cases) {
        // The link stays in the folder, so its case must be the last one.
        if (c.link)
            std::filesystem::create_symlink("/etc/passwd", join(dataFolder, "image/sub/link"));
        // An empty result is turned into the failure "none". Empty result, thrown error and
        // success thus become three different texts that one comparison can check.
        const std::string outcome = describedFailureOf([&] {
            if (!BackupStore::createSnapshot(destination, c.clone))
                throw AppFailure("none");
        });
        EXPECT_EQ(outcome, c.expected) << c.what;
        EXPECT_EQ(hiddenIn(destination), std::vector<std::string>{}) << c.what;
    }

    // The link has to go first, or its failure could hide that of the missing disk.
    std::filesystem::remove_all(join(dataFolder, "image/sub"));
    std::filesystem::remove(join(dataFolder, "data.raw"));
    EXPECT_EQ(describedFailureOf([&] { BackupStore::createSnapshot(destination, copyAsClone); }),
              std::error_code(ENOENT, std::generic_category()).message())
        << "a missing disk is no file system without clones";
    EXPECT_EQ(hiddenIn(destination), std::vector<std::string>{});
}

TEST_F(RuntimeSnapshots, TheRuntimeLockAndTheDestinationAreCheckedBeforeAnythingIsWritten)
{
    const std::string held = localized("VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.");
    {
        // The lock is held only within this block. The checks below would otherwise report the
        // lock and never reach the destination.
        const auto lock = RuntimeLock::take(dataFolder, RuntimeLock::startTexts);
        EXPECT_EQ(describedFailureOf([&] { BackupStore::createSnapshot(destination, copyAsClone); }), held);
        EXPECT_EQ(describedFailureOf([&] { BackupStore::copyRuntimeData(destination, false, {}, settings, Date{}); }),
                  held);
    }
    files::createFolders(join(dataFolder, "inside"), 0700);
    EXPECT_EQ(describedFailureOf([&] { BackupStore::createSnapshot(join(dataFolder, "inside"), copyAsClone); }),
              localized("Backup-Ziel muss ausserhalb des Runtime-Ordners liegen."));
    EXPECT_EQ(namesIn(join(dataFolder, "inside")), std::vector<std::string>{});
    EXPECT_EQ(hiddenIn(dataFolder), std::vector<std::string>{});

    test::ScopedEnvironment elsewhere;
    // With a runtime folder that doesn't exist, the lock can't be created. That is reported as a
    // failure of its own, not as a VM running elsewhere.
    elsewhere.set("QUILLBARROW_HOME", root_ / "no-such-folder");
    EXPECT_EQ(describedFailureOf([&] { BackupStore::createSnapshot(destination, copyAsClone); }),
              localized("Runtime-Sperre nicht verfügbar."));
}

} // namespace
} // namespace qb
