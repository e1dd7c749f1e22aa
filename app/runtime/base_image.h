#pragma once

// The runtime's base-image operations: the install from the app's resources, the check before
// every VM start, the forced reinstall behind the manual update, and the rollback after a failed
// start that followed an automatic update. They run on the main thread and do their disk work on
// threads of their own; what they would publish goes through the runtime's callbacks, and the
// runtime's own guards (busy, running, the start flags) stay with the caller.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/runtime/bundled_image_installer.h"
#include "shared/failure.h"

namespace qb {

struct BaseImageContext {
    std::string dataFolder;      // holds "image" and "data.raw"
    std::string resourcesFolder; // the app's resources; empty when it has none
    // The published texts and flag of the runtime; each may be left empty.
    std::function<void(const std::string&)> setState;
    std::function<void(const std::string&)> setBaseImageStatus;
    std::function<void(bool)> setEngineRecoveryAvailable;
};

// Whether the image must be replaced before a VM start because the app has changed since it was
// installed, or only installed when it is missing.
enum class BaseImageAction { installIfMissing, replace };

BaseImageAction baseImageAction(bool imageComplete, const std::optional<BundledImageInstaller::AppVersion>& current,
                                const std::optional<BundledImageInstaller::AppVersion>& recorded);

// Installs the resources' image unless `force` is off and the image is complete.
QCoro::Task<> installBaseImage(BaseImageContext context, bool force);

// Before a VM start, under the start's runtime lock: installs a missing image, or replaces one of
// another app version, after a "base-image" snapshot when there is a data disk. True when that
// snapshot was written, so that a failed start can put the previous image back.
QCoro::Task<bool> updateBaseImageIfNeeded(BaseImageContext context);

// The forced install of the manual update, with the VM stopped: takes the runtime lock itself.
QCoro::Task<> reinstallBaseImage(BaseImageContext context);

// Before the manual update replaces the image: a "base-image" snapshot with the containers to
// start again, taken under the runtime lock. Only a whole runtime is kept: without a data disk
// there is nothing to protect, and an incomplete image (which the update is there to mend)
// would fail the snapshot's check and so block its own repair.
QCoro::Task<> snapshotBeforeBaseImageUpdate(std::string dataFolder, std::vector<std::string> containers);

// The disk side of the recovery restore: puts the newest snapshot of any kind back in place and
// then, under the runtime lock, marks the restored image as this app's, so that the next start
// keeps it. Returns the containers to start again.
QCoro::Task<std::vector<std::string>> restoreLatestRecovery(BaseImageContext context);

// Whether any recovery snapshot can be restored (the runtime's engineRecoveryAvailable).
QCoro::Task<bool> recoverySnapshotAvailable(std::string dataFolder);

// After a VM start failed with `failure` following an automatic update: brings back the
// "base-image" snapshot and returns the error that the start throws, which says how that went.
QCoro::Task<AppFailure> rollBackAutomaticBaseImage(BaseImageContext context, std::string failure);

} // namespace qb
