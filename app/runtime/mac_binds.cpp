#include "app/runtime/mac_binds.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/paths.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

// The guest's name for the mount of a share whose host path Linux owns inside the VM.
constexpr std::string_view guestSharesRoot = "/macos";

bool within(std::string_view path, std::string_view folder)
{
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

bool strictlyWithin(std::string_view path, std::string_view folder)
{
    return path != folder && within(path, folder);
}

// A path below "/macos" + a share's path is that share's folder inside the guest: the longest
// such share wins, and at most one translation is made.
std::string hostPathOfGuestMount(std::string path, const std::vector<HostShare>& shares)
{
    // Longest first; equal lengths keep their stored order.
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        return std::pair(shares[b].path.size(), a) < std::pair(shares[a].path.size(), b);
    });
    for (const std::size_t index : order) {
        const std::string mount = std::string(guestSharesRoot) + shares[index].path;
        if (within(path, mount))
            return shares[index].path + path.substr(mount.size());
    }
    return path;
}

bool covered(std::string_view path, const std::vector<HostShare>& shares)
{
    return paths::areaOf(path).has_value() ||
           std::ranges::any_of(shares, [path](const HostShare& share) { return within(path, share.path); });
}

// The folder a bind needs: the path itself when it is a folder, else its parent. Links are
// followed to decide, not resolved in the result.
std::string requiredFolder(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        throw AppFailure(
            localized("Mac-Bind fehlt: %1. Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen.", {path}));
    if (S_ISDIR(info.st_mode))
        return path;
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

struct Requirement {
    std::string folder;
    bool readOnly = false;
    std::size_t order = 0; // of first need
};

std::vector<Requirement> requiredFolders(const std::vector<BindRequirement>& binds,
                                         const std::vector<HostShare>& shares)
{
    std::vector<Requirement> folders;
    for (const auto& bind : binds) {
        // A NUL would end the path early for the file system while the tests above read all of it.
        if (bind.source.find('\0') != std::string::npos)
            throw AppFailure(localized("Mac-Bind-Pfad enthält ein Nullzeichen."));
        if (bind.source == "/var/run/docker.sock" || bind.source == "/run/docker.sock")
            continue; // the engine's own socket inside the VM
        const std::string path = hostPathOfGuestMount(DockerRunParser::standardized(bind.source), shares);
        if (!covered(path, shares)) {
            if (paths::areaOf(bind.source))
                throw AppFailure(localized("Mac-Bind-Pfad verlässt /Users oder /Volumes."));
            continue; // a path of the VM, not of the host
        }
        std::string folder = requiredFolder(path);
        const auto known = std::ranges::find(folders, folder, &Requirement::folder);
        if (known != folders.end())
            known->readOnly = known->readOnly && bind.readOnly;
        else
            folders.push_back({std::move(folder), bind.readOnly, folders.size()});
    }
    // Shortest first, so that a folder is met before the folders inside it.
    std::ranges::sort(folders, {}, [](const Requirement& r) { return std::pair(r.folder.size(), r.order); });
    return folders;
}

} // namespace

std::vector<HostShare> planMacBinds(const std::vector<BindRequirement>& binds, const std::vector<HostShare>& shares)
{
    std::vector<HostShare> added;
    for (const auto& [folder, readOnly, order] : requiredFolders(binds, shares)) {
        const auto holder = std::ranges::find_if(shares, [&](const HostShare& s) { return within(folder, s.path); });
        if (holder != shares.end()) {
            if (holder->readOnly && !readOnly)
                throw AppFailure(localized("%1 liegt in der schreibgeschützten Freigabe %2. Bind mit :ro verwenden "
                                           "oder die Freigaberechte bei gestoppter VM ändern.",
                                           {folder, holder->path}));
            continue;
        }
        const auto fresh = std::ranges::find_if(added, [&](const HostShare& s) { return within(folder, s.path); });
        if (fresh != added.end()) {
            fresh->readOnly = fresh->readOnly && readOnly;
            continue;
        }
        if (std::ranges::any_of(shares, [&](const HostShare& s) { return strictlyWithin(s.path, folder); }))
            throw AppFailure(localized("%1 umfasst eine bereits freigegebene Unterstruktur. Bitte Freigaben bei "
                                       "gestoppter VM zusammenfassen.",
                                       {folder}));
        added.push_back({.path = folder, .readOnly = readOnly, .automatic = true});
    }
    return added;
}

void requireAutomaticSharing(const std::vector<HostShare>& added, const RuntimeSettings& settings, bool mayAdd)
{
    const bool allowed = mayAdd && std::ranges::all_of(added, [&](const HostShare& share) {
                             return settings.automaticallySharesMacPath(share.path);
                         });
    if (allowed || added.empty())
        return;
    std::string folders;
    for (const auto& share : added)
        folders += (folders.empty() ? "" : "\n") + share.path;
    throw AppFailure(localized("Fehlende Mac-Freigaben:\n") + folders +
                     localized("\nAutomatische Freigabe aktivieren oder diese Ordner unter Mac-Freigaben hinzufügen."));
}

} // namespace qb
