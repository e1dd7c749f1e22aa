#pragma once

// What the Backups page and the editor of one plan decide without widgets: what the shared plan's
// section shows, the preferences after an edit of it, and the individual plan a sheet starts
// from and stores.

#include <optional>
#include <set>

#include "app/backup/backup_date.h"
#include "app/backup/backup_preferences.h"

namespace qb {

class BackupController;

// What the section "Automatische Backups" shows, decided from the preferences and whether the
// runtime is ready.
struct SharedPlanShown {
    bool usesSharedPlan = false;
    bool usesFullBackup = true; // else the resources of `selectedResources`
    std::set<SharedBackupResource> selectedResources{};
    bool folderChosen = false;        // the schedule can be switched on and the path removed
    bool backUpNow = false;           // "Jetzt sichern" can be pressed
    std::optional<Date> nextBackup{}; // the row "Nächstes Backup" while it is shown
    bool operator==(const SharedPlanShown&) const = default;
};
SharedPlanShown sharedPlanShown(const BackupPreferences& preferences, bool runtimeReady);

// The preferences after the user switched the shared schedule. Switched on, it counts from `now`:
// the last automatic backup is forgotten.
BackupPreferences withSharedSchedule(BackupPreferences preferences, bool enabled, Date now);
// The preferences after the user switched one resource of the shared plan: the choice shown,
// with `resource` added or removed, is stored, even when it was not stored before and even empty.
BackupPreferences toggleSharedResource(BackupPreferences preferences, SharedBackupResource resource, bool chosen);

// The plan a sheet for `target` starts from: the one stored under its id, else a new one.
IndividualBackupPlan initialPlan(const BackupController& controller, const IndividualBackupTarget& target);

// The plan "Speichern" stores: `edited` with the target's current name, the stored plan's series
// (its retention id) and, for a schedule that stays on, a backup the engine recorded for the
// stored plan meanwhile, unless it is older than the edited plan's start.
IndividualBackupPlan planToSave(IndividualBackupPlan edited, const IndividualBackupTarget& target,
                                const IndividualBackupPlan* stored);

} // namespace qb
