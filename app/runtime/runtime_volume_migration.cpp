// Renaming a Docker volume by migration: a new local volume under the new name with the old one's
// labels, the content copied and verified inside the guest by a short-lived container, then the
// old volume removed. Every engine action is one run of the Docker tool against the app's engine.
// Once the new volume exists, a failure keeps both: the new one to inspect, the old one whole.

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "app/host/cli_process.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/volume_migration.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {

QCoro::Task<CLIResult> RuntimeManager::runDockerCLI(std::vector<std::string> arguments, std::string host,
                                                    CancellationToken token)
{
    const CLIProcess cli(services_.resourcesFolder);
    const auto cancelRun = token.onCancel([cli] { cli.cancel(); });
    auto result = co_await cli.run(
        {.arguments = std::move(arguments), .host = std::move(host), .directory = paths::homeFolder()});
    result.requireSuccess();
    co_return result;
}

QCoro::Task<> RuntimeManager::ensureVolumeUnused(std::string volume, std::string host, CancellationToken token)
{
    const auto listed =
        co_await runDockerCLI({"ps", "--all", "--filter", "volume=" + volume, "--format", "{{.Names}}"}, host, token);
    const auto names = containerNamesOf(listed.standardOutput);
    if (!names.empty())
        throw AppFailure(
            localized("Das Volume wird noch von folgenden Containern verwendet (auch gestoppte zählen):\n") + names);
}

QCoro::Task<> RuntimeManager::ensureVolumeAbsent(std::string volume, std::string host, CancellationToken token)
{
    const auto listed = co_await runDockerCLI({"volume", "ls", "--format", "{{.Name}}"}, host, token);
    if (listsVolume(listed.standardOutput, volume))
        throw AppFailure(localized("Der neue Volume-Name existiert bereits."));
}

QCoro::Task<> RuntimeManager::migrateVolume(std::string from, std::string to, CancellationToken token)
{
    validateVolumeName(from, to);
    if (!running() || busy() || commandRunning())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    const auto holdsBusy = hold(published_.busy, RuntimeProperty::busy);
    const std::string host = "unix://" + dockerSocketPath();

    co_await ensureVolumeUnused(from, host, token);
    const auto inspected = co_await runDockerCLI({"volume", "inspect", from}, host, token);
    const auto volumes = json::parse(inspected.standardOutput);
    const auto& volume = migratableVolume(volumes);
    co_await ensureVolumeAbsent(to, host, token);
    co_await ensureUtilityImage(host, token);
    if (volumeFinder_)
        co_await volumeFinder_->disconnect(from);
    // The pull and the unmount can take long.
    co_await ensureVolumeUnused(from, host, token);
    co_await ensureVolumeAbsent(to, host, token);
    co_await runDockerCLI(volumeCreateArguments(volume, to), host, token);

    const std::string container = "quillbarrow-volume-migration-" + Uuid::random().lowerText();
    std::exception_ptr failure;
    try {
        co_await runDockerCLI(volumeMigrationArguments(from, to, container), host, token);
        co_await runDockerCLI({"container", "rm", container}, host, token);
        co_await ensureVolumeUnused(from, host, token);
        co_await runDockerCLI({"volume", "rm", from}, host, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A runner of its own: the one that a cancel ended refuses every later run.
        try {
            co_await runDockerCLI({"container", "rm", container}, host);
        } catch (const std::exception&) {
            // Gone already, or never created: the copy failed before or in its start.
        }
        co_await synchronizeAfterAction();
        throw AppFailure(localized("Migration nicht abgeschlossen. Das neue Volume bleibt zur Prüfung erhalten: ") +
                         to + "\n" + describe(failure));
    }

    if (const auto& automatic = settings().automaticSMBVolumes;
        automatic && std::find(automatic->begin(), automatic->end(), from) != automatic->end()) {
        std::set<std::string> names(automatic->begin(), automatic->end());
        names.erase(from);
        names.insert(to);
        auto renamed = settings();
        renamed.automaticSMBVolumes = std::vector<std::string>(names.begin(), names.end());
        setSettings(renamed);
        renamed.save();
    }
    setDetails(localized("Volume erfolgreich migriert: ") + from + " \u2192 " + to); // resets the detail panes
    co_await synchronizeAfterAction();
}

QCoro::Task<> RuntimeManager::ensureUtilityImage(std::string host, CancellationToken token)
{
    const CLIProcess cli(services_.resourcesFolder);
    const auto cancelRun = token.onCancel([cli] { cli.cancel(); });
    const auto present = co_await cli.run({.arguments = {"image", "inspect", std::string(volumeUtilityImage)},
                                           .host = host,
                                           .directory = paths::homeFolder()});
    if (present.status != 0)
        co_await runDockerCLI({"image", "pull", std::string(volumeUtilityImage)}, host, token);
}

} // namespace qb
