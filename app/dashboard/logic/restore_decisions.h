#pragma once

// What the Backups page's section "Backups wiederherstellen" decides without widgets: which folders
// its catalog scans, the headings of its rows, which choices survive a new scan, what the open
// panel of a manual choice offers, and what a chosen folder or file leads to.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "app/backup/restore_catalog.h"

namespace qb {

// What the catalog is scanned for: the folders of the shared plan and of every individual plan,
// the empty ones left out, and whether an exclusive run was in progress.
struct RestoreCatalogQuery {
    std::set<std::string> folders{};
    bool working = false;
    bool operator==(const RestoreCatalogQuery&) const = default;
};
RestoreCatalogQuery restoreCatalogQuery(const BackupPreferences& preferences, bool working);

// The heading of a category's row.
std::string restoreCategoryTitle(BackupRestoreCategory category);
// The choices of `chosen` whose URL `catalog` still lists under the same category.
std::map<BackupRestoreCategory, std::string> prunedRestoreChoices(std::map<BackupRestoreCategory, std::string> chosen,
                                                                  const RestoreCatalog& catalog);

// What a chosen folder or file leads to, decided from what it holds.
struct RestoreDecision {
    enum class Action {
        confirmFullRestore, // a full backup: ask, then replace the runtime's data
        showResourceHint,   // a backup of selected resources chosen as a full one
        openImport,         // the import sheet for `url`, proposing `importName`
        loadImages,
        restoreNetworks,
        refuse, // `refusal` goes to the runtime's error
    };
    Action action = Action::refuse;
    std::string url{};
    bool importingContainer = false;
    std::string importName{};
    std::string refusal{};
    bool operator==(const RestoreDecision&) const = default;
};
// Reads the disk (manifests, entries, name files): call it off the main thread. `volumeNames`
// complete a volume name that a backup's folder holds cut short.
RestoreDecision decideRestore(BackupRestoreCategory category, const std::string& url,
                              const std::vector<std::string>& volumeNames);

// What the open panel of a manual choice is asked to offer.
struct RestorePanelRequest {
    bool folders = false;
    bool files = false;
    std::vector<std::string> nameFilters{}; // the patterns of the files offered
    std::string startFolder{};              // empty: the panel's own choice
    std::string title{};
    bool operator==(const RestorePanelRequest&) const = default;
};
// The panel's request for a category.
RestorePanelRequest restorePanelRequest(BackupRestoreCategory category, const std::string& sharedFolder);

} // namespace qb
