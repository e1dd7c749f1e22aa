#pragma once

// What the restore section offers: the backups, archives and exports found in the backup folders,
// sorted into five categories (BackupStore::restoreCatalog).

#include <map>
#include <string>
#include <vector>

#include "app/backup/backup_date.h"

namespace qb {

// In the order of the page's rows.
enum class BackupRestoreCategory { full, container, volume, images, networks };

inline constexpr BackupRestoreCategory allRestoreCategories[] = {
    BackupRestoreCategory::full, BackupRestoreCategory::container, BackupRestoreCategory::volume,
    BackupRestoreCategory::images, BackupRestoreCategory::networks};

// One restorable item: what the restore or import is given (a backup folder, a folder inside
// one, an archive or a networks file), which is also its identity; its display name, empty for
// full backups, "images.tar" and networks files; and when it was made.
struct BackupRestoreChoice {
    std::string url;
    std::string name;
    Date created;

    // Newest first; equal dates by name in the file manager's order; then by path.
    static bool ordering(const BackupRestoreChoice& a, const BackupRestoreChoice& b);
    bool operator==(const BackupRestoreChoice&) const = default;
};

// A category is present only with at least one choice; each list is in `ordering`'s order.
using RestoreCatalog = std::map<BackupRestoreCategory, std::vector<BackupRestoreChoice>>;

} // namespace qb
