// The Docker Engine update: the check that lists the guest's pending package upgrades, and the
// update that stops the VM, takes an "engine-update" snapshot, starts it again, lets the guest
// upgrade the packages and brings back the containers that ran.

#include <exception>
#include <optional>
#include <string>

#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 3s;
constexpr int pollLimit = 400; // about 20 minutes

AppFailure goneFailure()
{
    return AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
}

std::string upgradeStatus(const std::string& installed, const EngineUpgrades& upgrades)
{
    std::string status =
        localized("Installiert: ") + installed + "\n" + localized("Verfügbar: ") + upgrades.version + "\n";
    if (upgrades.lines.empty())
        return status + localized("Docker-Pakete sind aktuell.");
    for (std::size_t i = 0; i < upgrades.lines.size(); ++i)
        status += (i == 0 ? "" : "\n") + upgrades.lines[i];
    return status;
}

} // namespace

QCoro::Task<> RuntimeManager::checkEngineUpdates()
{
    if (!running() || !mayStartVMOperation())
        co_return;
    const auto maintenance = hold(published_.engineMaintenance, RuntimeProperty::engineMaintenance);
    const auto run = generation();
    // A VM that stopped meanwhile leaves nothing to check, and nothing to show.
    const auto ended = [this, run] {
        if (run == generation())
            return false;
        setEngineUpdateStatus({});
        return true;
    };
    setEngineUpdateAvailable(false);
    setEngineUpdateStatus(localized("Docker-Updates werden geprüft …"));

    // One request of the check. A stop cuts the request that is out: its failure, like an answer
    // that comes after it, belongs to the stop and ends the check quietly (none).
    const auto ask = [&ended](SocketHTTP::Request request) -> QCoro::Task<std::optional<std::string>> {
        std::string answer;
        try {
            answer = co_await SocketHTTP::request(std::move(request));
        } catch (...) {
            if (ended())
                co_return std::nullopt;
            throw;
        }
        if (ended())
            co_return std::nullopt;
        co_return answer;
    };

    // Until the guest lists its upgrades, a failure leaves the status line as it is.
    const auto version = co_await ask(engineRequests::version());
    if (!version)
        co_return;
    setEngineVersion(engineVersionOf(*version));
    const auto health = co_await ask(guestRequests::health(guestRequests::healthForMaintenance));
    if (!health)
        co_return;
    if (!guestCapabilities(json::parse(*health)).engineUpdate) {
        setEngineUpdateStatus(localized("Für Paketupdates zuerst unter Runtime das Basisimage aktualisieren. Die "
                                        "Docker-Daten bleiben dabei erhalten."));
        co_return;
    }

    std::string list;
    try {
        const auto answer = co_await ask(guestRequests::checkEngineUpdates());
        if (!answer)
            co_return;
        list = upgradeListOf(*answer);
    } catch (const std::exception& error) {
        setEngineUpdateStatus(describe(error));
        throw;
    }
    const auto upgrades = parseAPKUpgrades(list, engineVersion());
    setEngineUpdateAvailable(!upgrades.lines.empty());
    setEngineUpdateStatus(upgradeStatus(engineVersion(), upgrades));
}

QCoro::Task<> RuntimeManager::updateEngine()
{
    if (!running() || !mayStartVMOperation() || !engineUpdateAvailable())
        co_return;
    setEngineMaintenance(true);
    try {
        co_await updateEngineInMaintenance();
    } catch (...) {
        finishEngineMaintenance();
        throw;
    }
    finishEngineMaintenance();
}

QCoro::Task<> RuntimeManager::updateEngineInMaintenance()
{
    // Until the guest is asked to update, a failure leaves the status line as it is.
    auto remembered = co_await runningContainerIDs();
    setEngineUpdateStatus(localized("VM wird gestoppt und gesichert …"));
    co_await stopForMaintenance();
    co_await createRecoverySnapshot(remembered, RecoveryKind::engineUpdate);
    setEngineRecoveryAvailable(true);
    co_await start();
    if (!running())
        throw goneFailure(); // The start returned early or was stopped hard: the VM is not up.

    std::optional<std::string> version;
    try {
        version = co_await upgradeEngineInGuest();
        co_await restartContainers(std::move(remembered));
    } catch (...) {
        setEngineUpdateStatus(
            localized("Docker-Update fehlgeschlagen. Die Sicherung kann über Wiederherstellen zurückgespielt werden."));
        throw;
    }
    setEngineVersion(version.value_or("\u2014"));
    setEngineUpdateAvailable(false);
    setEngineUpdateStatus(localized("Docker wurde aktualisiert. Die Wiederherstellungssicherung bleibt erhalten."));
}

QCoro::Task<std::optional<std::string>> RuntimeManager::upgradeEngineInGuest()
{
    const auto run = generation();
    setEngineUpdateStatus(localized("Docker wird aktualisiert …"));
    std::exception_ptr refused;
    try {
        co_await SocketHTTP::request(guestRequests::startEngineUpdate());
    } catch (...) {
        refused = std::current_exception();
    }
    // Sent: whatever the guest began, the upgrades the check found are no longer the news.
    setEngineUpdateAvailable(false);
    if (refused)
        std::rethrow_exception(refused);
    for (int poll = 1;; ++poll) {
        co_await sleep(services_.clock, pollInterval);
        if (run != generation())
            throw goneFailure();
        const auto progress =
            engineUpdateProgressOf(co_await SocketHTTP::request(guestRequests::engineUpdateProgress()));
        if (run != generation())
            throw goneFailure();
        if (progress.state == EngineUpdateProgress::State::complete)
            co_return progress.message;
        if (progress.state == EngineUpdateProgress::State::failed)
            throw AppFailure(progress.message.value_or("Docker update failed"));
        if (poll == pollLimit)
            throw AppFailure(localized("Zeitüberschreitung beim Docker-Update. Die Sicherung kann über "
                                       "Wiederherstellen zurückgespielt werden."));
    }
}

} // namespace qb
