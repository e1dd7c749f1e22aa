#pragma once

// The backup folder operations. A backup is a folder "….quillbarrowbackup" in the user's
// destination, with the manifest "backup.json" that lists the SHA-256 of every other file. It is
// assembled in a hidden staging folder, hashed, checked against its manifest and only then moved
// under its final name; listings and restores trust nothing that does not verify.
//
// Everything here is synchronous, keeps no state and blocks on the disk: run it off the main
// thread (qb::async::runBlocking). Failures are thrown: the host's file errors
// (std::system_error with the errno), BackupFormatError::corruptFile for a manifest or layout
// that breaks the rules, json::Error for a manifest that does not decode, and AppFailure with
// the texts below. The file operations are `files`' (the host's unless a caller watches them).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/backup/backup_date.h"
#include "app/backup/backup_files.h"
#include "app/backup/backup_manifest.h"
#include "app/backup/restore_catalog.h"
#include "shared/settings.h"

namespace qb {

// A finished backup found in a folder: the backup folder and its manifest, read without
// hashing the files.
struct BackupEntry {
    std::string url;
    BackupManifest manifest;
};

// A recognised backup of one container or volume: the folder that holds its one ".tar" archive
// (below "containers" or "volumes" of a finished backup), the archive, and whether it is a
// volume's.
struct IndividualBackupEntry {
    std::string url;
    std::string archive;
    bool isVolume = false;

    // The backup's name: a volume's from "volume-name.txt", else from the name of its folder
    // ("volume-<name>-<time>-<UUID>" or "<manual|automatic-…>-<time>-volume-<name>-<UUID>"), where
    // a name cut at 60 characters is completed from `volumes` when exactly one fits; a container's
    // from "container.json". Empty when there is none. Never throws.
    std::string displayName(const std::vector<std::string>& volumes,
                            const BackupFiles& files = BackupFiles::host()) const;

    bool operator==(const IndividualBackupEntry&) const = default;
};

// The first `limit` characters of `name`, each one that is not an ASCII letter, a digit, "_", "."
// or "-" replaced by "_": a name that is safe as a file name.
std::string fileSafeName(std::string_view name, std::size_t limit);

struct BackupStore {
    BackupStore() = delete;

    static constexpr std::string_view folderExtension = ".quillbarrowbackup";
    static constexpr std::string_view manifestName = "backup.json";
    static constexpr std::string_view skippedName = ".DS_Store"; // never hashed nor counted
    // The archive name that older volume backups carry, which marks a folder without
    // "container.json" or "volume-name.txt" as a volume backup.
    static constexpr std::string_view legacyVolumeArchiveName = "_volume.tar";
    // What a full backup saves of the data folder, in this order.
    static constexpr std::string_view runtimeItems[] = {"image", "data.raw"};

    // ---- Folder format and verification (backup_store.cpp) -------------------------------------

    // Accepts an existing folder outside the data folder (links resolved on both sides): ENOENT
    // when `folder` is no folder, AppFailure "Backup-Ziel muss ausserhalb des Runtime-Ordners
    // liegen." when it is the data folder or lies below it.
    static void checkDestination(const std::string& folder, const BackupFiles& files = BackupFiles::host());

    // The regular files below `folder` (links in its own path resolved) by "/"-separated relative
    // path, hidden ones included and ".DS_Store" left out, sorted by byte order. AppFailure
    // "Backup enthält unerlaubte symbolische Links." for a link anywhere below it.
    static std::vector<std::string> fileList(const std::string& folder, const BackupFiles& files = BackupFiles::host());

    // The file's SHA-256 as 64 lower-case hexadecimal digits.
    static std::string sha256(const std::string& file, const BackupFiles& files = BackupFiles::host());

    // Whether a resource or individual backup may hold `path`: "images.tar", "networks.json",
    // "networks/networks.json", "volumes/X.tar", "images/X.tar", "containers/N/container.json",
    // "containers/N/X.tar", "volumes/N/volume-name.txt", "volumes/N/X.tar"; no empty component,
    // "." or "..".
    static bool isAllowedArchivePath(std::string_view path);

    // The manifest's own rules (format 1, a known kind, the paths that kind may hold); throws
    // BackupFormatError::corruptFile naming `folder`.
    static void checkManifest(const BackupManifest& manifest, const std::string& folder);

    // Turns the staging folder into a finished backup in `destination`: the manifest gets `now`
    // as `created` and the hash of every file (hashed side by side), is written as "backup.json",
    // the folder is verified with its files, synced with everything in it, and moved under its
    // final name, "[prefix-]2025-03-01T09-15-42.123Z.quillbarrowbackup" (with "-" and the
    // manifest's id before the extension when that name is taken). Returns the new folder. A
    // failure leaves the staging folder where it is, for the caller to remove.
    static std::string finalizeBackup(const std::string& staging, const std::string& destination,
                                      BackupManifest manifest, const std::optional<std::string>& prefix, Date now,
                                      const BackupFiles& files = BackupFiles::host());

    // Makes a folder durable as it is before it is moved under a new name: each of the files at
    // `paths` (relative to it), then every folder that holds one, from the deepest up, then itself.
    static void syncTree(const std::string& folder, const std::vector<std::string>& paths,
                         const BackupFiles& files = BackupFiles::host());

    // Reads and checks the manifest of a backup folder, which must not be a link. With
    // `checkFiles`, the files must be exactly those of the manifest (AppFailure "Backup-Dateiliste
    // stimmt nicht überein. …") and each must have its hash (AppFailure "Backup-Prüfsumme stimmt
    // nicht überein: " and the first path in order that differs).
    static BackupManifest verify(const std::string& folder, bool checkFiles,
                                 const BackupFiles& files = BackupFiles::host());

    // ---- Listing and retention (backup_retention.cpp) ------------------------------------------

    // The backups in `folder` whose manifest reads and checks, newest `created` first.
    static std::vector<BackupEntry> entries(const std::string& folder, const BackupFiles& files = BackupFiles::host());

    // Keeps the newest backups of one kind (absent: full backups) and deletes the others, oldest
    // last. `justWritten`, the backup that the run has just finalized, always counts as the first
    // of the max(keep, 1) versions, whatever the dates of the others say. A failure to list
    // `folder` is thrown, and so is the first deletion that fails; earlier ones stand. A child
    // that cannot be read is passed over; when it is named as a finished backup, the pass deletes
    // nothing.
    static void pruneBackups(const std::string& folder, const std::optional<std::string>& kind, std::int64_t keep,
                             const std::optional<std::string>& justWritten,
                             const BackupFiles& files = BackupFiles::host());

    // Keeps `justWritten` and the max(keep − 1, 0) newest other backups of the plan's series
    // `key`, and deletes the others. A backup belongs to the series by its manifest's retention
    // key, else by a ".backup-plan" file holding exactly the key, else by a name that begins
    // "automatic-" and the key and "-". The newest are those with the latest manifest date, or
    // file-system creation date where there is no manifest. Only recognised backups are deleted.
    // Failures as pruneBackups; a recognised folder whose ".backup-plan" cannot be read holds the
    // pass back as a finished backup that cannot be read does.
    static void pruneIndividualBackups(const std::string& folder, const std::string& key, std::int64_t keep,
                                       const std::string& justWritten, const BackupFiles& files = BackupFiles::host());

    // The backup of one container or volume in a finished individual backup, in a folder, or as
    // the ".tar" archive itself, if it is one. Never throws: what cannot be read is no backup.
    static std::optional<IndividualBackupEntry> individualEntry(const std::string& path,
                                                                const BackupFiles& files = BackupFiles::host());

    // ---- Runtime data snapshots (backup_snapshots.cpp) -----------------------------------------

    // A clone of the runtime's items for a full backup, taken while the VM is down.
    struct Snapshot {
        std::string directory;
    };
    // One file from the first path to the second, which must not exist yet; the default is the
    // true clone of BackupFiles::cloneFile, which fails with EOPNOTSUPP where there are none.
    using CloneOperation = std::function<void(const std::string& from, const std::string& to)>;

    // makeSnapshot under the runtime lock (AppFailure "Runtime-Sperre nicht verfügbar." or "VM läuft
    // in einem anderen App-Prozess. Dort zuerst stoppen.").
    static std::optional<Snapshot> createSnapshot(const std::optional<std::string>& destination,
                                                  const CloneOperation& clone = {},
                                                  const BackupFiles& files = BackupFiles::host());

    // Clones "image" and "data.raw" into ".backup-snapshot-<UUID>" (0700): in the destination when
    // it lies on the data folder's device, else in the data folder. Nothing when the file system
    // cannot clone (EOPNOTSUPP, EXDEV, ENOSYS, ENOTTY); any other failure is thrown. Either way a
    // partial snapshot is deleted first, and an error of that deletion is thrown instead.
    static std::optional<Snapshot> makeSnapshot(const std::optional<std::string>& destination,
                                                const CloneOperation& clone = {},
                                                const BackupFiles& files = BackupFiles::host());

    // Clones one file, or one folder tree (folders 0700, in listing order); a link anywhere is
    // refused with BackupFormatError::unsupportedLink naming it.
    static void cloneDirectory(const std::string& source, const std::string& target, const CloneOperation& clone = {},
                               const BackupFiles& files = BackupFiles::host());

    // Turns the snapshot into a full backup of `destination`: finalized in place when the
    // snapshot lies in the destination, else copied into a staging folder there first. Takes no
    // lock: the VM may run meanwhile.
    static std::string saveSnapshot(const Snapshot& snapshot, const std::string& destination, bool automatic,
                                    const std::vector<std::string>& containers, const RuntimeSettings& settings,
                                    Date now, const BackupFiles& files = BackupFiles::host());

    // The fallback without clones: copies the runtime's items (keeping holes) into a staging
    // folder of `destination` and finalizes it, all under the runtime lock.
    static std::string copyRuntimeData(const std::string& destination, bool automatic,
                                       const std::vector<std::string>& containers, const RuntimeSettings& settings,
                                       Date now, const BackupFiles& files = BackupFiles::host());

    // Deletes the snapshot's folder; one that is gone already (finalized in place) is no error.
    static void removeSnapshot(const Snapshot& snapshot, const BackupFiles& files = BackupFiles::host());

    // Copies a file keeping its holes, or a folder tree (folders 0700, in listing order); a link
    // anywhere is refused with AppFailure "Backup enthält unerlaubte symbolische Links.".
    static void copyItem(const std::string& source, const std::string& target,
                         const BackupFiles& files = BackupFiles::host());

    // ---- Restore catalog (backup_catalog.cpp) --------------------------------------------------

    // The restorable items of the folders' direct children (hidden ones passed over): full
    // backups, and the image archives, networks files, container and volume backups of other
    // backups, and loose container and volume exports; each item once, however it is reached.
    // Reads manifests without hashing. Never throws: what cannot be read offers nothing.
    static RestoreCatalog restoreCatalog(const std::set<std::string>& folders,
                                         const BackupFiles& files = BackupFiles::host());

    // Each path with its links resolved (as it stands where it cannot be resolved).
    static std::vector<std::string> resolvedFolders(const std::set<std::string>& folders,
                                                    const BackupFiles& files = BackupFiles::host());

    // ---- What an import reads (backup_import.cpp) ----------------------------------------------

    // Checks a file that a backup folder may hold against the manifest of the nearest folder
    // around it (links resolved) that is a backup: AppFailure "Backup-Prüfsumme stimmt nicht
    // überein: " and its path when its hash differs from the one listed. A file outside any
    // backup, or one that its backup does not list, is not checked. The manifest's own errors are
    // thrown as verify throws them.
    static void checkEnclosedFile(const std::string& file, const BackupFiles& files = BackupFiles::host());

    // ---- Full-backup restore (backup_restore.cpp) ----------------------------------------------

    // restoreRuntimeData under the runtime lock (AppFailure "Runtime-Sperre nicht verfügbar." or
    // "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen."). The VM must be stopped.
    static BackupManifest restore(const std::string& backup, const BackupFiles& files = BackupFiles::host());

    // Replaces the data folder's "image" and "data.raw" with those of the full backup, which is
    // verified with its files first; returns its manifest. The backup's items are copied into
    // "backup-restore-<UUID>" (0700) of the data folder, hashed again, synced, and only then
    // swapped in item by item, each live item moved aside as "previous-<name>" first. A failed
    // swap moves every item back that it can and throws the failure, with the failures of the
    // rollback after it. The staging folder is removed after a success, after a failure before
    // the swap and after a complete rollback; after an incomplete one it holds what is missing
    // from the data folder, and is kept.
    static BackupManifest restoreRuntimeData(const std::string& backup, const BackupFiles& files = BackupFiles::host());
};

} // namespace qb
