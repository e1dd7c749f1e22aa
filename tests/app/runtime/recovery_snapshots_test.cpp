/*
 * Runs the recovery store on real files in a temporary data folder, where snapshots of the image
 * folder and data.raw are written, found through the "latest-" pointer files, restored and cleaned
 * up. The runtime files carry a tag such as A or B, which shows after a restore or a rollback
 * whose contents lie in place. Faults come from replaced clone and move functions, a held runtime
 * lock and folders whose entries cannot be removed. Modification times are set by hand, because
 * they decide which snapshot is the newest and which leftover stays.
 */
#include "app/runtime/recovery_snapshots.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>

#include <cstring>
#include <functional>
#include <system_error>

#include "app/runtime/runtime_lock.h"
#include "shared/failure.h"
#include "shared/uuid.h"
#include "tests/app/runtime/runtime_files.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using paths::join;
using test::namesIn;
using test::tagOf;

// Sets access and modification time to the same full second, on files and folders alike. It has to
// come after the last write, since writing a file or adding an entry to a folder renews the time.
// A failed ASSERT leaves this helper but not the calling test.
void setModificationTime(const std::string& path, long seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The log lines of the app while it lives.
class LogCapture {
public:
    // Qt takes a plain function for the whole process, with no room for an object. The lines
    // therefore lie in static storage, and two captures alive at once would share them.
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handle); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture()
    {
        // The earlier handler goes back in before the lines are cleared, so the next capture
        // starts with an empty list.
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(mutex());
        lines().clear();
    }
    // Returns a copy made under the lock, because a cleanup on another thread may be logging at
    // the same time.
    std::vector<std::string> taken() const
    {
        const std::lock_guard lock(mutex());
        return lines();
    }

private:
    // Runs on whichever thread logs the message, hence the lock.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        const std::lock_guard lock(mutex());
        lines().push_back(message.toStdString());
    }
    static std::mutex& mutex()
    {
        // A static inside a function is created on first use, and C++ makes that creation
        // thread-safe.
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> instance;
        return instance;
    }
    QtMessageHandler previous_ = nullptr;
};

// Keeps every entry of a folder from being removed, also by the superuser: the immutable flag as
// root, else no write permission. Lifted again at the end.
class Undeletable {
public:
    explicit Undeletable(std::string folder) : folder_(std::move(folder))
    {
        // Root passes over permission bits, so mode 0500 would not hold it back; the immutable
        // flag does. For other users a folder without write permission keeps its entries, while
        // they can still be listed and read.
        if (::geteuid() == 0)
            setImmutable(true);
        else
            std::filesystem::permissions(folder_, std::filesystem::perms(0500));
    }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;
    // Has to run before the temporary folder is deleted, or that deletion would meet the same
    // obstacle. The test therefore keeps these objects in an inner scope.
    ~Undeletable()
    {
        if (::geteuid() == 0)
            setImmutable(false);
        else
            std::filesystem::permissions(folder_, std::filesystem::perms(0700));
    }

private:
    // A void method of its own, because ASSERT_EQ returns from the function it stands in and does
    // not compile in a constructor or destructor.
    void setImmutable(bool on) const
    {
        const UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        // The present flags are read first, so that setting or clearing the one bit leaves the
        // others as they were.
        ASSERT_EQ(::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags), 0);
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ASSERT_EQ(::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags), 0);
    }
    std::string folder_;
};

// GoogleTest builds a new fixture for every test, so each one starts with its own data folder, a
// runtime tagged A and no snapshots.
class RecoverySnapshots : public testing::Test {
protected:
    // The members below are already built when this body runs, which is why it can use the data
    // folder.
    RecoverySnapshots() { writeRuntime("A"); }

    void writeRuntime(const std::string& tag)
    {
        // The old image folder goes first, so no file of the earlier tag can remain beside the new
        // ones.
        std::filesystem::remove_all(join(data.path(), "image"));
        test::writeImage(join(data.path(), "image"), tag);
        test::writeDisk(join(data.path(), "data.raw"), "data.raw " + tag);
    }

    std::string recovery() const { return join(data.path(), "engine-recovery"); }
    // Returns the contents as they are, without trimming, so the tests would notice a line end
    // behind the name.
    std::string pointer(RecoveryKind kind) const
    {
        return files::readAll(join(recovery(), "latest-" + std::string(recoveryKindName(kind))));
    }

    // A complete snapshot folder of the given name and manifest date, made by hand.
    void writeSnapshotFolder(const std::string& name, long date = 1000)
    {
        const std::string folder = join(recovery(), name);
        test::writeImage(join(folder, "image"), name);
        test::writeDisk(join(folder, "data.raw"), "data.raw " + name);
        // The manifest is what makes the folder a complete snapshot; without it, cleanup leaves
        // the folder alone.
        files::writeAtomically(join(folder, "manifest.json"), "[]");
        // Set last, because writing the manifest gives it the current time.
        setModificationTime(join(folder, "manifest.json"), date);
    }

    // Imitates what a restore leaves behind: the items it replaced, under their "previous-" names.
    // Here the date of the folder itself counts, so it is set after both entries exist.
    void writeLeftover(const std::string& name, long date)
    {
        const std::string folder = join(recovery(), name);
        test::writeImage(join(folder, "previous-image"), name);
        files::writeAtomically(join(folder, "previous-data.raw"), "");
        setModificationTime(folder, date);
    }

    // Declared before the store, because members are built in this order and the store takes its
    // path from it.
    test::TemporaryFolder data;
    RecoveryStore store{data.path()};
};

TEST_F(RecoverySnapshots, SnapshotCopiesKeepingHolesWhereClonesAreMissingAndPointsItsKindAtIt)
{
    store.writeRecoverySnapshot({"c1", "c2"}, RecoveryKind::engineUpdate);
    const std::string name = pointer(RecoveryKind::engineUpdate);
    const std::string snapshot = join(recovery(), name);
    // The folder name has to be a UUID and also be spelled in its standard form, which the second
    // check compares.
    EXPECT_TRUE(Uuid::parse(name));
    EXPECT_EQ(name, Uuid::parse(name)->text());
    EXPECT_EQ(files::readAll(join(snapshot, "manifest.json")), R"(["c1","c2"])");
    EXPECT_EQ(tagOf(join(snapshot, "image/initramfs")), "A");
    EXPECT_EQ(tagOf(join(snapshot, "data.raw")), "A");
    // Compares allocated blocks, not lengths: a copy that filled the holes with zeros would take
    // up more blocks than the disk it came from.
    EXPECT_LE(test::blocksOf(join(snapshot, "data.raw")), test::blocksOf(join(data.path(), "data.raw")));
    struct stat info{};
    ASSERT_EQ(::stat(recovery().c_str(), &info), 0);
    // Snapshots hold the user's data, so the recovery folder and the image folder in it are open
    // to their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    ASSERT_EQ(::stat(join(snapshot, "image").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_EQ(store.recoverySnapshot(RecoveryKind::engineUpdate), snapshot);
    EXPECT_EQ(store.latestRecoverySnapshot(), snapshot);
    // Each kind has its own pointer, so a snapshot of one kind is not found under another.
    EXPECT_EQ(store.recoverySnapshot(RecoveryKind::baseImage), std::nullopt);

    // A second snapshot of the kind supersedes the first, and its cleanup removes that.
    store.writeRecoverySnapshot({}, RecoveryKind::engineUpdate);
    const std::string second = pointer(RecoveryKind::engineUpdate);
    // The first snapshot is gone because its pointer now names the second one, and
    // writeRecoverySnapshot cleans up by itself.
    EXPECT_EQ(namesIn(recovery()), (std::vector<std::string>{second, "latest-engine-update"}));
    EXPECT_EQ(files::readAll(join(join(recovery(), second), "manifest.json")), "[]");
    // An empty manifest is a valid result: the restore succeeds and returns an empty list.
    EXPECT_EQ(store.restoreLatestRecoverySnapshot(RecoveryKind::engineUpdate), std::vector<std::string>{});
}

TEST_F(RecoverySnapshots, AFailedCloneLeavesNoFolderAndThePointerAsItWas)
{
    store.writeRecoverySnapshot({"old"}, RecoveryKind::baseImage);
    const std::string before = pointer(RecoveryKind::baseImage);
    // Fails the way a file system without clone support does, with EOPNOTSUPP.
    const auto refuse = [](const std::string&, const std::string&) {
        throw std::system_error(EOPNOTSUPP, std::generic_category());
    };
    const RecoveryStore noClones(data.path(), {.cloneFile = refuse, .move = files::moveNoReplace});
    // With this clone function there is no quiet fallback to a copy. The system's own reason
    // follows the German text.
    EXPECT_EQ(test::describedFailureOf([&] { noClones.writeRecoverySnapshot({"new"}, RecoveryKind::baseImage); }),
              "Sicherung benötigt ein Dateisystem mit APFS-Klonunterstützung und ausreichend freien Speicher: " +
                  std::string(std::strerror(EOPNOTSUPP)));
    EXPECT_EQ(pointer(RecoveryKind::baseImage), before);
    // The earlier snapshot and its pointer are all that is left; the folder begun for the new one
    // has been removed.
    EXPECT_EQ(namesIn(recovery()), (std::vector<std::string>{before, "latest-base-image"}));
}

TEST_F(RecoverySnapshots, TheLockBelongsToOneOpenOfItsFile)
{
    {
        // The lock also holds against a second open in the same process, so the test needs no
        // other process. The inner scope releases it at its end.
        const RuntimeLock held = RuntimeLock::take(data.path(), RuntimeLock::startTexts);
        // The same lock gives two texts: one from the snapshot, one from a second start that
        // passes startTexts.
        EXPECT_EQ(test::describedFailureOf([&] { store.createRecoverySnapshot({}, RecoveryKind::baseImage); }),
                  "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.");
        EXPECT_EQ(test::describedFailureOf([&] { (void)RuntimeLock::take(data.path(), RuntimeLock::startTexts); }),
                  "Diese Runtime wird bereits von einem anderen App-Prozess verwendet.");
        // The refusal comes before anything is written, not even the recovery folder.
        EXPECT_FALSE(files::exists(recovery()));
    }
    store.createRecoverySnapshot({}, RecoveryKind::baseImage);
    EXPECT_TRUE(store.recoverySnapshot(RecoveryKind::baseImage));
    struct stat info{};
    ASSERT_EQ(::stat(join(data.path(), "runtime.lock").c_str(), &info), 0);
    // The lock file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A descriptor handed over to the running VM holds the lock until it is unlocked.
    const int descriptor = RuntimeLock::take(data.path()).releaseDescriptor();
    EXPECT_EQ(test::describedFailureOf([&] { store.restoreLatestRecoverySnapshot(std::nullopt); }),
              "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.");
    // The RuntimeLock object itself ended with the statement that released the descriptor. From
    // then on the descriptor's holder has to unlock it, and until this call the restore is
    // refused.
    RuntimeLock::unlock(descriptor);
    EXPECT_EQ(store.restoreLatestRecoverySnapshot(std::nullopt), std::vector<std::string>{});

    // A lock file that cannot be opened has its own text, so it is not mistaken for a lock held by
    // someone else.
    EXPECT_EQ(test::describedFailureOf([&] { (void)RuntimeLock::take(data / "missing/folder"); }),
              "Runtime-Sperre nicht verfügbar.");
}

TEST_F(RecoverySnapshots, WithoutSnapshotsNothingIsFoundOrRestored)
{
    // A missing recovery folder is the normal state before the first snapshot and no error for the
    // cleanup.
    EXPECT_NO_THROW(store.cleanUpRecoverySnapshots());
    EXPECT_EQ(store.latestRecoverySnapshot(), std::nullopt);
    EXPECT_EQ(test::describedFailureOf([&] { store.restoreLatestRecoverySnapshot(std::nullopt); }),
              "Keine Wiederherstellungssicherung vorhanden.");
    // None of the three calls may create the folder as a side effect.
    EXPECT_FALSE(files::exists(recovery()));
}

TEST_F(RecoverySnapshots, CleanupKeepsWhatThePointersNameAndRemovesOlderCompleteSnapshots)
{
    // One snapshot for each kind of pointer. They have the same manifest date as the five below,
    // so it is the pointers that save them and not their age.
    const char* kept[] = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                          "00000000-0000-4000-8000-000000000003"};
    const char* kinds[] = {"latest-engine-update", "latest-base-image", "latest-backup-restore"};
    for (int i = 0; i < 3; ++i) {
        writeSnapshotFolder(kept[i]);
        files::writeAtomically(join(recovery(), kinds[i]), kept[i]);
    }
    // Five complete snapshots that no pointer names; the cleanup has to remove every one of them.
    for (int i = 0; i < 5; ++i)
        writeSnapshotFolder("10000000-0000-4000-8000-00000000000" + std::to_string(i));
    // Neither a complete snapshot nor a leftover: never removed.
    const std::string unverified = "20000000-0000-4000-8000-000000000000";
    // This folder has an image and a disk but no manifest, so the cleanup cannot take it for a
    // finished snapshot.
    test::writeImage(join(join(recovery(), unverified), "image"), "x");
    files::writeAtomically(join(join(recovery(), unverified), "data.raw"), "");
    files::writeAtomically(join(recovery(), "notes.txt"), "mine");

    store.cleanUpRecoverySnapshots();
    // The expected names are in sorted order, digits before letters. The file notes.txt is unknown
    // to the store and stays too.
    EXPECT_EQ(namesIn(recovery()),
              (std::vector<std::string>{kept[0], kept[1], kept[2], unverified, "latest-backup-restore",
                                        "latest-base-image", "latest-engine-update", "notes.txt"}));
}

TEST_F(RecoverySnapshots, CleanupDeletesNothingWhenAPointerOrTheRuntimeIsNotSound)
{
    const std::string named = "00000000-0000-4000-8000-000000000001";
    const std::string older = "10000000-0000-4000-8000-000000000000";
    // Each entry damages one thing in a sound setup. If a pointer cannot be followed or the
    // runtime itself is incomplete, an older snapshot may be the last good copy, so nothing at all
    // is deleted.
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"pointer with a line end",
         [&] { files::writeAtomically(join(recovery(), "latest-base-image"), named + "\n"); }},
        {"pointer to a missing folder",
         [&] {
             files::writeAtomically(join(recovery(), "latest-base-image"), "30000000-0000-4000-8000-000000000000");
         }},
        {"pointer to an incomplete folder",
         [&] { std::filesystem::remove(join(join(recovery(), named), "manifest.json")); }},
        {"runtime image without initramfs", [&] { std::filesystem::remove(join(data.path(), "image/initramfs")); }},
        {"no data disk", [&] { std::filesystem::remove(join(data.path(), "data.raw")); }},
    };
    for (const auto& [situation, spoil] : spoilers) {
        SCOPED_TRACE(situation);
        // Every round starts afresh, so the damage of one round does not carry over into the next.
        std::filesystem::remove_all(recovery());
        writeRuntime("A");
        writeSnapshotFolder(named);
        writeSnapshotFolder(older);
        files::writeAtomically(join(recovery(), "latest-engine-update"), named);
        // Comes after the whole setup and before the listing, so that the listing already shows
        // the damage and the comparison sees just the cleanup's doing.
        spoil();
        const auto before = namesIn(recovery());
        store.cleanUpRecoverySnapshots();
        EXPECT_EQ(namesIn(recovery()), before);
        // This snapshot is complete and named by no pointer, so a cleanup of a sound store would
        // have removed it.
        EXPECT_TRUE(files::exists(join(recovery(), older)));
    }
}

TEST_F(RecoverySnapshots, TheNewestManifestWinsAndEqualDatesGoToTheLastName)
{
    const std::string a = "A0000000-0000-4000-8000-000000000000";
    const std::string b = "B0000000-0000-4000-8000-000000000000";
    // The earlier name gets the later date, so a choice by name alone would fail the first check.
    writeSnapshotFolder(a, 2000);
    writeSnapshotFolder(b, 1000);
    files::writeAtomically(join(recovery(), "latest-engine-update"), a);
    files::writeAtomically(join(recovery(), "latest-backup-restore"), b);
    EXPECT_EQ(store.latestRecoverySnapshot(), join(recovery(), a));
    // Both manifests are now dated 1000, and the tie goes to the name that sorts last, B after A.
    setModificationTime(join(join(recovery(), a), "manifest.json"), 1000);
    EXPECT_EQ(store.latestRecoverySnapshot(), join(recovery(), b));
}

TEST_F(RecoverySnapshots, RestoringTwiceWorksTwiceAndCleanupKeepsTheNewerLeftover)
{
    store.writeRecoverySnapshot({"web", "db"}, RecoveryKind::baseImage);
    // Puts different contents in place, so the A found below can only have come from the snapshot.
    writeRuntime("B");
    EXPECT_EQ(store.restoreLatestRecoverySnapshot(std::nullopt), (std::vector<std::string>{"web", "db"}));
    EXPECT_EQ(tagOf(join(data.path(), "image/vmlinuz")), "A");
    EXPECT_EQ(tagOf(join(data.path(), "data.raw")), "A");
    // A second restore works only if the first one copied from the snapshot and did not move its
    // files away.
    EXPECT_EQ(store.restoreLatestRecoverySnapshot(RecoveryKind::baseImage), (std::vector<std::string>{"web", "db"}));

    std::vector<std::string> restores;
    for (const auto& name : namesIn(recovery())) {
        if (name.starts_with("restore-")) {
            restores.push_back(name);
            // Each restore keeps the items it replaced in a folder of its own, so the second does
            // not overwrite what the first set aside.
            EXPECT_EQ(namesIn(join(recovery(), name)),
                      (std::vector<std::string>{"previous-data.raw", "previous-image"}));
        }
    }
    // ASSERT, because the next lines index both entries.
    ASSERT_EQ(restores.size(), 2U);
    // The two restores ran within moments of each other and their names are random, so fixed dates
    // decide which one is newer.
    setModificationTime(join(recovery(), restores[0]), 1000);
    setModificationTime(join(recovery(), restores[1]), 2000);
    store.cleanUpRecoverySnapshots();
    EXPECT_FALSE(files::exists(join(recovery(), restores[0])));
    EXPECT_TRUE(files::exists(join(recovery(), restores[1])));
    EXPECT_TRUE(store.recoverySnapshot(RecoveryKind::baseImage)); // The snapshot itself stays.
}

TEST_F(RecoverySnapshots, OfTwoLeftoversOfEqualDateTheFirstNameStays)
{
    store.writeRecoverySnapshot({}, RecoveryKind::baseImage);
    const std::string first = "restore-10000000-0000-4000-8000-000000000000";
    const std::string second = "restore-20000000-0000-4000-8000-000000000000";
    // The second name is created first, so the order of creation cannot explain the result. Among
    // leftovers a tie goes to the first name, the reverse of the rule for snapshots.
    writeLeftover(second, 1000);
    writeLeftover(first, 1000);
    store.cleanUpRecoverySnapshots();
    EXPECT_TRUE(files::exists(join(recovery(), first)));
    EXPECT_FALSE(files::exists(join(recovery(), second)));
}

TEST_F(RecoverySnapshots, AFailedSwapPutsTheOldItemsBack)
{
    // restoreFolder lists what the restore folder holds after the rollback.
    struct Case {
        const char* failingMove; // target of the move that fails, relative to the data or restore folder
        std::vector<std::string> restoreFolder;
    };
    // The swap makes four moves in this order: old image aside, new image in, old disk aside, new
    // disk in. If one of the first two fails, the new image is still in the restore folder as
    // "image". After that it was already in place, so the rollback takes it out again and sets it
    // aside as "failed-image".
    const Case cases[] = {
        {"previous-image", {"data.raw", "image"}},
        {"/image", {"data.raw", "image"}},
        {"previous-data.raw", {"data.raw", "failed-image"}},
        {"/data.raw", {"data.raw", "failed-image"}},
    };
    for (const auto& [failingMove, restoreFolder] : cases) {
        SCOPED_TRACE(failingMove);
        std::filesystem::remove_all(recovery());
        writeRuntime("A");
        store.writeRecoverySnapshot({}, RecoveryKind::baseImage);
        writeRuntime("B");
        // A leading slash stands for the item in the data folder. The full path is compared, so a
        // move to an entry of the same name in the restore folder does not trigger the failure.
        const std::string failing = failingMove[0] == '/' ? data.path() + failingMove : failingMove;
        bool failed = false; // Only the swap's move fails; the rollback's moves work.
        // The clone function is a plain copy here, so the test does not depend on a file system
        // that can clone.
        const RecoveryStore faulty(
            data.path(), {.cloneFile = files::copyFile, .move = [&](const std::string& from, const std::string& to) {
                              if (!failed && to.ends_with(failing)) {
                                  failed = true;
                                  throw std::system_error(EIO, std::generic_category(), to);
                              }
                              files::moveNoReplace(from, to);
                          }});
        // The failure reported is that of the swap, with nothing from the rollback added. The text
        // is the bare system message, without the path the exception was given.
        EXPECT_EQ(test::describedFailureOf([&] { faulty.restoreLatestRecoverySnapshot(std::nullopt); }),
                  std::strerror(EIO));
        // Both items have to be back at B; a mix of old image and new disk would be a broken
        // runtime.
        EXPECT_EQ(tagOf(join(data.path(), "image/vmlinuz")), "B");
        EXPECT_EQ(tagOf(join(data.path(), "data.raw")), "B");
        for (const auto& name : namesIn(recovery())) {
            if (name.starts_with("restore-"))
                EXPECT_EQ(namesIn(join(recovery(), name)), restoreFolder);
        }
    }
}

TEST_F(RecoverySnapshots, ARestoreBringsBackItemsThatAreMissing)
{
    store.writeRecoverySnapshot({}, RecoveryKind::baseImage);
    // There is nothing to set aside for the missing item, and the restore must not fail over that.
    // The second round uses the same snapshot again.
    for (const char* missing : {"image", "data.raw"}) {
        SCOPED_TRACE(missing);
        std::filesystem::remove_all(join(data.path(), missing));
        store.restoreLatestRecoverySnapshot(RecoveryKind::baseImage);
        EXPECT_EQ(tagOf(join(data.path(), "image/system.raw")), "A");
        EXPECT_EQ(tagOf(join(data.path(), "data.raw")), "A");
    }
}

TEST_F(RecoverySnapshots, AFailedCleanupIsLoggedAndTheNewSnapshotStands)
{
    const std::string stale = "10000000-0000-4000-8000-000000000000";
    writeSnapshotFolder(stale);
    // The pointer names the stale snapshot at first. The new snapshot of the same kind moves the
    // pointer on, which makes the stale one due for removal.
    files::writeAtomically(join(recovery(), "latest-base-image"), stale);
    const LogCapture log;
    {
        // Nothing of the stale snapshot can go, in whatever order its removal tries.
        const Undeletable stuck(join(recovery(), stale));
        // The folder's own protection covers its direct entries alone, so the files inside image
        // need a second one.
        const Undeletable stuckImage(join(join(recovery(), stale), "image"));
        // Must not throw: the snapshot is complete by the time its cleanup fails, so that failure
        // is merely logged.
        store.writeRecoverySnapshot({"web"}, RecoveryKind::baseImage);
        // A second cleanup meets the same obstacle and logs the second line. It is awaited inside
        // the scope, so the protection is still in force while it runs.
        test::await(runRecoveryCleanup(store));
    }
    const auto lines = log.taken();
    // One line from the snapshot's own cleanup and one from the separate run. ASSERT guards the
    // indexing below.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].starts_with("Recovery cleanup: ")) << lines[0];
    // The same obstacle has to give the same text on both ways into the cleanup.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(files::readAll(join(store.recoverySnapshot(RecoveryKind::baseImage).value(), "manifest.json")),
              R"(["web"])");
}

TEST(RecoveryCleanup, RunsOffTheMainThreadUnderTheStartsLock)
{
    test::TemporaryFolder data;
    // The start holds the lock; the cleanup takes none and so still runs.
    const RuntimeLock start = RuntimeLock::take(data.path(), RuntimeLock::startTexts);
    test::writeImage(join(data.path(), "image"), "A");
    test::writeDisk(join(data.path(), "data.raw"), "data.raw A");
    const RecoveryStore store(data.path());
    // Both folders are complete snapshots with the same contents; the pointer written below is the
    // one thing that sets them apart.
    const std::string stale = join(store.recoveryFolder(), "10000000-0000-4000-8000-000000000000");
    const std::string kept = join(store.recoveryFolder(), "20000000-0000-4000-8000-000000000000");
    for (const auto& folder : {stale, kept}) {
        test::writeImage(join(folder, "image"), "A");
        files::writeAtomically(join(folder, "data.raw"), "");
        files::writeAtomically(join(folder, "manifest.json"), "[]");
    }
    files::writeAtomically(join(store.recoveryFolder(), "latest-base-image"), "20000000-0000-4000-8000-000000000000");
    // Waits for the cleanup to finish. If it tried to take the lock held above, it would be
    // refused and the stale folder would remain.
    test::await(runRecoveryCleanup(store));
    EXPECT_FALSE(files::exists(stale));
    EXPECT_TRUE(files::exists(kept));
}

} // namespace
} // namespace qb
