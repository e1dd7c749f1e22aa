// Maintenance of the runtime: the base image from the app's resources, the manual base-image
// update and the recovery restore, the container helpers they share with the engine update, and
// the runtime's view of the recovery snapshots.

#include <QPointer>

#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "shared/engine_records.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb {
namespace {

// The runtime refused a step of maintenance because a start or stop was under way.
AppFailure busyFailure()
{
    return AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
}

QCoro::Task<std::vector<DockerContainer>> containerList(bool all)
{
    std::string body = co_await SocketHTTP::request(engineRequests::containers(all));
    // The body moves into the closure, so the decoding owns its input; a body that does not decode
    // throws out of this co_await.
    co_return co_await async::runBlocking(
        [body = std::move(body)] { return json::decode<std::vector<DockerContainer>>(body); });
}

} // namespace

BaseImageContext RuntimeManager::baseImageContext()
{
    // The setters may be called after the runtime is gone; the weak pointer is then null and they
    // do nothing.
    const QPointer<RuntimeManager> self(this);
    return {.dataFolder = RuntimeSettings::directory(),
            .resourcesFolder = services_.resourcesFolder,
            .setState =
                [self](const std::string& text) {
                    if (self)
                        self->setState(text);
                },
            .setBaseImageStatus =
                [self](const std::string& text) {
                    if (self)
                        self->setBaseImageStatus(text);
                },
            .setEngineRecoveryAvailable =
                [self](bool available) {
                    if (self)
                        self->setEngineRecoveryAvailable(available);
                }};
}

QCoro::Task<> RuntimeManager::installBaseImage(bool force)
{
    // The qualifier is needed: inside the class the plain name finds the member, which hides the
    // free function.
    co_await qb::installBaseImage(baseImageContext(), force);
}

QCoro::Task<bool> RuntimeManager::updateBaseImageIfNeeded()
{
    co_return co_await qb::updateBaseImageIfNeeded(baseImageContext());
}

QCoro::Task<> RuntimeManager::reinstallBaseImage()
{
    // Drops the answer whether anything was installed; the manual update needs it and calls the
    // other method directly.
    co_await reinstallBaseImageIfIdle();
}

QCoro::Task<bool> RuntimeManager::reinstallBaseImageIfIdle()
{
    // Does not ask for engineMaintenance, because updateBaseImage has set that flag itself by the
    // time it gets here and would be refused.
    if (running() || busy())
        co_return false;
    // No suspension lies between the check and this hold, so no other main-thread work can take
    // the runtime in between. The hold lives in the coroutine until it returns or throws.
    const auto held = hold(published_.busy, RuntimeProperty::busy);
    co_await qb::reinstallBaseImage(baseImageContext());
    co_return true;
}

QCoro::Task<> RuntimeManager::updateBaseImage()
{
    if (!mayStartVMOperation())
        co_return;
    // Maintenance, not busy, guards the whole update: it makes mayStartVMOperation false for
    // others, while start() and stop(), which return early under busy, still work for the steps
    // inside.
    setEngineMaintenance(true);
    setBaseImageUpdating(true);
    setBaseImageStatus({});
    setEngineUpdateStatus({});
    try {
        co_await replaceBaseImageKeepingData();
    } catch (...) {
        // A snapshot may have been written before the failure, so this path looks for one again
        // too.
        finishBaseImageUpdate();
        throw;
    }
    // The new image may bring another engine, so the version shown and the pending update no
    // longer hold.
    setEngineVersion("\u2014");
    setEngineUpdateAvailable(false);
    setBaseImageStatus("Basisimage aktualisiert. Docker-Daten wurden beibehalten.");
    finishBaseImageUpdate();
}

QCoro::Task<> RuntimeManager::replaceBaseImageKeepingData()
{
    const bool wasRunning = running();
    std::vector<std::string> remembered;
    if (wasRunning) {
        // The ids must be read before the stop, while the engine still answers. When the VM was
        // not running the list stays empty and the snapshot gets no containers.
        remembered = co_await runningContainerIDs();
        co_await stopForMaintenance();
    }
    // Skipped without a data disk, and for an incomplete image: the update is there to mend it.
    co_await snapshotBeforeBaseImageUpdate(RuntimeSettings::directory(), remembered);
    if (!co_await reinstallBaseImageIfIdle())
        throw busyFailure(); // A start came in meanwhile; nothing was replaced.
    if (wasRunning) {
        co_await start();
        co_await restartContainers(std::move(remembered));
    }
}

QCoro::Task<> RuntimeManager::restoreFromRecovery()
{
    if (!mayStartVMOperation())
        co_return;
    // The published flag is a copy of what the disk held earlier, so it is read anew before it
    // decides.
    refreshEngineRecoveryAvailable();
    if (!engineRecoveryAvailable())
        throw AppFailure(localized("Keine Wiederherstellungssicherung vorhanden."));
    setEngineMaintenance(true);
    try {
        co_await restoreAndRestart();
    } catch (...) {
        setEngineMaintenance(false);
        throw;
    }
    setEngineUpdateAvailable(false);
    setEngineVersion("\u2014");
    setEngineUpdateStatus("System und Docker-Daten wurden aus der Sicherung wiederhergestellt.");
    setEngineMaintenance(false);
}

// The VM has to be down first: it holds the runtime lock that the restore takes, and a second lock
// fails even within this process. The containers started at the end are those recorded in the
// snapshot, not those that ran before the restore.
QCoro::Task<> RuntimeManager::restoreAndRestart()
{
    if (running())
        co_await stopForMaintenance();
    // The restore and the image's new version record run off the main thread, each under the
    // runtime lock.
    std::vector<std::string> remembered = co_await restoreLatestRecovery(baseImageContext());
    setBaseImageStatus({});
    co_await start();
    co_await restartContainers(std::move(remembered));
}

QCoro::Task<> RuntimeManager::stopForMaintenance()
{
    // stop() can return without an error and without stopping, so the machine pointer is what
    // tells.
    co_await stop();
    if (vm_)
        throw busyFailure(); // stop() returned early: the VM still runs and holds the lock.
}

void RuntimeManager::finishBaseImageUpdate()
{
    setEngineMaintenance(false);
    setBaseImageUpdating(false);
    refreshEngineRecoveryAvailable();
}

void RuntimeManager::finishEngineMaintenance()
{
    setEngineMaintenance(false);
    refreshEngineRecoveryAvailable();
}

void RuntimeManager::refreshEngineRecoveryAvailable()
{
    setEngineRecoveryAvailable(latestRecoverySnapshot().has_value());
}

QCoro::Task<std::vector<std::string>> RuntimeManager::runningContainerIDs()
{
    std::vector<std::string> ids;
    for (auto& container : co_await containerList(false))
        ids.push_back(std::move(container.Id));
    co_return ids;
}

QCoro::Task<std::optional<std::string>> RuntimeManager::containerState(std::string id)
{
    // The list includes stopped containers, so no match means that the container is gone. Each
    // call fetches the whole list again and so sees the state of the moment.
    for (auto& container : co_await containerList(true)) {
        if (container.Id == id)
            co_return std::move(container.State);
    }
    co_return std::nullopt;
}

// With the ids a (running), b (exited) and c (removed), only b gets a start request. If that
// request fails, b's state is read again: running or gone lets the loop go on, while still exited
// throws the first error, so later ids are not tried and the final synchronisation is skipped.
QCoro::Task<> RuntimeManager::restartContainers(std::vector<std::string> ids)
{
    for (const auto& id : ids) {
        const auto state = co_await containerState(id);
        if (!state || *state == "running")
            continue;
        std::exception_ptr failure;
        try {
            co_await SocketHTTP::request(engineRequests::startContainer(id)); // 304, it runs already, counts
        } catch (...) {
            // C++ allows no co_await inside a catch block, so the error is kept and judged after
            // it.
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // The engine may have started it by itself meanwhile, or it was removed: nothing lost.
        const auto now = co_await containerState(id);
        if (now && *now != "running")
            std::rethrow_exception(failure);
    }
    co_await synchronize();
}

QCoro::Task<> RuntimeManager::createRecoverySnapshot(std::vector<std::string> containers, RecoveryKind kind)
{
    // The closure owns the store and the container list, so the work off the main thread does not
    // touch the runtime object.
    co_await async::runBlocking([store = RecoveryStore(RuntimeSettings::directory()),
                                 containers = std::move(containers),
                                 kind] { store.createRecoverySnapshot(containers, kind); });
}

QCoro::Task<> RuntimeManager::cleanUpRecoverySnapshots()
{
    co_await runRecoveryCleanup(RecoveryStore(RuntimeSettings::directory()));
}

std::optional<std::string> RuntimeManager::latestRecoverySnapshot() const
{
    // Reads the disk on every call and on the calling thread; nothing is cached here.
    return RecoveryStore(RuntimeSettings::directory()).latestRecoverySnapshot();
}

} // namespace qb
