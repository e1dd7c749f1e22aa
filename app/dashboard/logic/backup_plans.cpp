/*
 * Turns backup preferences into what the shared plan's section shows, and works out the
 * preferences or the individual plan that result from an edit. The editing functions take their
 * argument by value and return the changed copy, so storing it is left to the caller. For an
 * individual plan, initialPlan supplies the copy to edit and planToSave later merges it with the
 * plan stored by then.
 */
#include "app/dashboard/logic/backup_plans.h"

#include <utility>

#include "app/backup/backup_controller.h"

namespace qb {

SharedPlanShown sharedPlanShown(const BackupPreferences& preferences, bool runtimeReady)
{
    SharedPlanShown shown{
        .usesSharedPlan = preferences.sharedPlanMode(),
        .usesFullBackup = preferences.makesFullBackups(),
        .selectedResources = preferences.effectiveResources(),
        .folderChosen = !preferences.folder.empty(),
    };
    const bool somethingToBackUp = shown.usesFullBackup || !shown.selectedResources.empty();
    // A full backup stops and starts the VM itself; resources are saved from the running engine.
    shown.backUpNow = shown.folderChosen && (shown.usesFullBackup || (somethingToBackUp && runtimeReady));
    // Also a date that has passed: the run waits for the runtime to become free.
    if (preferences.enabled && somethingToBackUp)
        shown.nextBackup = preferences.nextBackupDate();
    return shown;
}

BackupPreferences withSharedSchedule(BackupPreferences preferences, bool enabled, Date now)
{
    preferences.enabled = enabled;
    // Switching off leaves enabledAt and lastAutomatic as they were.
    if (enabled) {
        preferences.enabledAt = now;
        preferences.lastAutomatic.reset();
    }
    return preferences;
}

BackupPreferences toggleSharedResource(BackupPreferences preferences, SharedBackupResource resource, bool chosen)
{
    // Starts from the effective set, so that the first toggle keeps the other resources that were
    // in effect.
    std::set<SharedBackupResource> resources = preferences.effectiveResources();
    if (chosen)
        resources.insert(resource);
    else
        resources.erase(resource);
    preferences.sharedResources = std::move(resources);
    return preferences;
}

IndividualBackupPlan initialPlan(const BackupController& controller, const IndividualBackupTarget& target)
{
    if (const IndividualBackupPlan* stored = controller.preferences().plan(target.id()))
        return *stored;
    return IndividualBackupPlan::forTarget(target, controller.now());
}

IndividualBackupPlan planToSave(IndividualBackupPlan edited, const IndividualBackupTarget& target,
                                const IndividualBackupPlan* stored)
{
    edited.name = target.name;
    if (stored == nullptr)
        return edited;
    if (stored->retentionID)
        edited.retentionID = stored->retentionID;
    // With an edited plan enabled at 9:00 whose last backup is 10:00, a stored backup of 12:00 is
    // taken over; had the edited plan been enabled at 13:00, 10:00 would stay.
    if (edited.enabled && stored->enabled && stored->lastBackup) {
        const Date recorded = *stored->lastBackup;
        if (recorded > edited.lastBackup.value_or(Date::distantPast()) && recorded >= edited.enabledAt)
            edited.lastBackup = recorded;
    }
    return edited;
}

} // namespace qb
