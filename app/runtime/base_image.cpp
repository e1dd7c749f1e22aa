/*
 * Decides when the bundled Linux base image replaces the installed one, and carries out the
 * install, the snapshot before it and the restore after a failure. The automatic update compares
 * versions, saves a snapshot when a data disk exists, then installs by force. Its result tells the
 * caller whether there is a snapshot that rollBackAutomaticBaseImage can return to. File work goes
 * through runBlocking, while the context's setters are called between those waits, from the
 * coroutines themselves.
 */
#include "app/runtime/base_image.h"

#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_lock.h"
#include "platform/async/blocking.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/texts.h"

namespace qb {
namespace {

using AppVersion = BundledImageInstaller::AppVersion;

// Published texts are the German originals; whoever shows them looks them up.
void publish(const std::function<void(const std::string&)>& setter, std::string_view german)
{
    // Setters are optional; an empty one is skipped, as calling it would throw.
    if (setter)
        setter(std::string(german));
}

} // namespace

// For a complete image and current build 8: no record or a recorded 7 gives replace, a recorded 9
// keeps the image, and a recorded 8 is replaced only when the version or the directory sharing
// version differs.
BaseImageAction baseImageAction(bool imageComplete, const std::optional<AppVersion>& current,
                                const std::optional<AppVersion>& recorded)
{
    // An incomplete image needs no replacing, since a plain install fills it in. Without a current
    // version there is nothing to compare.
    if (!imageComplete || !current)
        return BaseImageAction::installIfMissing;
    if (!recorded || recorded->build < current->build)
        return BaseImageAction::replace;
    if (recorded->build > current->build)
        return BaseImageAction::installIfMissing; // An older app on newer data keeps the image.
    if (recorded->version != current->version || recorded->directorySharingVersion != current->directorySharingVersion)
        return BaseImageAction::replace;
    return BaseImageAction::installIfMissing;
}

QCoro::Task<> installBaseImage(BaseImageContext context, bool force)
{
    const std::string image = paths::join(context.dataFolder, "image");
    struct Found {
        bool complete = false;
        bool resources = false;
        std::optional<AppVersion> version;
    };
    // All checks are made in one blocking job, so the coroutine waits once and then decides from
    // one set of answers.
    const Found found = co_await async::runBlocking([image, resources = context.resourcesFolder] {
        return Found{.complete = BundledImageInstaller::isComplete(image),
                     .resources = !resources.empty() && files::isFolder(resources),
                     .version = AppVersion::current(resources)};
    });
    // Tested before the resources, so an app without bundled resources still works with an image
    // that is already complete. A forced install does need them.
    if (!force && found.complete)
        co_return;
    if (!found.resources)
        throw AppFailure(localized("Das mitgelieferte Linux-Basisimage fehlt. Bitte die vollständige App verwenden."));
    publish(context.setState, "Linux-Basisimage wird eingerichtet …");
    co_await async::runBlocking(
        [source = paths::join(context.resourcesFolder, "LinuxImage"), image,
         dataDisk = paths::join(context.dataFolder, "data.raw"), force,
         version = found.version] { BundledImageInstaller::install(source, image, dataDisk, force, version); });
}

// The result is true only when the image was replaced and a data disk existed, which is the case
// where a snapshot was written first. A fresh install gives false, and so does a kept image.
QCoro::Task<bool> updateBaseImageIfNeeded(BaseImageContext context)
{
    struct Found {
        BaseImageAction action = BaseImageAction::installIfMissing;
        bool dataDisk = false;
    };
    const Found found = co_await async::runBlocking([dataFolder = context.dataFolder,
                                                     resources = context.resourcesFolder] {
        const std::string image = paths::join(dataFolder, "image");
        return Found{.action = baseImageAction(BundledImageInstaller::isComplete(image), AppVersion::current(resources),
                                               BundledImageInstaller::recordedVersion(image)),
                     .dataDisk = files::exists(paths::join(dataFolder, "data.raw"))};
    });
    // Also reached when the image is complete and current; installBaseImage then returns without
    // touching it.
    if (found.action == BaseImageAction::installIfMissing) {
        co_await installBaseImage(context, false);
        co_return false;
    }
    // Without a data disk there are no Docker data to protect, so the update goes ahead without a
    // snapshot.
    if (found.dataDisk) {
        publish(context.setState, "Basisimage wird vor dem VM-Start gesichert …");
        const bool available = co_await async::runBlocking([store = RecoveryStore(context.dataFolder)] {
            // Must finish before the install. If it throws, the coroutine ends here and the old
            // image stays in place.
            store.writeRecoverySnapshot({}, RecoveryKind::baseImage);
            return store.latestRecoverySnapshot().has_value();
        });
        if (context.setEngineRecoveryAvailable)
            context.setEngineRecoveryAvailable(available);
    }
    publish(context.setState, "Basisimage wird vor dem VM-Start aktualisiert …");
    co_await installBaseImage(context, true);
    publish(context.setBaseImageStatus,
            "Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.");
    co_return found.dataDisk;
}

QCoro::Task<> reinstallBaseImage(BaseImageContext context)
{
    // The lock lives in the coroutine's frame and so is held across the whole install. The folder
    // is created first because the lock is taken in it.
    const RuntimeLock lock = co_await async::runBlocking([folder = context.dataFolder] {
        files::createFolders(folder);
        return RuntimeLock::take(folder);
    });
    co_await installBaseImage(context, true);
    publish(context.setState, "Basisimage aktualisiert");
}

QCoro::Task<> snapshotBeforeBaseImageUpdate(std::string dataFolder, std::vector<std::string> containers)
{
    co_await async::runBlocking([dataFolder = std::move(dataFolder), containers = std::move(containers)] {
        // Without a data disk or a complete image there is no full state to save, and the function
        // ends without an error.
        if (!files::exists(paths::join(dataFolder, "data.raw")) ||
            !imageDirectoryIsComplete(paths::join(dataFolder, "image")))
            return;
        RecoveryStore(dataFolder).createRecoverySnapshot(containers, RecoveryKind::baseImage);
    });
}

QCoro::Task<std::vector<std::string>> restoreLatestRecovery(BaseImageContext context)
{
    co_return co_await async::runBlocking([dataFolder = context.dataFolder, resources = context.resourcesFolder] {
        auto containers = RecoveryStore(dataFolder).restoreLatestRecoverySnapshot(std::nullopt);
        // Records the running app's version for the restored image. baseImageAction then finds
        // equal versions and keeps it; a different record could have it replaced at the next
        // update, undoing the user's restore. Without a known version, the record is left as the
        // restore made it.
        if (const auto version = AppVersion::current(resources)) {
            withRuntimeLock(dataFolder,
                            [&] { BundledImageInstaller::recordVersion(*version, paths::join(dataFolder, "image")); });
        }
        return containers;
    });
}

QCoro::Task<bool> recoverySnapshotAvailable(std::string dataFolder)
{
    co_return co_await async::runBlocking(
        [store = RecoveryStore(std::move(dataFolder))] { return store.latestRecoverySnapshot().has_value(); });
}

// Returns the failure instead of throwing it, so the caller gets one text to show: the original
// failure first, then whether the restore worked.
QCoro::Task<AppFailure> rollBackAutomaticBaseImage(BaseImageContext context, std::string failure)
{
    try {
        const bool available = co_await async::runBlocking([store = RecoveryStore(context.dataFolder)] {
            // Limited to base image snapshots, so a recovery point of another kind is not restored
            // by an automatic step. restoreLatestRecovery, in contrast, names no kind.
            store.restoreLatestRecoverySnapshot(RecoveryKind::baseImage);
            // Asked again after the restore, so the published state matches what the store holds
            // now.
            return store.latestRecoverySnapshot().has_value();
        });
        if (context.setEngineRecoveryAvailable)
            context.setEngineRecoveryAvailable(available);
        // The image of this app version is gone again, and so is the news of its update.
        if (context.setBaseImageStatus)
            context.setBaseImageStatus({});
        co_return AppFailure(
            failure + "\n" +
            localized("Der Stand vor der automatischen Basisimage-Aktualisierung wurde wiederhergestellt."));
    } catch (const std::exception& error) {
        // A failed restore must not hide the first failure, so both texts are kept, with the new
        // error last.
        co_return AppFailure(failure + "\n" +
                             localized("Die automatische Wiederherstellung ist fehlgeschlagen. Die Rückfallsicherung "
                                       "bleibt im App-Datenordner erhalten.") +
                             "\n" + describe(error));
    }
}

} // namespace qb
