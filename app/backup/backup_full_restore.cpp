// The restore of a full backup: the backup is verified before the VM is touched, the current data
// is kept in a recovery snapshot before it is replaced, and the swap itself is all or nothing.

#include <exception>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

// The failure of a step after the VM was stopped, with what the user can do about it. That the
// VM stays stopped is said only when it does: a container start or the refresh may have failed
// after the VM came up.
AppFailure restoreFailure(const std::exception_ptr& error, bool vmRunning)
{
    return AppFailure(describe(error) + "\n" +
                      (vmRunning ? localized("Eine vorhandene Sicherheitssicherung kann unter Runtime "
                                             "wiederhergestellt werden.")
                                 : localized("Die VM bleibt gestoppt. Eine vorhandene Sicherheitssicherung kann "
                                             "unter Runtime wiederhergestellt werden.")));
}

} // namespace

QCoro::Task<> BackupController::restoreFullBackup(std::string backup)
{
    const BackupFiles* files = backupFiles;
    setStatus(localized("Backup wird geprüft …"));
    const BackupManifest manifest =
        co_await async::runBlocking([backup, files] { return BackupStore::verify(backup, true, *files); });
    if (manifest.kind) {
        throw AppFailure(
            localized("Diese Sicherung enthält Volume-Archive. Bitte die TAR-Dateien über Volume importieren öffnen."));
    }

    const auto stopped = co_await stopForBackup();
    const bool wasRunning = stopped.has_value();
    const std::vector<std::string> ids = stopped.value_or(std::vector<std::string>{});

    const std::string dataFolder = RuntimeSettings::directory();
    std::exception_ptr failure;
    BackupManifest restored;
    try {
        const bool hasData = co_await async::runBlocking([dataFolder, files] {
            return files->status(paths::join(dataFolder, "data.raw")).type != BackupFiles::Type::missing;
        });
        if (hasData) {
            co_await runtime_.createRecoverySnapshot(ids, RecoveryKind::backupRestore);
            runtime_.setEngineRecoveryAvailable(co_await async::runBlocking(
                [dataFolder] { return RecoveryStore(dataFolder).latestRecoverySnapshot().has_value(); }));
        }
        setStatus(localized("Backup-Daten werden wiederhergestellt …"));
        restored = co_await async::runBlocking([backup, files] { return BackupStore::restore(backup, *files); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw restoreFailure(failure, runtime_.running());

    if (wasRunning) {
        try {
            // The containers that ran when the backup was taken, not those that ran before.
            co_await restartRuntime(restored.containers);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw restoreFailure(failure, runtime_.running());
    }
    setStatus(
        localized("Backup wiederhergestellt. Mac-Freigaben und Adaptereinstellungen dieses Macs bleiben bestehen."));
}

} // namespace qb
