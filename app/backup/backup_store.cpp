/*
 * Turns a staging folder into a finished backup and checks backups that exist. finalizeBackup
 * lists and hashes the files, writes the manifest, verifies the result by reading it again, syncs
 * it to disk and only then moves it to its final name, so that order must be kept. verify runs the
 * same check on a finished folder. A manifest's kind decides which paths it may name, and the
 * sorted file list is what both hashing and comparison build on.
 */
#include "app/backup/backup_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using paths::join;
using paths::lastComponent;

constexpr std::size_t mostHashingThreads = 4;

// Empty parts are kept on purpose: "a//b" gives "a", "" and "b", and "/x" gives "" and "x".
// isPlainName then refuses them, so doubled and leading slashes do not slip through.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            return parts;
        path.remove_prefix(slash + 1);
    }
}

bool isPlainName(std::string_view part)
{
    return !part.empty() && part != "." && part != "..";
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}

// Hashes the files of `folder` side by side, taking them in list order. Once one fails (its hash
// cannot be had, or `accept` refuses it) no further file is begun, and the first failure in list
// order is thrown: the same failure that hashing one after the other would meet.
std::vector<std::string> hashSideBySide(const std::string& folder, const std::vector<std::string>& paths,
                                        const BackupFiles& files, HoleMemo* memo,
                                        const std::function<void(std::size_t, const std::string&)>& accept)
{
    // Each index has its own slot in both vectors, so the threads write without a lock.
    std::vector<std::string> digests(paths.size());
    std::vector<std::exception_ptr> failures(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        while (!failed.load()) {
            // Indexes are handed out in ascending order and a file once begun is finished. When
            // file 5 fails, files 0 to 4 have therefore all been taken and still record their own
            // failures, which is why the first one in list order is certain to be found.
            const std::size_t index = next.fetch_add(1);
            if (index >= paths.size())
                return;
            try {
                digests[index] = files.sha256(join(folder, paths[index]), memo);
                // `accept` runs on several threads at once, so it must not change shared data
                // without protection.
                accept(index, digests[index]);
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is
                // stored and thrown later by the calling thread.
                failures[index] = std::current_exception();
                failed.store(true);
            }
        }
    };
    {
        // The end of this block joins the threads. The results may be read only after that.
        std::vector<std::jthread> workers;
        const std::size_t count = std::min(paths.size(), mostHashingThreads);
        // Counting starts at 1 because the calling thread works too: ten files give three extra
        // threads, a single file none.
        for (std::size_t i = 1; i < count; ++i)
            workers.emplace_back(work);
        work();
    }
    for (const auto& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return digests;
}

void collectFiles(const std::string& root, const std::string& relative, const BackupFiles& files,
                  std::vector<std::string>& found)
{
    const std::string folder = relative.empty() ? root : join(root, relative);
    for (const auto& name : files.list(folder)) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        const auto status = files.status(join(root, path));
        // Checked before the name is looked at, so a link is refused even under the skipped name.
        if (status.type == BackupFiles::Type::link)
            throw AppFailure(localized("Backup enthält unerlaubte symbolische Links."));
        // Applies at any depth and to folders as well, whose whole content is then left out.
        if (name == BackupStore::skippedName)
            continue;
        if (status.type == BackupFiles::Type::folder)
            collectFiles(root, path, files, found);
        else if (status.type == BackupFiles::Type::file)
            found.push_back(path);
    }
}

bool holdsFullBackup(const BackupManifest& manifest)
{
    return manifest.hashes.contains("data.raw") &&
           std::ranges::any_of(manifest.hashes, [](const auto& entry) { return entry.first.starts_with("image/"); });
}

// Accepts "db.tar" and "volumes/db.tar", but neither "images/db.tar" nor "volumes/a/db.tar".
bool isVolumeArchivePath(std::string_view path)
{
    if (!path.ends_with(".tar"))
        return false;
    const auto parts = components(path);
    return (parts.size() == 1 && isPlainName(parts[0])) ||
           (parts.size() == 2 && parts[0] == "volumes" && isPlainName(parts[1]));
}

// Goes from cheap to costly: the manifest alone, then the list of files, then their hashes. A
// backup with a wrong file list is refused before anything is hashed.
BackupManifest verifyFolder(const std::string& folder, bool checkFiles, const BackupFiles& files, HoleMemo* memo)
{
    // Must be asked here, because fileList resolves the folder first and would no longer see that
    // it is a link.
    if (files.status(folder).type == BackupFiles::Type::link)
        throwCorruptBackup(folder);
    const auto manifest = json::decode<BackupManifest>(files.read(join(folder, BackupStore::manifestName)));
    BackupStore::checkManifest(manifest, folder);
    if (!checkFiles)
        return manifest;

    std::vector<std::string> present = BackupStore::fileList(folder, files);
    // The manifest cannot hold its own hash, so it would otherwise count as an additional file.
    std::erase(present, std::string(BackupStore::manifestName));
    std::vector<std::string> expected;
    for (const auto& [path, hash] : manifest.hashes) {
        // fileList leaves these names out, so an entry for one would be reported as missing.
        if (lastComponent(path) != BackupStore::skippedName)
            expected.push_back(path);
    }
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // Both lists must be in ascending order for this: fileList sorts `present`, and `expected`
    // takes over the order of the hashes. With a, b expected and b, c present, a is missing and c
    // is extra.
    std::ranges::set_difference(expected, present, std::back_inserter(missing));
    std::ranges::set_difference(present, expected, std::back_inserter(extra));
    if (!missing.empty() || !extra.empty()) {
        throw AppFailure(localized("Backup-Dateiliste stimmt nicht überein. Fehlende Dateien: ") + joined(missing) +
                         localized("; zusätzliche Dateien: ") + joined(extra));
    }
    hashSideBySide(folder, present, files, memo, [&](std::size_t index, const std::string& digest) {
        // The lookup cannot fail: both lists were just found equal, so each present path has its
        // hash.
        if (manifest.hashes.at(present[index]) != digest)
            throw AppFailure(localized("Backup-Prüfsumme stimmt nicht überein: ") + present[index]);
    });
    return manifest;
}

} // namespace

// The limit counts characters, not bytes, and each one becomes a single ASCII byte: "Büro 1" gives
// "B_ro_1". Different names can end up the same, so callers that need distinct names must add
// something of their own, as the image backup does with the digest.
std::string fileSafeName(std::string_view name, std::size_t limit)
{
    std::string safe;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < name.size() && characters < limit; ++characters) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const bool allowed = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                             (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' || byte == '-';
        safe += allowed ? static_cast<char>(byte) : '_';
        // One character of UTF-8 is its lead byte and the continuation bytes after it.
        std::size_t length = 1;
        // Without this, the two bytes of "ü" would become two underscores. A stray continuation
        // byte lies below 0xc0 and counts as a character by itself.
        if (byte >= 0xc0) {
            while (at + length < name.size() && length < 4 &&
                   (static_cast<unsigned char>(name[at + length]) & 0xc0) == 0x80)
                ++length;
        }
        at += length;
    }
    return safe;
}

void BackupStore::checkDestination(const std::string& folder, const BackupFiles& files)
{
    if (files.statusFollowingLinks(folder).type != BackupFiles::Type::folder)
        throw std::system_error(ENOENT, std::generic_category(), folder);
    const std::string dataFolder = RuntimeSettings::directory();
    std::string runtime = dataFolder;
    try {
        runtime = files.resolve(dataFolder);
    } catch (const std::system_error& error) {
        // A data folder that does not exist yet is compared as it is named; any other failure
        // leaves the question open.
        if (error.code() != std::errc::no_such_file_or_directory && error.code() != std::errc::not_a_directory)
            throw;
    }
    const std::string destination = files.resolve(folder);
    // The added slash keeps a neighbour apart from a subfolder: with the runtime in "/data/run",
    // "/data/run/x" is refused and "/data/run-old" is not.
    if (destination == runtime || destination.starts_with(runtime + "/"))
        throw AppFailure(localized("Backup-Ziel muss ausserhalb des Runtime-Ordners liegen."));
}

std::vector<std::string> BackupStore::fileList(const std::string& folder, const BackupFiles& files)
{
    std::vector<std::string> found;
    collectFiles(files.resolve(folder), "", files, found);
    std::ranges::sort(found);
    return found;
}

std::string BackupStore::sha256(const std::string& file, const BackupFiles& files)
{
    return files.sha256(file);
}

bool BackupStore::isAllowedArchivePath(std::string_view path)
{
    const auto parts = components(path);
    // Refuses empty parts, "." and ".." at any position, so an accepted path cannot climb out of
    // the backup folder.
    if (!std::ranges::all_of(parts, isPlainName))
        return false;
    switch (parts.size()) {
    case 1:
        return parts[0] == "images.tar" || parts[0] == "networks.json";
    case 2:
        return (parts[0] == "networks" && parts[1] == "networks.json") ||
               ((parts[0] == "volumes" || parts[0] == "images") && parts[1].ends_with(".tar"));
    case 3:
        if (parts[0] == "containers")
            return parts[2] == "container.json" || parts[2].ends_with(".tar");
        if (parts[0] == "volumes")
            return parts[2] == "volume-name.txt" || parts[2].ends_with(".tar");
        return false;
    default:
        return false;
    }
}

// Judges the manifest alone and does not look at the files. An unknown kind matches no branch and
// counts as corrupt.
void BackupStore::checkManifest(const BackupManifest& manifest, const std::string& folder)
{
    if (manifest.format != 1)
        throwCorruptBackup(folder);
    const auto allPaths = [&](const auto& rule) {
        // True for an empty list, so a backup of shared resources that found nothing to save is
        // still valid, whereas a full backup must name its files.
        return std::ranges::all_of(manifest.hashes, [&](const auto& entry) { return rule(entry.first); });
    };
    bool sound = false;
    if (!manifest.kind)
        sound = holdsFullBackup(manifest);
    else if (*manifest.kind == "volumes")
        sound = allPaths(isVolumeArchivePath);
    else if (*manifest.kind == "resources" || *manifest.kind == "individual")
        sound = allPaths(isAllowedArchivePath);
    if (!sound)
        throwCorruptBackup(folder);
}

std::string BackupStore::finalizeBackup(const std::string& staging, const std::string& destination,
                                        BackupManifest manifest, const std::optional<std::string>& prefix, Date now,
                                        const BackupFiles& files)
{
    manifest.created = now;
    // Listed before the manifest is written, so that the manifest does not list itself.
    const std::vector<std::string> paths = fileList(staging, files);
    HoleMemo memo;
    const auto digests = hashSideBySide(staging, paths, files, &memo, [](std::size_t, const std::string&) {});
    manifest.hashes.clear();
    for (std::size_t i = 0; i < paths.size(); ++i)
        manifest.hashes[paths[i]] = digests[i];
    const std::string manifestFile = join(staging, manifestName);
    files.writeAtomically(manifestFile, json::write(manifest.toJson()));

    // Reads the files a second time and applies the path rules of the manifest's kind. A failure
    // throws before the move, so no backup appears under a final name.
    verifyFolder(staging, true, files, &memo);

    const std::string stem = (prefix ? *prefix + "-" : std::string()) + fileNameTimestamp(manifest.created);
    std::string target = join(destination, stem + std::string(folderExtension));
    // Two backups can share a timestamp; the second then gets the manifest's ID after it instead
    // of colliding with the first.
    if (files.status(target).type != BackupFiles::Type::missing)
        target = join(destination, stem + "-" + manifest.id.text() + std::string(folderExtension));

    std::vector<std::string> everything = paths;
    everything.emplace_back(manifestName);
    // Synced before the move, so that after a power loss the final name does not stand for content
    // that never reached the disk. Syncing the destination afterwards makes the new name itself
    // last.
    syncTree(staging, everything, files);
    files.move(staging, target);
    files.syncFolder(destination);
    return target;
}

void BackupStore::syncTree(const std::string& staging, const std::vector<std::string>& paths, const BackupFiles& files)
{
    // Descending order puts "volumes/db" before "volumes", so a folder is synced before its
    // parent, and the set keeps folders shared by several files from being synced twice.
    std::set<std::string, std::greater<>> folders;
    for (const auto& path : paths) {
        files.syncFile(join(staging, path));
        for (auto slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
            folders.insert(path.substr(0, slash));
            // At position 0, `slash - 1` would wrap round to the largest value, and the search
            // would find the same slash forever.
            if (slash == 0)
                break;
        }
    }
    for (const auto& folder : folders)
        files.syncFolder(join(staging, folder));
    files.syncFolder(staging);
}

BackupManifest BackupStore::verify(const std::string& folder, bool checkFiles, const BackupFiles& files)
{
    return verifyFolder(folder, checkFiles, files, nullptr);
}

} // namespace qb
