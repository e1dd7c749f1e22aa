#include <exception>
#include <string>
#include <vector>

#include "app/backup/backup_store.h"
#include "app/runtime/runtime_lock.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::lastComponent;

std::string previousName(std::string_view item)
{
    return "previous-" + std::string(item);
}

void removeQuietly(const std::string& path, const BackupFiles& files)
{
    try {
        files.remove(path);
    } catch (const std::exception&) {
        // A staging folder that cannot be removed stays; it holds nothing the data folder lacks.
    }
}

// The backup's items copied into the staging folder, hashed again against the manifest (the copy
// may differ from what was verified) and made durable, so that the renames of the swap publish
// whole files.
void stageCopies(const std::string& backup, const std::string& staging, const BackupManifest& manifest,
                 const BackupFiles& files)
{
    for (const auto item : BackupStore::runtimeItems)
        BackupStore::copyItem(join(backup, item), join(staging, item), files);
    std::vector<std::string> copied;
    for (const auto& [path, expected] : manifest.hashes) {
        if (lastComponent(path) == BackupStore::skippedName)
            continue;
        if (files.sha256(join(staging, path)) != expected)
            throwCorruptBackup(join(staging, path));
        copied.push_back(path);
    }
    BackupStore::syncTree(staging, copied, files);
}

// Moves the previous items back, last moved first, each one whatever happened to the others.
// Returns the descriptions of the moves that failed; empty when the data folder is as before.
std::vector<std::string> rollBack(const std::string& dataFolder, const std::string& staging,
                                  const std::vector<std::string_view>& moved, const BackupFiles& files)
{
    std::vector<std::string> failures;
    for (auto item = moved.rbegin(); item != moved.rend(); ++item) {
        const std::string live = join(dataFolder, *item);
        const std::string previous = join(staging, previousName(*item));
        removeQuietly(live, files); // a new item moved in, if any; a copy of the backup's
        try {
            if (files.status(previous).type != BackupFiles::Type::missing)
                files.move(previous, live);
        } catch (const std::exception& error) {
            failures.push_back(describe(error));
        }
    }
    try {
        files.syncFolder(dataFolder);
    } catch (const std::exception& error) {
        failures.push_back(describe(error));
    }
    return failures;
}

std::string joinedLines(const std::string& first, const std::vector<std::string>& more)
{
    std::string text = first;
    for (const auto& line : more)
        text += "\n" + line;
    return text;
}

} // namespace

BackupManifest BackupStore::restore(const std::string& backup, const BackupFiles& files)
{
    return withRuntimeLock(RuntimeSettings::directory(), [&] { return restoreRuntimeData(backup, files); });
}

BackupManifest BackupStore::restoreRuntimeData(const std::string& backup, const BackupFiles& files)
{
    const std::string dataFolder = RuntimeSettings::directory();
    BackupManifest manifest = verify(backup, true, files);
    if (manifest.kind) {
        throw AppFailure(
            localized("Diese Sicherung enthält Volume-Archive. Bitte die TAR-Dateien über Volume importieren öffnen."));
    }

    const std::string staging = join(dataFolder, "backup-restore-" + Uuid::random().text());
    files.makeFolder(staging, 0700);
    try {
        stageCopies(backup, staging, manifest, files);
    } catch (...) {
        removeQuietly(staging, files); // The live data is untouched: the copies are of no use.
        throw;
    }

    std::vector<std::string_view> moved;
    try {
        for (const auto item : runtimeItems) {
            const std::string live = join(dataFolder, item);
            if (files.status(live).type != BackupFiles::Type::missing)
                files.move(live, join(staging, previousName(item)));
            moved.push_back(item);
            files.move(join(staging, item), live);
        }
        files.syncFolder(dataFolder);
        files.syncFolder(staging);
    } catch (const std::exception& error) {
        const auto failures = rollBack(dataFolder, staging, moved, files);
        if (!failures.empty()) {
            // What the data folder lacks is still in the staging folder: it stays.
            throw AppFailure(joinedLines(describe(error), failures));
        }
        removeQuietly(staging, files);
        throw;
    }
    removeQuietly(staging, files); // Now it holds only the replaced data.
    return manifest;
}

} // namespace qb
