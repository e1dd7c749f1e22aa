#include "app/backup/backup_store.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/paths.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::lastComponent;
using paths::parentOf;

bool hasBackupExtension(const std::string& name)
{
    return name.size() > BackupStore::folderExtension.size() && name.ends_with(BackupStore::folderExtension);
}

bool isArchiveName(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == "tar";
}

bool isMissing(const std::system_error& error)
{
    return error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory;
}

// What a folder named as a finished backup holds: its manifest when it verifies without its
// files. Without one, `unreadable` tells a folder that could not be read (the disk failed, access
// was refused) from one that has no manifest or a broken one: the first may still be a version
// of any series, the second is none.
struct ManifestReading {
    std::optional<BackupManifest> manifest;
    bool unreadable = false;
};

ManifestReading readManifest(const std::string& folder, const BackupFiles& files)
{
    try {
        return {.manifest = BackupStore::verify(folder, false, files)};
    } catch (const std::system_error& error) {
        return {.manifest = std::nullopt,
                .unreadable = error.code() != BackupFormatError::corruptFile && !isMissing(error)};
    } catch (const std::exception&) {
        return {}; // It does not decode.
    }
}

// The finished backups among the children of `folder`, newest first. `unreadable` is set when a
// child named as one could not be read.
std::vector<BackupEntry> listEntries(const std::string& folder, const BackupFiles& files, bool& unreadable)
{
    std::vector<BackupEntry> found;
    for (const auto& name : files.list(folder)) {
        if (!hasBackupExtension(name))
            continue;
        const std::string url = join(folder, name);
        auto reading = readManifest(url, files);
        unreadable = unreadable || reading.unreadable;
        if (reading.manifest)
            found.push_back({.url = url, .manifest = std::move(*reading.manifest)});
    }
    std::ranges::sort(found, std::greater<>(), [](const BackupEntry& entry) { return entry.manifest.created; });
    return found;
}

// The folder and archive of a backup outside a finished backup folder, or of one inside it.
// Throws when `path` itself or one of the two marker files cannot be read.
std::optional<IndividualBackupEntry> entryInFolder(const std::string& path, const BackupFiles& files)
{
    std::string folder = path;
    std::optional<std::string> named;
    const auto self = files.status(path);
    if (self.type == BackupFiles::Type::file && isArchiveName(lastComponent(path))) {
        folder = parentOf(path);
        named = lastComponent(path);
    }
    std::vector<std::string> archives;
    std::vector<std::string> names;
    try {
        names = files.list(folder);
    } catch (const std::system_error&) {
        // A folder that cannot be listed holds nothing.
    }
    for (const auto& name : names) {
        if (name.starts_with('.') || !isArchiveName(name))
            continue;
        try {
            if (files.status(join(folder, name)).type == BackupFiles::Type::file)
                archives.push_back(name);
        } catch (const std::system_error&) {
            // An entry that cannot be read is passed over.
        }
    }
    if (archives.size() != 1 || (named && archives.front() != *named))
        return std::nullopt;
    const bool container = files.status(join(folder, "container.json")).type != BackupFiles::Type::missing;
    const bool volume = files.status(join(folder, "volume-name.txt")).type != BackupFiles::Type::missing;
    if (container && volume)
        return std::nullopt;
    if (!container && !volume && archives.front() != BackupStore::legacyVolumeArchiveName)
        return std::nullopt;
    return IndividualBackupEntry{.url = folder, .archive = join(folder, archives.front()), .isVolume = !container};
}

// The backup of one container or volume in the finished backup `path` with `manifest`.
std::optional<IndividualBackupEntry> entryInBackup(const std::string& path, const BackupManifest& manifest,
                                                   const BackupFiles& files)
{
    if (manifest.kind != "individual")
        return std::nullopt;
    std::vector<std::string> markers;
    for (const auto& [file, hash] : manifest.hashes) {
        if (file.ends_with("/container.json") || file.ends_with("/volume-name.txt"))
            markers.push_back(file);
    }
    if (markers.size() != 1)
        return std::nullopt;
    return entryInFolder(join(path, parentOf(markers.front())), files);
}

// individualEntry, with the manifest of a finished backup already read. Never throws.
std::optional<IndividualBackupEntry> recognise(const std::string& path, const BackupManifest* manifest,
                                               const BackupFiles& files)
{
    try {
        if (!hasBackupExtension(lastComponent(path)))
            return entryInFolder(path, files);
        if (manifest)
            return entryInBackup(path, *manifest, files);
        const auto reading = readManifest(path, files);
        return reading.manifest ? entryInBackup(path, *reading.manifest, files) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Deletes an old backup so that no listing ever sees it half deleted: it is first moved under a
// hidden name beside itself, which listings pass over, and then removed.
void deleteBackup(const std::string& backup, const BackupFiles& files)
{
    const std::string hidden = join(parentOf(backup), ".backup-deleting-" + Uuid::random().text());
    files.move(backup, hidden);
    files.remove(hidden);
}

struct SeriesMember {
    std::string url;
    Date date;
};

} // namespace

std::vector<BackupEntry> BackupStore::entries(const std::string& folder, const BackupFiles& files)
{
    bool unreadable = false;
    return listEntries(folder, files, unreadable);
}

// A neighbour that cannot be read is passed over, and never fails the run that has just written
// and verified its backup. Where it may be a version of the series (a folder named as a finished
// backup, or a recognised one whose plan file cannot be read), the pass deletes nothing: with it
// unread, what counts as the oldest versions is not known.
void BackupStore::pruneBackups(const std::string& folder, const std::optional<std::string>& kind, std::int64_t keep,
                               const std::optional<std::string>& justWritten, const BackupFiles& files)
{
    bool unreadable = false;
    std::vector<BackupEntry> series = listEntries(folder, files, unreadable);
    if (unreadable)
        return;
    std::erase_if(series, [&](const BackupEntry& entry) { return entry.manifest.kind != kind; });
    std::int64_t kept = std::max<std::int64_t>(keep, 1);
    if (justWritten) {
        // The new backup is the first version, even when others carry later dates.
        const std::string name = lastComponent(*justWritten);
        std::erase_if(series, [&](const BackupEntry& entry) { return lastComponent(entry.url) == name; });
        --kept;
    }
    for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(kept, std::ssize(series))); i < series.size();
         ++i)
        deleteBackup(series[i].url, files);
}

void BackupStore::pruneIndividualBackups(const std::string& folder, const std::string& key, std::int64_t keep,
                                         const std::string& justWritten, const BackupFiles& files)
{
    const std::string legacyPrefix = "automatic-" + key + "-";
    const std::string written = lastComponent(justWritten);
    std::vector<SeriesMember> members;
    bool unreadable = false;
    for (const auto& name : files.list(folder)) {
        if (name.starts_with('.') || name == written)
            continue;
        const std::string child = join(folder, name);
        const bool finished = hasBackupExtension(name);
        BackupFiles::Status status;
        try {
            status = files.status(child);
        } catch (const std::system_error&) {
            unreadable = unreadable || finished;
            continue;
        }
        if (status.type != BackupFiles::Type::folder)
            continue;
        std::optional<BackupManifest> manifest;
        if (finished) {
            auto reading = readManifest(child, files);
            unreadable = unreadable || reading.unreadable;
            if (!reading.manifest)
                continue; // no backup of one thing
            manifest = std::move(reading.manifest);
        }
        if (!recognise(child, manifest ? &*manifest : nullptr, files))
            continue;
        std::optional<bool> belongs;
        std::optional<Date> date;
        if (manifest) {
            date = manifest->created; // A copy keeps it; it changes the folder's creation date.
            if (manifest->retentionKey)
                belongs = *manifest->retentionKey == key;
        } else {
            try {
                belongs = files.read(join(child, ".backup-plan")) == key;
            } catch (const std::system_error& error) {
                if (!isMissing(error)) {
                    unreadable = true; // It names its series, but not so that it can be read.
                    continue;
                }
            }
        }
        if (!belongs.value_or(name.starts_with(legacyPrefix)))
            continue;
        members.push_back({.url = child, .date = date.value_or(status.created.value_or(Date::distantPast()))});
    }
    if (unreadable)
        return;
    std::ranges::sort(members, std::greater<>(), &SeriesMember::date);
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(keep - 1, 0));
    for (std::size_t i = kept; i < members.size(); ++i)
        deleteBackup(members[i].url, files);
}

std::optional<IndividualBackupEntry> BackupStore::individualEntry(const std::string& path, const BackupFiles& files)
{
    return recognise(path, nullptr, files);
}

} // namespace qb
