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

// The manifest of a folder that verifies without its files; nothing for one that does not. With
// `strict`, a folder whose files cannot be read is no answer: that failure is thrown, so that
// retention never decides on what it could not read.
std::optional<BackupManifest> readManifest(const std::string& folder, const BackupFiles& files, bool strict = false)
{
    try {
        return BackupStore::verify(folder, false, files);
    } catch (const std::system_error& error) {
        if (strict && error.code() != BackupFormatError::corruptFile && !isMissing(error))
            throw;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt; // It does not decode.
    }
}

std::vector<BackupEntry> listEntries(const std::string& folder, const BackupFiles& files, bool strict)
{
    std::vector<BackupEntry> found;
    for (const auto& name : files.list(folder)) {
        if (!hasBackupExtension(name))
            continue;
        const std::string url = join(folder, name);
        if (auto manifest = readManifest(url, files, strict))
            found.push_back({.url = url, .manifest = std::move(*manifest)});
    }
    std::ranges::sort(found, std::greater<>(), [](const BackupEntry& entry) { return entry.manifest.created; });
    return found;
}

// The folder and archive of a backup outside a finished backup folder, or of one inside it.
// Without `strict`, what cannot be read counts as absent; with it, that failure is thrown (only
// a missing entry is absent).
std::optional<IndividualBackupEntry> entryInFolder(const std::string& path, const BackupFiles& files, bool strict)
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
    } catch (const std::system_error& error) {
        if (strict && !isMissing(error))
            throw;
        // An unreadable folder holds nothing.
    }
    for (const auto& name : names) {
        if (name.starts_with('.') || !isArchiveName(name))
            continue;
        try {
            if (files.status(join(folder, name)).type == BackupFiles::Type::file)
                archives.push_back(name);
        } catch (const std::system_error&) {
            if (strict)
                throw;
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

std::optional<IndividualBackupEntry> recognise(const std::string& path, const BackupFiles& files, bool strict)
{
    if (!hasBackupExtension(lastComponent(path)))
        return entryInFolder(path, files, strict);
    const auto manifest = readManifest(path, files, strict);
    if (!manifest || manifest->kind != "individual")
        return std::nullopt;
    std::vector<std::string> markers;
    for (const auto& [file, hash] : manifest->hashes) {
        if (file.ends_with("/container.json") || file.ends_with("/volume-name.txt"))
            markers.push_back(file);
    }
    if (markers.size() != 1)
        return std::nullopt;
    return entryInFolder(join(path, parentOf(markers.front())), files, strict);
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
    return listEntries(folder, files, false);
}

void BackupStore::pruneBackups(const std::string& folder, const std::optional<std::string>& kind, std::int64_t keep,
                               const std::optional<std::string>& justWritten, const BackupFiles& files)
{
    std::vector<BackupEntry> series = listEntries(folder, files, true);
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
    for (const auto& name : files.list(folder)) {
        if (name.starts_with('.') || name == written)
            continue;
        const std::string child = join(folder, name);
        // What cannot be read stops the pass: retention decides nothing on a guess.
        const BackupFiles::Status status = files.status(child);
        if (status.type != BackupFiles::Type::folder || !recognise(child, files, true))
            continue;
        std::optional<bool> belongs;
        std::optional<Date> date;
        if (hasBackupExtension(name)) {
            if (const auto manifest = readManifest(child, files, true)) {
                date = manifest->created; // A copy keeps it; it changes the folder's creation date.
                if (manifest->retentionKey)
                    belongs = *manifest->retentionKey == key;
            }
        } else {
            try {
                belongs = files.read(join(child, ".backup-plan")) == key;
            } catch (const std::system_error& error) {
                if (!isMissing(error))
                    throw; // A plan file that cannot be read decides nothing.
            }
        }
        if (!belongs.value_or(name.starts_with(legacyPrefix)))
            continue;
        members.push_back({.url = child, .date = date.value_or(status.created.value_or(Date::distantPast()))});
    }
    std::ranges::sort(members, std::greater<>(), &SeriesMember::date);
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(keep - 1, 0));
    for (std::size_t i = kept; i < members.size(); ++i)
        deleteBackup(members[i].url, files);
}

std::optional<IndividualBackupEntry> BackupStore::individualEntry(const std::string& path, const BackupFiles& files)
{
    try {
        return recognise(path, files, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qb
