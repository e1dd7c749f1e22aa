// The full backup of the VM's data: the two items can only be read whole while the VM is down,
// so the VM is down only while they are cloned; the clone is saved and verified once the VM and
// its containers run again. Without clones the VM stays down for the copy.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

QCoro::Task<std::vector<std::string>> BackupController::runningContainerIDs()
{
    co_return co_await runtime_.runningContainerIDs();
}

QCoro::Task<std::optional<std::vector<std::string>>> BackupController::stopForBackup()
{
    const bool wasRunning = runtime_.running();
    std::vector<std::string> ids;
    if (wasRunning)
        ids = co_await runningContainerIDs();
    setStatus(localized("VM wird gestoppt und gesichert …"));
    if (!wasRunning)
        co_return std::nullopt;
    co_await runtime_.stop();
    if (runtime_.running())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt.")); // the stop gave up
    co_return ids;
}

QCoro::Task<> BackupController::restartRuntime(std::vector<std::string> containers)
{
    setStatus(localized("VM wird gestartet …"));
    co_await runtime_.start();
    if (!runtime_.running())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    for (const auto& id : containers) {
        // 304: it runs already. 404: it is gone, as one started with --rm is after the VM's stop.
        SocketHTTP::Request request = engineRequests::startContainer(id);
        request.socket = runtime_.dockerSocketPath();
        request.allowedStatuses = {304, 404};
        co_await SocketHTTP::request(std::move(request));
    }
    co_await runtime_.synchronize();
}

QCoro::Task<> BackupController::performFullBackup(std::string destination, bool automatic, RuntimeSettings settings)
{
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([destination, files] { BackupStore::checkDestination(destination, *files); });

    const auto stopped = co_await stopForBackup();
    const bool wasRunning = stopped.has_value();
    const std::vector<std::string> ids = stopped.value_or(std::vector<std::string>{});

    std::optional<BackupStore::Snapshot> snapshot;
    std::string written;
    std::exception_ptr failure;
    try {
        setStatus(localized("Lokale APFS-Klonkopie wird erstellt …"));
        snapshot = co_await async::runBlocking([destination, clone = snapshotClone, files] {
            return BackupStore::createSnapshot(destination, clone, *files);
        });
        if (!snapshot) {
            setStatus(localized("Dateisystem unterstützt keine Klone. Normale Sicherung bei gestoppter VM …"));
            written = co_await async::runBlocking([=, now = now()] {
                return BackupStore::copyRuntimeData(destination, automatic, ids, settings, now, *files);
            });
            if (wasRunning)
                co_await restartRuntime(ids);
        } else {
            if (wasRunning)
                co_await restartRuntime(ids);
            // The VM and the engine are the user's again; the copy goes on behind them.
            releaseMaintenance();
            setBackground(true);
            setStatus(localized("Klonkopie wird gespeichert und geprüft …"));
            written = co_await async::runBlocking([=, snapshot = *snapshot, now = now()] {
                return BackupStore::saveSnapshot(snapshot, destination, automatic, ids, settings, now, *files);
            });
            co_await async::runBlocking(
                [snapshot = *snapshot, files] { BackupStore::removeSnapshot(snapshot, *files); });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::vector<std::string> messages = {describe(failure)};
        if (snapshot) {
            try {
                co_await async::runBlocking(
                    [snapshot = *snapshot, files] { BackupStore::removeSnapshot(snapshot, *files); });
            } catch (const std::exception& error) {
                messages.push_back(describe(error));
            }
        }
        if (ownsMaintenance() && wasRunning && !runtime_.running()) {
            try {
                co_await restartRuntime(ids);
            } catch (const std::exception& error) {
                messages.push_back(describe(error));
            }
        }
        throw AppFailure(joinedLines(messages));
    }

    if (automatic) {
        auto updated = preferences_;
        updated.lastAutomatic = now();
        setPreferences(std::move(updated));
    }
    // The backup just written is the first version kept, whatever dates the others carry.
    co_await async::runBlocking([destination, keep = preferences_.keep, written, files] {
        BackupStore::pruneBackups(destination, std::nullopt, keep, written, *files);
    });
    setStatus(localized("Backup erfolgreich erstellt und geprüft."));
}

} // namespace qb
