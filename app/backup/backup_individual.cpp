// Individual plans: their bookkeeping, the choice of the plan that is due, and one backup of one
// container or volume from its staging folder to the finished, verified backup with retention.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using paths::join;

// How long a plan rests after a failed automatic backup. The plan due earliest is chosen first, so
// without the pause a failing one would be picked again and again and keep the others from their
// turn.
constexpr double holdSeconds = 300;
constexpr std::size_t folderNameLimit = 60;

// makeStaging creates this folder and beginIndividualBackup exports into it, so both take the name
// from here.
const char* kindFolder(IndividualBackupTarget::Kind kind)
{
    return kind == IndividualBackupTarget::Kind::container ? "containers" : "volumes";
}

// The staging folder ".backup-<id>" in the destination, with its kind folder; nothing is left of
// it when the kind folder cannot be made.
std::string makeStaging(const std::string& destination, const std::string& id, IndividualBackupTarget::Kind kind,
                        const BackupFiles& files)
{
    BackupStore::checkDestination(destination, files);
    const std::string staging = join(destination, ".backup-" + id);
    // Mode 0700: no other user can look into the data while the backup is being written.
    files.makeFolder(staging, 0700);
    try {
        files.makeFolder(join(staging, kindFolder(kind)), 0700);
    } catch (...) {
        try {
            files.remove(staging);
        } catch (const std::exception&) {
            // The failure to make it is what the user learns.
        }
        // The inner handler has ended, so this passes on the exception from making the kind
        // folder, not one from the removal.
        throw;
    }
    return staging;
}

void removeQuietly(const std::string& path, const BackupFiles& files)
{
    try {
        files.remove(path);
    } catch (const std::exception&) {
        // Best effort: a staging folder is hidden and never passes for a backup.
    }
}

} // namespace

// Starts at most one plan per call, the one overdue the longest; the others wait for a later call.
void BackupController::runDueIndividualPlan(Date now)
{
    if (!runtime_.isReady() || !preferences_.individualPlans)
        return;
    std::set<std::string> containers;
    for (const auto& container : runtime_.containers())
        containers.insert(container.Id);
    std::set<std::string> volumes;
    for (const auto& volume : runtime_.volumes())
        volumes.insert(volume.Name);

    // Points into preferences_ and holds only until they change, which is why the plan is copied
    // into the task below.
    const IndividualBackupPlan* chosen = nullptr;
    Date chosenDate;
    for (const auto& [key, plan] : *preferences_.individualPlans) {
        if (!plan.enabled || plan.folder.empty())
            continue;
        // A plan due exactly now runs. With the time at 10:05 and plans due at 10:00 and 09:30,
        // the second is chosen unless it is still held.
        const Date due = plan.nextBackupDate();
        const auto held = individualRetryAfter.find(key);
        if (due > now || (held != individualRetryAfter.end() && held->second > now))
            continue;
        const auto& listed = plan.kind == IndividualBackupTarget::Kind::container ? containers : volumes;
        // A plan whose container or volume is gone is passed over but kept, so relinkContainerPlan
        // can still attach it to a successor.
        if (!listed.contains(plan.reference))
            continue;
        if (chosen == nullptr || due < chosenDate) {
            chosen = &plan;
            chosenDate = due;
        }
    }
    if (chosen == nullptr)
        return;
    runExclusive([this, plan = *chosen]() { return performIndividualBackup(plan, true); });
}

void BackupController::savePlan(const IndividualBackupPlan& plan)
{
    if (!canStart())
        return;
    auto updated = preferences_;
    if (!updated.individualPlans)
        updated.individualPlans.emplace();
    (*updated.individualPlans)[plan.key()] = plan;
    setPreferences(std::move(updated));
    // A saved change lifts the pause after a failure, so the new settings can be tried without
    // waiting.
    individualRetryAfter.erase(plan.key());
    clearIndividualError(plan.key());
}

void BackupController::addPlans(const std::vector<IndividualBackupTarget>& targets)
{
    if (!canStart())
        return;
    auto updated = preferences_;
    if (!updated.individualPlans)
        updated.individualPlans.emplace();
    // try_emplace leaves an existing plan as it is, so adding a target twice does not reset its
    // settings.
    for (const auto& target : targets)
        updated.individualPlans->try_emplace(target.id(), IndividualBackupPlan::forTarget(target, now()));
    setPreferences(std::move(updated));
}

// Moves a plan only if its old container is no longer listed and the new one is listed under the
// target's name. The runtime must be ready, since an incomplete list could make the old container
// look gone.
void BackupController::relinkContainerPlan(const IndividualBackupTarget& target, const DockerContainer& container)
{
    if (!canStart() || !runtime_.isReady())
        return;
    const auto& listed = runtime_.containers();
    if (std::ranges::any_of(listed, [&](const DockerContainer& entry) { return entry.Id == target.reference; }))
        return;
    const bool qualifies = std::ranges::any_of(
        listed, [&](const DockerContainer& entry) { return entry.Id == container.Id && entry.name() == target.name; });
    if (qualifies)
        movePlan(target.reference, container.Id, container.name());
}

// The chosen folder applies to this run only; the stored plan is not changed. A target without a
// plan gets a temporary one with the general number of versions.
void BackupController::backUpNow(const IndividualBackupTarget& target, const std::string& destination)
{
    if (!runtime_.isReady())
        return;
    IndividualBackupPlan plan;
    if (const auto* stored = preferences_.plan(target.id())) {
        plan = *stored;
    } else {
        plan = IndividualBackupPlan::forTarget(target, now());
        plan.retentionID.reset();
        plan.keep = preferences_.keep;
    }
    plan.folder = destination;
    plan.name = target.name;
    runExclusive([this, plan = std::move(plan)]() { return performIndividualBackup(plan, false); });
}

// Failures do not leave this task: they end up in the plan's error and the status, and in the
// runtime's error as well when the user started the backup.
QCoro::Task<> BackupController::performIndividualBackup(IndividualBackupPlan plan, bool automatic)
{
    const std::string key = plan.key();
    // Taken once, so that the manifest and the pruning use the same key.
    const std::string retentionKey = plan.retentionKey();
    std::exception_ptr failure;
    try {
        const std::string made = co_await beginIndividualBackup(plan, automatic, retentionKey);
        if (automatic) {
            // Copied only after the backup, because the preferences may have changed while it ran.
            // Only the date is written, and only if the plan still exists, so other changes
            // survive. It is stored before the pruning, whose failure then cannot undo it.
            auto updated = preferences_;
            if (updated.individualPlans && updated.individualPlans->contains(key))
                updated.individualPlans->at(key).lastBackup = now();
            setPreferences(std::move(updated));
            individualRetryAfter.erase(key);
        }
        co_await async::runBlocking(
            [&files = *backupFiles, folder = plan.folder, retentionKey, keep = plan.versionsToKeep(), made] {
                BackupStore::pruneIndividualBackups(folder, retentionKey, keep, made, files);
            });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        clearIndividualError(key);
        setStatus(localized("Einzelbackup abgeschlossen."));
        co_return;
    }
    const std::string text = describe(failure);
    setIndividualError(key, text);
    // A failure at 10:00 holds the plan until 10:05. A backup started by hand sets no hold.
    if (automatic)
        individualRetryAfter[key] = now().plusSeconds(holdSeconds);
    else
        runtime_.setError(text);
    setStatus(text);
}

QCoro::Task<std::string> BackupController::beginIndividualBackup(IndividualBackupPlan plan, bool automatic,
                                                                 std::string retentionKey)
{
    // Absolute, so that no path derived from it can pass for an option of the Docker tool.
    const std::string destination = std::filesystem::absolute(plan.folder).lexically_normal().string();
    BackupManifest manifest{.kind = "individual",
                            .automatic = automatic,
                            .settings = runtime_.settings(),
                            .retentionKey = std::move(retentionKey)};
    manifest.created = now();
    // Stands outside the try block, as makeStaging cleans up after its own failure and there is no
    // staging path to remove yet.
    const std::string staging =
        co_await async::runBlocking([&files = *backupFiles, destination, id = manifest.id.text(), kind = plan.kind] {
            return makeStaging(destination, id, kind, files);
        });
    const std::string prefix = fileSafeName(plan.name, folderNameLimit);
    std::exception_ptr failure;
    std::string made;
    try {
        co_await exportTarget(plan, join(join(staging, kindFolder(plan.kind)), prefix));
        // The finishing time is taken when this lambda is built, after the export, while
        // manifest.created holds the start.
        made = co_await async::runBlocking(
            [&files = *backupFiles, staging, destination, manifest, prefix, finished = now()] {
                return BackupStore::finalizeBackup(staging, destination, manifest, prefix, finished, files);
            });
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike. It swallows its own errors, so the kept exception is
    // the one that reaches the caller.
    co_await async::runBlocking([&files = *backupFiles, staging] { removeQuietly(staging, files); });
    if (failure)
        std::rethrow_exception(failure);
    co_return made;
}

} // namespace qb
