// The shared-resource backup: the engine's images, network configurations, containers and
// volumes, saved while the VM keeps running into a private staging folder of the destination,
// which becomes a verified backup as a whole or not at all.

#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/host/socket_http.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/volume_migration.h"
#include "platform/async/blocking.h"
#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/engine_records.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using paths::join;

constexpr std::size_t imageNameLimit = 100;
constexpr std::size_t containerNameLimit = 60;

// The lines of a command's output, split at every line break that Unicode knows (LF, VT, FF, CR,
// NEL, LS, PS), empty ones dropped.
std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> found;
    for (const std::string_view line : characters::nonEmptyLines(text))
        found.emplace_back(line);
    return found;
}

std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> found;
    while (!line.empty()) {
        const auto end = line.find(' ');
        if (end != 0)
            found.emplace_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    return found;
}

// The image ID's hash: what follows its last ":" (empty pieces passed over), or the whole ID.
std::string digestOf(const std::string& id)
{
    std::string_view rest = id;
    while (rest.ends_with(':'))
        rest.remove_suffix(1);
    const auto colon = rest.rfind(':');
    return std::string(colon == std::string_view::npos ? rest : rest.substr(colon + 1));
}

// Each image ID with its references "repository:tag"; an image without one carries its ID, so
// that it is saved all the same. A reference that a command line could take for an option is
// none.
std::map<std::string, std::set<std::string>> imagesOf(std::string_view listing)
{
    std::map<std::string, std::set<std::string>> images;
    for (const auto& line : lines(listing)) {
        const auto pieces = words(line);
        if (pieces.size() != 3 || pieces[2].starts_with('-'))
            continue;
        const auto& [repository, tag, id] = std::tie(pieces[0], pieces[1], pieces[2]);
        const bool named = repository != "<none>" && tag != "<none>" && !repository.starts_with('-');
        images[id].insert(named ? repository + ":" + tag : id);
    }
    return images;
}

// A path that no command line can take for an option.
std::string absolutePath(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace

QCoro::Task<> BackupController::performResourceBackup(std::string destination, bool automatic, std::string kind,
                                                      std::set<SharedBackupResource> resources, std::int64_t keep)
{
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([destination, files] { BackupStore::checkDestination(destination, *files); });
    BackupManifest manifest{.kind = kind, .created = now(), .automatic = automatic, .settings = runtime_.settings()};
    const std::string staging = absolutePath(join(destination, ".backup-" + manifest.id.text()));
    co_await async::runBlocking([staging, files] { files->makeFolder(staging, 0700); });

    std::exception_ptr failure;
    try {
        if (resources.contains(SharedBackupResource::images))
            co_await saveImages(staging, manifest);
        if (resources.contains(SharedBackupResource::networks))
            co_await saveNetworks(staging);
        if (resources.contains(SharedBackupResource::containers))
            co_await saveContainers(staging);
        if (resources.contains(SharedBackupResource::volumes))
            co_await saveVolumes(staging);
        setStatus(localized("Backup-Daten werden kopiert und geprüft …"));
        const std::string written = co_await async::runBlocking([=, now = now()] {
            return BackupStore::finalizeBackup(staging, destination, manifest, std::nullopt, now, *files);
        });
        if (automatic) {
            auto updated = preferences_;
            updated.lastAutomatic = now();
            setPreferences(std::move(updated));
        }
        // The backup just written is the first version kept, whatever dates the others carry.
        co_await async::runBlocking([destination, kind, keep, written, files] {
            BackupStore::pruneBackups(destination, kind, keep, written, *files);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Once finalized, the staging folder is the backup under its new name: normally nothing is
    // left under the old one. What cannot be removed stays hidden, and the first failure counts.
    co_await async::runBlocking([staging, files] {
        try {
            files->remove(staging);
        } catch (const std::exception&) {
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    setStatus(localized("Backup erfolgreich erstellt und geprüft."));
}

QCoro::Task<> BackupController::saveImages(std::string staging, BackupManifest& manifest)
{
    const CLIResult listed =
        co_await runDockerCLI({"image", "ls", "--no-trunc", "--format", "{{.Repository}} {{.Tag}} {{.ID}}"});
    const auto images = imagesOf(listed.standardOutput);
    if (images.empty())
        co_return;
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([staging, files] { files->makeFolder(join(staging, "images"), 0755); });
    std::map<std::string, std::string> names;
    for (const auto& [id, referenced] : images) {
        std::vector<std::string> references;
        for (const auto& reference : referenced) {
            if (reference != id)
                references.push_back(reference); // in ascending order, as the set holds them
        }
        const std::string primary = references.empty() ? id : references.front();
        const std::string relative = "images/" + fileSafeName(primary, imageNameLimit) + "-" + digestOf(id) + ".tar";
        std::vector<std::string> arguments = {"image", "save", "--output", join(staging, relative)};
        if (references.empty())
            arguments.push_back(id);
        arguments.insert(arguments.end(), references.begin(), references.end());
        co_await runDockerCLI(std::move(arguments));
        names[relative] = primary;
    }
    manifest.imageNames = std::move(names);
}

QCoro::Task<> BackupController::saveNetworks(std::string staging)
{
    const CLIResult listed = co_await runDockerCLI({"network", "ls", "--quiet", "--no-trunc"});
    std::vector<std::string> arguments = {"network", "inspect"};
    for (auto& id : lines(listed.standardOutput)) {
        if (id.starts_with('-'))
            throw AppFailure(localized("Ungültige Netzwerk-ID: ") + id); // never an option of the tool
        arguments.push_back(std::move(id));
    }
    if (arguments.size() == 2)
        co_return;
    const CLIResult inspected = co_await runDockerCLI(std::move(arguments));
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([staging, files, bytes = inspected.standardOutput] {
        files->makeFolder(join(staging, "networks"), 0755);
        files->writeAtomically(join(staging, "networks/networks.json"), bytes);
    });
}

QCoro::Task<> BackupController::saveContainers(std::string staging)
{
    const std::string body = co_await SocketHTTP::request(
        {.timeout = 30s, .socket = runtime_.dockerSocketPath(), .method = "GET", .path = "/containers/json?all=1"});
    const auto containers =
        co_await async::runBlocking([body] { return json::decode<std::vector<DockerContainer>>(body); });
    if (containers.empty())
        co_return;
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([staging, files] { files->makeFolder(join(staging, "containers"), 0755); });
    for (const auto& container : containers) {
        const IndividualBackupPlan plan{.kind = IndividualBackupTarget::Kind::container,
                                        .reference = container.Id,
                                        .name = container.name(),
                                        .enabledAt = now(),
                                        .retentionID = Uuid::random(),
                                        .keep = 7};
        const std::string folder =
            fileSafeName(container.name(), containerNameLimit) + "-" + container.Id.substr(0, 12);
        co_await exportTarget(plan, join(join(staging, "containers"), folder));
    }
}

QCoro::Task<> BackupController::saveVolumes(std::string staging)
{
    const std::string body = co_await SocketHTTP::request(
        {.timeout = 30s, .socket = runtime_.dockerSocketPath(), .method = "GET", .path = "/volumes"});
    const auto listed = co_await async::runBlocking([body] { return json::decode<VolumeList>(body); });
    std::vector<std::string> names;
    for (const auto& volume : listed.Volumes.value_or(std::vector<DockerVolume>{})) {
        if (volume.Driver == "local")
            names.push_back(volume.Name);
    }
    if (names.empty())
        co_return;
    const BackupFiles* files = backupFiles;
    co_await async::runBlocking([staging, files] { files->makeFolder(join(staging, "volumes"), 0755); });
    for (const auto& name : names) {
        validateVolumeName("", name);
        co_await exportVolume(name, join(join(staging, "volumes"), name + ".tar"));
    }
}

} // namespace qb
