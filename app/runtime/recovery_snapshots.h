#pragma once

// Recovery snapshots: clones of the runtime's "image" and "data.raw", taken into
// "engine-recovery" of the data folder before an operation replaces or changes them. Each kind
// keeps a pointer "latest-<kind>" to its newest snapshot; a restore swaps the clones back into
// place with rollback; the cleanup bounds what stays on disk and deletes only what it has verified
// to be complete and superseded.
//
// Every operation blocks on the disk: run it off the main thread (qb::async::runBlocking).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qb {

// Scanned in this order wherever all kinds are looked at.
enum class RecoveryKind { engineUpdate, baseImage, backupRestore };

// "engine-update", "base-image", "backup-restore".
std::string_view recoveryKindName(RecoveryKind kind);

// One file from the first path to the second, which must not exist yet.
using CloneFile = std::function<void(const std::string& from, const std::string& to)>;
using MoveItem = std::function<void(const std::string& from, const std::string& to)>;

// A clone of `from` at `to`: a folder is re-created (mode 0700) and its entries cloned into it,
// recursively; a file is cloned by `cloneFile`, which by default clones where the file system can
// and copies keeping holes where it cannot. Any failure of a file's clone is an AppFailure that
// names the system's reason; a folder that cannot be created or listed passes its own error.
// What was cloned before a failure stays.
void cloneItem(const std::string& from, const std::string& to, const CloneFile& cloneFile = {});

// A directory in which "vmlinuz", "initramfs" and "system.raw" are regular files (sizes aside).
bool imageDirectoryIsComplete(const std::string& folder);

// The snapshots of one data folder. The file operations are those of the host unless given.
class RecoveryStore {
public:
    struct FileOperations {
        CloneFile cloneFile;
        MoveItem move;
    };

    explicit RecoveryStore(std::string dataFolder, FileOperations operations = {});

    const std::string& dataFolder() const { return dataFolder_; }
    std::string recoveryFolder() const;

    // Takes the runtime lock and writes a snapshot under it.
    void createRecoverySnapshot(const std::vector<std::string>& containers, RecoveryKind kind) const;

    // Writes a snapshot of "image" and "data.raw" with `containers` as its manifest, points the
    // kind at it once it is verified, then cleans up (a failure of that is logged, not thrown).
    // For a caller that already holds the runtime lock.
    void writeRecoverySnapshot(const std::vector<std::string>& containers, RecoveryKind kind) const;

    // The kind's complete snapshot folder, or nothing.
    std::optional<std::string> recoverySnapshot(RecoveryKind kind) const;

    // The newest complete snapshot folder of any kind, or nothing.
    std::optional<std::string> latestRecoverySnapshot() const;

    // Removes superseded snapshots and all complete restore leftovers but the newest. Deletes
    // nothing unless the runtime's items and every pointer are sound. The caller holds the lock.
    void cleanUpRecoverySnapshots() const;

    // Takes the runtime lock and swaps the clones of the kind's snapshot (of the newest of any
    // kind without one) into place of "image" and "data.raw", moving the replaced items into a
    // restore folder; a failed swap is rolled back. Returns the snapshot's container identifiers.
    std::vector<std::string> restoreLatestRecoverySnapshot(std::optional<RecoveryKind> kind) const;

private:
    void swapIntoPlace(const std::string& restoreFolder) const;

    std::string dataFolder_;
    FileOperations operations_;
};

// The cleanup that every VM start runs, under the start's lock: off the main thread, with a
// failure written to the log as "Recovery cleanup: <reason>".
QCoro::Task<> runRecoveryCleanup(RecoveryStore store);

} // namespace qb
