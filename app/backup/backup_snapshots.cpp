/*
 * Full backups of the runtime's data folder come about in two ways here. createSnapshot clones the
 * runtime items into a hidden folder while it holds the runtime lock, and saveSnapshot later turns
 * that clone into a backup without the lock. copyRuntimeData copies the live items straight into a
 * staging folder and keeps the lock until the backup is finished. Both ways end in finalizeBackup,
 * and both refuse symbolic links. An empty result from createSnapshot means that the file system
 * cannot clone, which leaves the copy as the way to a backup.
 */
#include "app/backup/backup_store.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include "app/runtime/runtime_lock.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::parentOf;

// Whether the error says that the file system cannot clone at all, as opposed to a failure of
// this clone.
bool meansNoClones(const std::exception_ptr& error)
{
    // An exception_ptr can be examined only by throwing it again, so the handlers below do the
    // sorting by type.
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        const auto& category = failure.code().category();
        // The errno numbers below have their meaning only in these two categories; the same number
        // in another one would be a different error.
        if (category != std::generic_category() && category != std::system_category())
            return false;
        const int code = failure.code().value();
        // EXDEV reports source and target on different file systems, and ENOTTY is the usual
        // answer to a request a file system does not know. ENOSPC, by contrast, gives false, so
        // makeSnapshot throws it on.
        return code == EOPNOTSUPP || code == EXDEV || code == ENOSYS || code == ENOTTY;
    } catch (...) {
        return false;
    }
}

// Leaves `kind` unset, which is how checkManifest recognizes a full backup. The hashes stay empty
// here, as finalizeBackup fills them in.
BackupManifest fullBackupManifest(bool automatic, const std::vector<std::string>& containers,
                                  const RuntimeSettings& settings, Date now)
{
    return {.created = now, .automatic = automatic, .containers = containers, .settings = settings};
}

// For use while another error is being handled: a failed removal must not take the place of the
// error that led to it.
void removeQuietly(const std::string& path, const BackupFiles& files)
{
    try {
        files.remove(path);
    } catch (const std::exception&) {
        // What cannot be removed stays hidden in the destination.
    }
}

// A new staging folder in `destination` holding copies of the runtime's items from `source`,
// finalized into a full backup; the staging folder is gone afterwards whatever happened.
std::string copyIntoBackup(const std::string& source, const std::string& destination, bool automatic,
                           const std::vector<std::string>& containers, const RuntimeSettings& settings, Date now,
                           const BackupFiles& files)
{
    BackupStore::checkDestination(destination, files);
    const std::string staging = join(destination, ".backup-" + Uuid::random().text());
    // Created outside the try block: if this fails there is no staging folder to clean up.
    files.makeFolder(staging, 0700);
    try {
        // Each item must exist. A missing one makes copyItem throw, so a backup with an item left
        // out is never finalized.
        for (const auto item : BackupStore::runtimeItems)
            BackupStore::copyItem(join(source, item), join(staging, item), files);
        // Once finalized, the staging folder is the backup: nothing is left to remove.
        return BackupStore::finalizeBackup(
            staging, destination, fullBackupManifest(automatic, containers, settings, now), std::nullopt, now, files);
    } catch (...) {
        removeQuietly(staging, files);
        throw;
    }
}

} // namespace

std::optional<BackupStore::Snapshot> BackupStore::createSnapshot(const std::optional<std::string>& destination,
                                                                 const CloneOperation& clone, const BackupFiles& files)
{
    return withRuntimeLock(RuntimeSettings::directory(), [&] { return makeSnapshot(destination, clone, files); });
}

// Takes no lock itself; the caller must hold the runtime lock, as createSnapshot does, or the
// items could change between one clone and the next.
std::optional<BackupStore::Snapshot> BackupStore::makeSnapshot(const std::optional<std::string>& destination,
                                                               const CloneOperation& clone, const BackupFiles& files)
{
    const std::string dataFolder = RuntimeSettings::directory();
    std::string parent = dataFolder;
    if (destination) {
        checkDestination(*destination, files);
        // Links are followed here because what counts is the device the folder really lies on, not
        // the one holding a link to it.
        const auto runtimeDevice = files.statusFollowingLinks(dataFolder);
        const auto destinationDevice = files.statusFollowingLinks(*destination);
        if (runtimeDevice.type == BackupFiles::Type::missing)
            throw std::system_error(ENOENT, std::generic_category(), dataFolder);
        if (destinationDevice.type == BackupFiles::Type::missing)
            throw std::system_error(ENOENT, std::generic_category(), *destination);
        // Cloning works only within one file system. On the same device the snapshot goes into the
        // destination, where saveSnapshot can simply rename it; otherwise it stays in the data
        // folder and has to be copied across later.
        if (runtimeDevice.device == destinationDevice.device)
            parent = *destination;
    }
    Snapshot snapshot{join(parent, ".backup-snapshot-" + Uuid::random().text())};
    files.makeFolder(snapshot.directory, 0700);
    try {
        for (const auto item : runtimeItems)
            cloneDirectory(join(dataFolder, item), join(snapshot.directory, item), clone, files);
    } catch (...) {
        const auto error = std::current_exception();
        files.remove(snapshot.directory); // Its own failure is thrown instead.
        // The partial snapshot is gone by now, so the caller gets either a complete one or
        // nothing. EXDEV from the second item, for example, removes the first item's clone too and
        // returns empty.
        if (meansNoClones(error))
            return std::nullopt;
        throw;
    }
    return snapshot;
}

void BackupStore::cloneDirectory(const std::string& source, const std::string& target, const CloneOperation& clone,
                                 const BackupFiles& files)
{
    const auto status = files.status(source);
    if (status.type == BackupFiles::Type::missing)
        throw std::system_error(ENOENT, std::generic_category(), source);
    if (status.type == BackupFiles::Type::link) // A snapshot neither holds nor follows one.
        throw std::system_error(BackupFormatError::unsupportedLink, source);
    if (status.type == BackupFiles::Type::folder) {
        // Folders are made anew and their files cloned one by one, so that each entry passes the
        // link check above. Cloning a folder as a whole would carry links along unseen.
        files.makeFolder(target, 0700);
        for (const auto& name : files.list(source))
            cloneDirectory(join(source, name), join(target, name), clone, files);
        return;
    }
    // A clone operation handed in replaces the one of `files`; an empty one selects the default.
    if (clone)
        clone(source, target);
    else
        files.cloneFile(source, target);
}

// Uses up the snapshot when it lies in the destination, since finalizeBackup moves its folder
// away. In the other case the snapshot stays where it is, and removing it is left to the caller
// through removeSnapshot.
std::string BackupStore::saveSnapshot(const Snapshot& snapshot, const std::string& destination, bool automatic,
                                      const std::vector<std::string>& containers, const RuntimeSettings& settings,
                                      Date now, const BackupFiles& files)
{
    checkDestination(destination, files);
    // Resolved paths are compared, because the same folder can be written in two ways, for
    // instance through a link.
    if (files.resolve(parentOf(snapshot.directory)) == files.resolve(destination)) {
        // The clone lies in the destination already: it becomes the backup, nothing is copied.
        return finalizeBackup(snapshot.directory, destination, fullBackupManifest(automatic, containers, settings, now),
                              std::nullopt, now, files);
    }
    return copyIntoBackup(snapshot.directory, destination, automatic, containers, settings, now, files);
}

std::string BackupStore::copyRuntimeData(const std::string& destination, bool automatic,
                                         const std::vector<std::string>& containers, const RuntimeSettings& settings,
                                         Date now, const BackupFiles& files)
{
    const std::string dataFolder = RuntimeSettings::directory();
    // The source is the live data, so the lock covers the copying and also the hashing and
    // checking inside copyIntoBackup.
    return withRuntimeLock(dataFolder, [&] {
        return copyIntoBackup(dataFolder, destination, automatic, containers, settings, now, files);
    });
}

void BackupStore::copyItem(const std::string& source, const std::string& target, const BackupFiles& files)
{
    const auto status = files.status(source);
    if (status.type == BackupFiles::Type::missing)
        throw std::system_error(ENOENT, std::generic_category(), source);
    // The status is that of the link itself, not of its target; following it could bring data from
    // outside the runtime folder into the backup.
    if (status.type == BackupFiles::Type::link)
        throw AppFailure(localized("Backup enthält unerlaubte symbolische Links."));
    if (status.type != BackupFiles::Type::folder) {
        files.copyFile(source, target);
        return;
    }
    files.makeFolder(target, 0700);
    for (const auto& name : files.list(source))
        copyItem(join(source, name), join(target, name), files);
}

void BackupStore::removeSnapshot(const Snapshot& snapshot, const BackupFiles& files)
{
    files.remove(snapshot.directory);
}

} // namespace qb
