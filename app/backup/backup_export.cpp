// The export of one container or one volume into a folder, through the Docker tool only: a
// container as its inspect record and the image of a commit of it, a volume as a tar archive made
// inside the VM. What the engine is left with is removed again, and so is a half-made archive.
// Every reference is checked before it reaches a command line, so that none can become an
// option of the tool or a field of a mount.

#include <exception>
#include <regex>
#include <string>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/volume_migration.h"
#include "platform/async/blocking.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using paths::join;
using paths::parentOf;

constexpr std::size_t archiveNameLimit = 60;

// A container's id or name, or a volume's name, as the engine gives them: nothing that a command
// line could read as an option, nor a separator of the fields of a mount.
bool isEngineReference(const std::string& reference)
{
    static const std::regex rule("[A-Za-z0-9][A-Za-z0-9_.-]*");
    return std::regex_match(reference, rule);
}

const json::Value* member(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A local volume without driver options: "Options" absent, null, empty, or not a map of texts.
bool isPlainLocalVolume(const json::Value& inspected)
{
    if (!inspected.is_array() || inspected.empty())
        return false;
    const json::Value& volume = inspected.front();
    const auto* driver = member(volume, "Driver");
    if (driver == nullptr || !driver->is_string() || driver->get_ref<const std::string&>() != "local")
        return false;
    const auto* options = member(volume, "Options");
    if (options == nullptr || !options->is_object())
        return true;
    const bool textMap = std::ranges::all_of(*options, [](const json::Value& value) { return value.is_string(); });
    return !textMap || options->empty();
}

// The container's name from its inspect record with its slashes trimmed, else `fallback`.
std::string containerName(const json::Value& inspected, const std::string& fallback)
{
    if (!inspected.is_array() || inspected.empty() ||
        !std::ranges::all_of(inspected, [](const json::Value& entry) { return entry.is_object(); }))
        return fallback;
    const auto* name = member(inspected.front(), "Name");
    if (name == nullptr || !name->is_string())
        return fallback;
    std::string text = name->get<std::string>();
    const auto first = text.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of('/') - first + 1);
}

// The temporary archive made the final one: private, then moved under its name. What stops it
// removes the temporary one.
void finishExport(const std::string& temporary, const std::string& archive, const BackupFiles& files)
{
    try {
        files.setMode(temporary, 0600);
        files.move(temporary, archive);
    } catch (...) {
        try {
            files.remove(temporary);
        } catch (const std::exception&) {
            // The failure of the move is what the user learns.
        }
        throw;
    }
}

void removeQuietly(const std::string& path, const BackupFiles& files)
{
    try {
        files.remove(path);
    } catch (const std::exception&) {
        // Best effort; never in place of the error that ended the export.
    }
}

} // namespace

QCoro::Task<> BackupController::exportTarget(IndividualBackupPlan plan, std::string target)
{
    co_await async::runBlocking([&files = *backupFiles, target] { files.makeFolder(target, 0700); });
    if (plan.kind == IndividualBackupTarget::Kind::container) {
        co_await exportContainer(std::move(plan), std::move(target));
        co_return;
    }
    const std::string archive = join(target, fileSafeName(plan.reference, archiveNameLimit) + ".tar");
    co_await exportVolume(plan.reference, archive);
    co_await async::runBlocking([&files = *backupFiles, target, name = plan.reference] {
        files.writeAtomically(join(target, "volume-name.txt"), name);
    });
}

QCoro::Task<> BackupController::exportContainer(IndividualBackupPlan plan, std::string target)
{
    setStatus(localized("Container wird gesichert …"));
    if (!isEngineReference(plan.reference))
        throw AppFailure(localized("Container nicht gefunden: %1", {plan.reference}));
    const CLIResult inspected = co_await runDockerCLI({"container", "inspect", plan.reference});
    co_await async::runBlocking([&files = *backupFiles, target, record = inspected.standardOutput] {
        files.writeAtomically(join(target, "container.json"), record);
    });
    const json::Value record = json::parse(inspected.standardOutput);
    const std::string name = containerName(record, plan.name);
    const std::string archive = join(target, fileSafeName(name, archiveNameLimit) + ".tar");
    const std::string image = "quillbarrow-container-backup:" + Uuid::random().lowerText();

    co_await runDockerCLI({"container", "commit", "--pause=false", plan.reference, image});
    std::exception_ptr failure;
    try {
        co_await runDockerCLI({"image", "save", "--output", archive, image});
        co_await runDockerCLI({"image", "rm", image});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        co_await runDockerCLI({"image", "rm", image});
    } catch (const std::exception&) {
        // The image may be gone already; the first failure is what the user learns.
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> BackupController::exportVolume(std::string name, std::string archive)
{
    if (!runtime_.running())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    if (!isEngineReference(name))
        throw AppFailure(localized("Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."));
    const std::string archiver = "quillbarrow-backup-" + Uuid::random().lowerText();
    const std::string temporary = join(parentOf(archive), ".volume-" + Uuid::random().text() + ".tar");

    const CLIResult inspected = co_await runDockerCLI({"volume", "inspect", name});
    if (!isPlainLocalVolume(json::parse(inspected.standardOutput)))
        throw AppFailure(localized("Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."));
    setStatus(localized("Volume wird exportiert …"));

    std::exception_ptr failure;
    try {
        co_await runDockerCLI({"run",
                               "--name",
                               archiver,
                               "--network",
                               "none",
                               "--mount",
                               "type=volume,source=" + name + ",target=/source,readonly,volume-nocopy",
                               std::string(volumeUtilityImage),
                               "tar",
                               "--create",
                               "--sparse",
                               "--numeric-owner",
                               "--acls",
                               "--xattrs",
                               "--xattrs-include=*",
                               "-f",
                               "/backup.tar",
                               "-C",
                               "/source",
                               "."});
        co_await runDockerCLI({"cp", archiver + ":/backup.tar", temporary});
        co_await runDockerCLI({"rm", archiver});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await runDockerCLI({"rm", "-f", archiver});
        } catch (const std::exception&) {
            // The archiver may never have been made; the first failure is what the user learns.
        }
        co_await async::runBlocking([&files = *backupFiles, temporary] { removeQuietly(temporary, files); });
        std::rethrow_exception(failure);
    }
    co_await async::runBlocking(
        [&files = *backupFiles, temporary, archive] { finishExport(temporary, archive, files); });
    setStatus(localized("Volume erfolgreich exportiert."));
}

} // namespace qb
