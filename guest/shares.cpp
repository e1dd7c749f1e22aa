/*
 * Brings the guest's mounts in line with the host's list of shares. Descriptors are checked first;
 * then apply unmounts what is no longer wanted, picks a place for each new share and mounts it
 * there, directly or as a bind from the staging folder. The record of mounts and the last
 * completed list are shared state under one mutex, which the public methods take and the private
 * helpers expect to be held.
 */
#include "guest/shares.h"

#include "platform/files.h"
#include "shared/failure.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <regex>
#include <system_error>

namespace qb::guest {

namespace {

// The guest's own top-level folders: a share never hides them.
constexpr std::array systemFolders{"bin",   "boot",   "data",       "dev",   "etc", "lib",  "lib32",
                                   "lib64", "libx32", "lost+found", "macos", "opt", "proc", "root",
                                   "run",   "sbin",   "srv",        "sys",   "tmp", "usr",  "var"};

// Accepts "/Users/me" but not "/", "/a/", "/a//b" or "/a/../b", so a share path cannot climb out
// of its place when it is put below another folder. A NUL is refused because c_str() would end the
// path there in a system call.
bool safeAbsolutePath(const std::string& path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        // For the last part `end` is the path's size, so `start` then passes it and the loop ends.
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// A folder that cannot be opened counts as not empty, which makes mountPointFor choose the place
// below /macos.
bool emptyFolder(const std::string& path)
{
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    (void)::closedir(folder);
    return empty;
}

void makeFolders(const std::string& path)
{
    try {
        files::createFolders(path, 0755);
    } catch (const std::exception& error) {
        throw AppFailure("Cannot create " + path + ": " + error.what());
    }
}

// 0, or the errno of the failed mount.
int mountAt(const char* source, const std::string& target, const char* type, unsigned long flags)
{
    return ::mount(source, target.c_str(), type, flags, nullptr) == 0 ? 0 : errno;
}

void mountOrThrow(const char* source, const std::string& target, const char* type, unsigned long flags)
{
    if (const int failure = mountAt(source, target, type, flags); failure != 0)
        throw AppFailure("Cannot mount " + target + ": " + std::system_category().message(failure));
}

} // namespace

std::vector<ShareRequest> parseShares(const json::Value& array)
{
    static const std::regex keyPattern(R"(share[0-9a-f]{32})");
    // Matches "macos" and "macos0" to "macos15", not "macos16" or "macos01". regex_match must
    // cover the whole string, so a key, later used as a folder name, cannot hold a slash or dots.
    static const std::regex tagPattern(R"(macos([0-9]|1[0-5])?)");
    std::vector<ShareRequest> shares;
    for (const auto& element : json::as<std::vector<json::Value>>(array, "$.shares")) {
        const json::Reader in(element, "$.shares[]");
        ShareRequest share;
        share.key = in.required<std::string>("key");
        share.tag = in.required<std::string>("tag");
        share.path = in.required<std::string>("path");
        share.readonly = in.required<bool>("readonly");
        share.directory = in.optional<std::string>("directory").value_or("");
        share.available = in.optional<bool>("available").value_or(true);
        if (!std::regex_match(share.key, keyPattern) || !std::regex_match(share.tag, tagPattern))
            throw AppFailure("Invalid share key or tag: " + share.key);
        // A directory is either absent or the already checked key, and it goes only with the plain
        // "macos" tag, the device that mountStaging mounts.
        if (!share.directory.empty() && (share.directory != share.key || share.tag != "macos"))
            throw AppFailure("Invalid share directory: " + share.directory);
        if (!safeAbsolutePath(share.path))
            throw AppFailure("Invalid share path: " + share.path);
        shares.push_back(std::move(share));
    }
    return shares;
}

std::string mountPointFor(const std::string& path, const std::string& root)
{
    // The path must start with a slash, as parseShares ensures. "/Users/me" gives "Users"; a
    // single part such as "/Users" is taken to its end. A first part among the system folders
    // sends the share below /macos: "/etc/x" becomes "/macos/etc/x".
    const auto first = path.substr(1, path.find('/', 1) - 1);
    bool free = std::find(systemFolders.begin(), systemFolders.end(), first) == systemFolders.end();
    // Every existing part of the path must be a real folder, and the path itself missing or empty.
    for (std::size_t end = path.find('/', 1); free; end = path.find('/', end + 1)) {
        // For "/Users/me" the prefixes are "/Users" and then "/Users/me", where `end` is npos and
        // the whole path is taken.
        const auto prefix = root + path.substr(0, end);
        struct stat info{};
        // lstat does not follow links, so a link fails the folder test below even when it points
        // to a folder.
        if (::lstat(prefix.c_str(), &info) != 0)
            break; // the rest does not exist yet
        if (!S_ISDIR(info.st_mode))
            free = false;
        else if (end == std::string::npos)
            free = emptyFolder(prefix);
        // Going on would search from npos + 1, which wraps to 0, and begin the path again.
        if (end == std::string::npos)
            break;
    }
    return free ? path : "/macos" + path;
}

json::Value Shares::apply(const std::vector<ShareRequest>& wanted)
{
    std::scoped_lock lock(mutex_);
    // The comparison includes the order. The same shares in another order go on, but find their
    // mounts kept below.
    if (applied_ && *applied_ == wanted)
        return answer();

    // Shares that changed or went: unmount first, so that a path can move.
    for (auto it = mounts_.begin(); it != mounts_.end();) {
        // Every field counts: a share that only changed to read-only is unmounted here and mounted
        // again below.
        if (std::find(wanted.begin(), wanted.end(), it->request) != wanted.end()) {
            ++it;
            continue;
        }
        // MNT_DETACH takes the mount away even while files in it are open. EINVAL also comes from
        // a target where nothing is mounted, as for a recorded share that got only an empty
        // folder.
        if (::umount2(it->mount.c_str(), MNT_DETACH) != 0 && errno != EINVAL && errno != ENOENT)
            throw AppFailure("Cannot unmount " + it->mount + ": " + std::system_category().message(errno));
        it = mounts_.erase(it);
    }
    // If the loop below throws, the same list does not return early next time, and the shares
    // already in mounts_ are skipped.
    applied_.reset();

    for (const auto& share : wanted) {
        if (std::any_of(mounts_.begin(), mounts_.end(), [&](const Mounted& m) { return m.request == share; }))
            continue;
        // Chosen after the unmounting, so that a path which an old share has left can count as
        // free again.
        const auto target = mountPointFor(share.path);
        makeFolders(target);
        if (!share.directory.empty()) {
            if (const int failure = mountStaging(); failure != 0)
                throw AppFailure("Cannot mount " + std::string(stagingFolder) + ": " +
                                 std::system_category().message(failure));
            // A share whose folder is missing on the host keeps an empty folder at its place.
            (void)bindFromStaging(share.directory, target, share.readonly);
        } else if (share.available) {
            const unsigned long readonly = share.readonly ? MS_RDONLY : 0;
            // This errno is kept for the message when the staging folder does not help either,
            // since it names the first cause.
            const int failure = mountAt(share.tag.c_str(), target, "virtiofs", readonly | MS_NOSUID | MS_NODEV);
            // A host without a device per slot exports the slots' folders in the one "macos"
            // device, under their keys.
            if (failure != 0 && (mountStaging() != 0 || !bindFromStaging(share.key, target, share.readonly)))
                throw AppFailure("Cannot mount " + target + ": " + std::system_category().message(failure));
        }
        // Recorded even when nothing was mounted, so an unavailable share is in the answer too and
        // its empty folder is its mount.
        mounts_.push_back({share, target});
    }
    applied_ = wanted;
    return answer();
}

int Shares::mountStaging()
{
    if (stagingMounted_)
        return 0;
    makeFolders(stagingFolder);
    const int failure = mountAt("macos", stagingFolder, "virtiofs", MS_NOSUID | MS_NODEV);
    // Set only on success, so after a failure the next share that needs the device tries again.
    stagingMounted_ = failure == 0;
    return failure;
}

bool Shares::bindFromStaging(const std::string& folder, const std::string& target, bool readonly)
{
    const auto source = std::string(stagingFolder) + "/" + folder;
    // What a missing folder means is left to the caller: a share with a directory accepts it, the
    // fallback from a direct mount treats it as an error.
    if (!files::isFolder(source))
        return false;
    mountOrThrow(source.c_str(), target, nullptr, MS_BIND);
    // Linux ignores MS_RDONLY in the call that makes a bind, so read-only needs this second step.
    // The remount sets the mount's flags anew, hence nosuid and nodev are named again.
    if (readonly)
        mountOrThrow(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV);
    return true;
}

// Called by apply with mutex_ held. It must not lock it itself, as std::mutex is not recursive.
json::Value Shares::answer() const
{
    auto list = json::Value::array();
    for (const auto& m : mounts_)
        list.push_back({{"path", m.request.path}, {"mount", m.mount}});
    return {{"mounted", list}};
}

json::Value Shares::mounted() const
{
    std::scoped_lock lock(mutex_);
    auto list = json::Value::array();
    // Here "path" is the place in the guest, whereas in apply's answer it is the host path: a
    // share of "/etc/x" shows as "/macos/etc/x".
    for (const auto& m : mounts_)
        list.push_back({{"path", m.mount}, {"readonly", m.request.readonly}});
    return list;
}

std::vector<ShareMount> Shares::mounts() const
{
    std::scoped_lock lock(mutex_);
    // A copy, so the caller can use the list after the lock is released, while a later apply
    // changes the mounts.
    std::vector<ShareMount> list;
    for (const auto& m : mounts_)
        list.push_back({m.request.path, m.mount});
    return list;
}

} // namespace qb::guest
