/*
 * Turns a chosen category and path into a decision value that the caller carries out; nothing is
 * restored here. decideRestore branches by category: a full backup has its manifest verified, a
 * container or volume is looked up as an individual entry, and images and networks go on with the
 * path unread. The other functions serve the choice itself: the folders to scan, the row titles,
 * the choices that outlast a scan and the panel's filters.
 */
#include "app/dashboard/logic/restore_decisions.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/backup/backup_store.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

using Category = BackupRestoreCategory;
using Action = RestoreDecision::Action;

RestoreDecision refusal(std::string text)
{
    return {.action = Action::refuse, .refusal = std::move(text)};
}

// The import of a recognised entry: a container from its folder, a volume from its archive.
RestoreDecision prepareImport(const IndividualBackupEntry& entry, const std::vector<std::string>& volumeNames)
{
    return {.action = Action::openImport,
            .url = entry.isVolume ? entry.archive : entry.url,
            .importingContainer = !entry.isVolume,
            .importName = entry.displayName(volumeNames)};
}

RestoreDecision decideFull(const std::string& url)
{
    // Whatever verify throws becomes the text of a refusal, so a backup that fails it does not
    // reach the confirmation.
    try {
        const BackupManifest manifest = BackupStore::verify(url, false);
        // A manifest with a kind does not count as a full backup; the hint carries no url.
        if (manifest.kind)
            return {.action = Action::showResourceHint};
        return {.action = Action::confirmFullRestore, .url = url};
    } catch (...) {
        return refusal(describe(std::current_exception()));
    }
}

RestoreDecision decideVolume(const std::string& url, const std::vector<std::string>& volumeNames)
{
    std::error_code error;
    const bool folder = fs::is_directory(url, error); // unreadable: no folder
    const auto entry = BackupStore::individualEntry(url);
    // Folders are settled first, because the branch for a missing entry below takes the path for a
    // plain archive, which a folder without an entry is not.
    if (folder) {
        if (entry && entry->isVolume)
            return prepareImport(*entry, volumeNames);
        return refusal(localized("Der Ordner enthält kein Volume-Backup."));
    }
    // The proposed name is the file name less its last extension: pgdata.tar gives pgdata,
    // data.tar.gz gives data.tar.
    if (!entry) // a plain archive of a volume
        return {.action = Action::openImport,
                .url = url,
                .importingContainer = false,
                .importName = fs::path(url).stem().string()};
    if (entry->isVolume)
        return prepareImport(*entry, volumeNames);
    return refusal(localized("Das Archiv gehört zu einem Container-Backup."));
}

} // namespace

RestoreCatalogQuery restoreCatalogQuery(const BackupPreferences& preferences, bool working)
{
    // The set holds a folder once, however many plans share it, and its sorted order lets two
    // queries compare equal whatever the order of the plans.
    RestoreCatalogQuery query{.folders = {}, .working = working};
    if (!preferences.folder.empty())
        query.folders.insert(preferences.folder);
    if (preferences.individualPlans)
        for (const auto& [key, plan] : *preferences.individualPlans)
            if (!plan.folder.empty())
                query.folders.insert(plan.folder);
    return query;
}

std::string restoreCategoryTitle(BackupRestoreCategory category)
{
    switch (category) {
    case Category::full:
        return localized("Vollsicherung");
    case Category::container:
        return localized("Containers");
    case Category::volume:
        return localized("Volumes");
    case Category::images:
        return localized("Images");
    case Category::networks:
        return localized("Netzwerkkonfigurationen");
    }
    // Reached only by a value outside the enumerators; the title is then empty.
    return {};
}

std::map<BackupRestoreCategory, std::string> prunedRestoreChoices(std::map<BackupRestoreCategory, std::string> chosen,
                                                                  const RestoreCatalog& catalog)
{
    // A choice goes when its category is missing from the catalog or its url is no longer in that
    // category's list. `chosen` is taken by value, so the pruned map exists only as the result.
    std::erase_if(chosen, [&catalog](const auto& entry) {
        const auto listed = catalog.find(entry.first);
        return listed == catalog.end() ||
               std::ranges::find(listed->second, entry.second, &BackupRestoreChoice::url) == listed->second.end();
    });
    return chosen;
}

RestoreDecision decideRestore(BackupRestoreCategory category, const std::string& url,
                              const std::vector<std::string>& volumeNames)
{
    switch (category) {
    case Category::full:
        return decideFull(url);
    case Category::container: {
        const auto entry = BackupStore::individualEntry(url);
        if (entry && !entry->isVolume)
            return prepareImport(*entry, volumeNames);
        return refusal(localized("Der Ordner enthält kein Container-Backup."));
    }
    case Category::volume:
        return decideVolume(url, volumeNames);
    case Category::images:
        return {.action = Action::loadImages, .url = url};
    case Category::networks:
        return {.action = Action::restoreNetworks, .url = url};
    }
    return refusal({});
}

RestorePanelRequest restorePanelRequest(BackupRestoreCategory category, const std::string& sharedFolder)
{
    // Folders and files start out false and each category turns on what it accepts: a full backup
    // is a folder only, a volume a folder or a .tar file.
    RestorePanelRequest request{.startFolder = sharedFolder, .title = restoreCategoryTitle(category)};
    switch (category) {
    case Category::full:
        request.folders = true;
        break;
    case Category::container:
    case Category::volume:
        request.folders = true;
        request.files = true;
        request.nameFilters = {"*.tar"};
        break;
    case Category::images:
        request.files = true;
        request.nameFilters = {"*.tar"};
        break;
    case Category::networks:
        request.files = true;
        request.nameFilters = {"*.json"};
        break;
    }
    return request;
}

} // namespace qb
