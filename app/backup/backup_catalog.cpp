/*
 * Builds the catalog of what can be restored from a set of backup folders. restoreCatalog resolves
 * the folders and hands each distinct one to a single CatalogScan, which tells whole backups with
 * a manifest from individual ones and files its finds by category. Each find passes through offer,
 * whose record of resolved paths spans all folders, so an item reached in two ways is listed once.
 * finish sorts and must come last, since it moves the catalog out. A folder that cannot be listed
 * or a backup that fails verification is left out without stopping the scan.
 */
#include <algorithm>
#include <exception>
#include <regex>
#include <set>

#include "app/backup/backup_store.h"
#include "app/runtime/inventory.h"
#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::lastComponent;
using paths::parentOf;

// Counted in characters, not bytes. A name of this length may be the front of a longer one, so
// volumeName takes only shorter ones as they stand.
constexpr std::size_t cutNameLength = 60; // how long a volume's name in a folder name may be

// Cuts at the last dot: "db.v2.tar" becomes "db.v2". A name whose only dot leads it, such as
// ".tar", stays whole.
std::string withoutExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The byte offsets of the text's characters (UTF-8), and its end.
std::vector<std::size_t> characterStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are skipped. For "né", three bytes
        // long, the result is 0, 1 and the end, 3.
        if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80)
            starts.push_back(at);
    }
    starts.push_back(text.size());
    return starts;
}

// The first `count` characters of the text, or all of it.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    const auto starts = characterStarts(text);
    // There is one offset more than there are characters, so starts[count] is the byte just after
    // the last character kept.
    return count + 1 >= starts.size() ? text : text.substr(0, starts[count]);
}

std::size_t characterCount(const std::string& text)
{
    return characterStarts(text).size() - 1;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto character = characters::at(text, at);
        if (!character.valid)
            return false;
        at += character.size;
    }
    return true;
}

// An empty result means that neither the text file nor the folder's name tells the volume, or that
// a possibly shortened name fits no volume or several.
std::string volumeName(const IndividualBackupEntry& entry, const std::vector<std::string>& volumes,
                       const BackupFiles& files)
{
    try {
        std::string text = files.read(join(entry.url, "volume-name.txt"));
        if (!text.empty() && isUtf8(text))
            return text;
    } catch (const std::exception&) {
        // The folder's name tells it instead, as it does for a file that is not UTF-8 text.
    }
    const std::string component = lastComponent(entry.url);
    const auto starts = characterStarts(component);
    const std::size_t characters = starts.size() - 1;
    // The folder's name must end in a 36-character UUID. Counting in characters keeps the cuts
    // from falling inside a multi-byte one.
    if (characters < 36 || !Uuid::parse(component.substr(starts[characters - 36])))
        return {};
    // Drops the UUID and the separator before it: "volume-data-TIME-UUID" leaves
    // "volume-data-TIME", from which the first pattern takes "data".
    const std::string base = characters < 37 ? std::string() : component.substr(0, starts[characters - 37]);
    // Here the name stands before the time, in the next pattern after "-volume-". Both are
    // anchored at both ends, so a name with hyphens of its own, such as "my-data", is captured
    // whole.
    static const std::regex exported("^volume-(.+)-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z$");
    static const std::regex planned(
        "^(?:manual|automatic-[0-9a-fA-F-]{36})-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-"
        "[0-9]{2}Z-volume-(.+)$");
    std::smatch match;
    if (!std::regex_search(base, match, base.starts_with("volume-") ? exported : planned) || !match[1].matched)
        return {};
    std::string captured = match[1].str();
    if (characterCount(captured) < cutNameLength)
        return captured;
    // A set, so that a volume listed twice still counts as one match.
    std::set<std::string> fitting;
    for (const auto& volume : volumes) {
        if (firstCharacters(volume, cutNameLength) == captured)
            fitting.insert(volume);
    }
    // Two volumes that share their first 60 characters leave the name open, as does an empty list.
    return fitting.size() == 1 ? *fitting.begin() : std::string();
}

// The file must hold a non-empty array of objects, whose first one gives the name. Any other
// content and any read or parse error give an empty name.
std::string containerName(const IndividualBackupEntry& entry, const BackupFiles& files)
{
    try {
        const json::Value root = json::parse(files.read(join(entry.url, "container.json")));
        if (!root.is_array() || root.empty() ||
            !std::ranges::all_of(root, [](const json::Value& item) { return item.is_object(); }))
            return {};
        const auto name = root.front().find("Name");
        if (name == root.front().end() || !name->is_string())
            return {};
        std::string text = name->get<std::string>();
        // "/web" becomes "web". A text of slashes alone becomes empty, because npos as the count
        // erases to the end.
        text.erase(0, text.find_first_not_of('/'));
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

// Collects choices over any number of scan calls. It keeps only a reference to the file
// operations, which must outlive it.
class CatalogScan {
public:
    explicit CatalogScan(const BackupFiles& files) : files_(files) {}

    void scan(const std::string& folder)
    {
        std::vector<std::string> names;
        try {
            names = files_.list(folder);
        } catch (const std::exception&) {
            return; // A folder that cannot be listed offers nothing.
        }
        for (const auto& name : names) {
            if (!name.starts_with('.'))
                scanChild(join(folder, name));
        }
    }

    RestoreCatalog finish()
    {
        for (auto& [category, choices] : catalog_)
            std::ranges::sort(choices, BackupRestoreChoice::ordering);
        return std::move(catalog_);
    }

private:
    void scanChild(const std::string& child)
    {
        const std::string name = lastComponent(child);
        if (withoutExtension(name) + std::string(BackupStore::folderExtension) != name) {
            // No manifest is read on this path, so the file system's creation date serves. An
            // entry without one sorts behind the dated ones.
            Date created = Date::distantPast();
            try {
                created = files_.status(child).created.value_or(Date::distantPast());
            } catch (const std::exception&) {
                // Listed with the earliest date.
            }
            offerEntry(child, child, created);
            return;
        }
        BackupManifest manifest;
        try {
            manifest = BackupStore::verify(child, false, files_);
        } catch (const std::exception&) {
            return;
        }
        // Without a kind the folder is one full backup and is offered as a unit, not file by file.
        if (!manifest.kind) {
            offer(child, "", manifest.created, BackupRestoreCategory::full);
            return;
        }
        // The manifest's list decides what is offered, not the folder's contents.
        for (const auto& [key, hash] : manifest.hashes)
            offerKey(child, key, manifest);
    }

    // The first matching branch wins, and a key that fits none is ignored. The image branches must
    // precede the general ".tar" one, which in a "volumes" backup would take their archives too.
    void offerKey(const std::string& backup, const std::string& key, const BackupManifest& manifest)
    {
        const std::string file = join(backup, key);
        const Date created = manifest.created;
        const auto fileStem = [&] { return withoutExtension(lastComponent(file)); };
        if (key == "images.tar") {
            offer(file, "", created, BackupRestoreCategory::images);
        } else if (key.starts_with("images/") && key.ends_with(".tar")) {
            std::string image = fileStem();
            // A name recorded in the manifest wins over the file stem: "images/nginx.tar" is
            // "nginx" only when there is no entry for that key.
            if (manifest.imageNames) {
                if (const auto named = manifest.imageNames->find(key); named != manifest.imageNames->end())
                    image = named->second;
            }
            offer(file, std::move(image), created, BackupRestoreCategory::images);
        } else if (key == "networks.json" || key == "networks/networks.json") {
            offer(file, "", created, BackupRestoreCategory::networks);
        } else if ((key.starts_with("containers/") && key.ends_with("/container.json")) ||
                   (key.starts_with("volumes/") && key.ends_with("/volume-name.txt"))) {
            // The key names a file, but the folder around it is offered:
            // "containers/web/container.json" gives "containers/web".
            offerEntry(parentOf(file), parentOf(file), created);
        } else if (key.ends_with(".tar") && (manifest.kind == "volumes" || isTwoPartVolumeArchive(key))) {
            offer(file, fileStem(), created, BackupRestoreCategory::volume);
        }
    }

    // Accepts what lies directly in "volumes/" (8 characters): "volumes/db.tar" leaves "db.tar",
    // while "volumes/db/data.tar" leaves a slash and is refused. The ".tar" ending is the caller's
    // check.
    static bool isTwoPartVolumeArchive(const std::string& key)
    {
        if (!key.starts_with("volumes/"))
            return false;
        const std::string rest = key.substr(8);
        return !rest.empty() && rest.find('/') == std::string::npos;
    }

    // The individual backup at `path`, offered as `url` under its display name.
    void offerEntry(const std::string& path, const std::string& url, Date created)
    {
        const auto entry = BackupStore::individualEntry(path, files_);
        if (!entry)
            return;
        // Without a volume list, a name of 60 or more characters read from the folder's name comes
        // back empty, and the last path component is shown instead.
        std::string name = entry->displayName({}, files_);
        if (name.empty())
            name = lastComponent(url);
        offer(url, name, created, entry->isVolume ? BackupRestoreCategory::volume : BackupRestoreCategory::container);
    }

    // Skips what is missing or cannot be resolved. Duplicates are told by resolved path, yet the
    // choice keeps the path it was found under; the first find wins with its name and date.
    void offer(const std::string& url, std::string name, Date created, BackupRestoreCategory category)
    {
        std::string identity;
        try {
            if (files_.status(url).type == BackupFiles::Type::missing)
                return;
            identity = files_.resolve(url);
        } catch (const std::exception&) {
            return;
        }
        if (!seen_.insert(identity).second)
            return; // met another way before
        catalog_[category].push_back({.url = url, .name = std::move(name), .created = created});
    }

    const BackupFiles& files_;
    std::set<std::string> seen_;
    RestoreCatalog catalog_;
};

} // namespace

bool BackupRestoreChoice::ordering(const BackupRestoreChoice& a, const BackupRestoreChoice& b)
{
    if (a.created != b.created)
        return a.created > b.created;
    if (a.name != b.name) {
        // One per thread and kept, so that a sort does not build it anew for each comparison.
        static thread_local const LocalizedOrder order;
        const int compared = order.compare(a.name, b.name);
        // Different names may compare as equal; the url then decides, which keeps the order
        // definite.
        if (compared != 0)
            return compared < 0;
    }
    return a.url < b.url;
}

// Empty when the name cannot be told, so callers need a substitute. The volumes matter only for a
// volume whose name may have been cut.
std::string IndividualBackupEntry::displayName(const std::vector<std::string>& volumes, const BackupFiles& files) const
{
    try {
        return isVolume ? volumeName(*this, volumes, files) : containerName(*this, files);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> BackupStore::resolvedFolders(const std::set<std::string>& folders, const BackupFiles& files)
{
    std::vector<std::string> resolved;
    for (const auto& folder : folders) {
        try {
            resolved.push_back(files.resolve(folder));
        } catch (const std::exception&) {
            // Kept as given, so the result has one entry for each folder, in the same order.
            resolved.push_back(folder);
        }
    }
    return resolved;
}

RestoreCatalog BackupStore::restoreCatalog(const std::set<std::string>& folders, const BackupFiles& files)
{
    const auto resolved = resolvedFolders(folders, files);
    CatalogScan scan(files);
    // Resolving can make two entries equal, such as a folder and a link to it; the set has it
    // scanned once.
    for (const auto& folder : std::set<std::string>(resolved.begin(), resolved.end()))
        scan.scan(folder);
    return scan.finish();
}

} // namespace qb
