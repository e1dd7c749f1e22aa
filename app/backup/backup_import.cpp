// Imports of single container and volume backups into the running engine. Every name that comes
// from a backup or from the user is checked before it reaches a command line, so that none can
// become an option, and every name in a request path is percent-encoded.

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/host/socket_http.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/volume_migration.h"
#include "platform/async/blocking.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using paths::join;
using paths::parentOf;

// importVolume stores a fresh random id under this label when it creates a volume and reads it
// back afterwards. That tells a volume it has just made from one that already held the name.
constexpr std::string_view importLabel = "com.quillbarrow.import";
// The colon belongs to the prefix, so what follows it in a reference is the bare tag, which
// loadedReference parses as a UUID.
constexpr std::string_view backupImageRepository = "quillbarrow-container-backup:";
// With "set -e" the emptiness test ends the script before tar runs if the volume holds anything,
// and importVolume sees that as a nonzero exit code. Owners are restored by number, because the
// names in the utility image need not match those of the saved volume.
constexpr std::string_view extractionScript =
    "set -e; test -z \"$(ls -A /destination)\"; tar --extract --numeric-owner --same-owner --acls --xattrs "
    "--xattrs-include='*' -f /backup.tar -C /destination; sync";

// A path that no command line can take for an option.
std::string absolutePath(const std::string& path)
{
    // A relative "-x.tar" in "/tmp" becomes "/tmp/-x.tar". The normalization works on the text
    // alone and follows no links.
    return std::filesystem::absolute(path).lexically_normal().string();
}

bool isContainerName(const std::string& name)
{
    // The first character cannot be "-", "_" or ".", and there must be one: "web-1" passes, "-web"
    // and an empty name fail.
    static const std::regex rule("[A-Za-z0-9][A-Za-z0-9_.-]*");
    return std::regex_match(name, rule); // the whole text, line feeds included
}

// Empty lines are dropped and a last line without a line feed still counts: "a\n\nb" gives "a" and
// "b".
std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end != 0)
            lines.emplace_back(text.substr(0, end));
        // npos + 1 wraps to 0, so without this break remove_prefix would take nothing away and the
        // loop would not end.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Returns a pointer into `object`, valid only while that value lives and is not changed. It is
// null when `object` is no JSON object or lacks the key; a key that holds a JSON null still gives
// a pointer.
const json::Value* member(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Accepts null, so that a result of member() can go straight in; get_ref<const std::string&>() is
// allowed only after this test.
bool isString(const json::Value* value)
{
    return value != nullptr && value->is_string();
}

// The array at `key` when it is one whose every element passes `element`, else an empty one.
template <typename Element>
json::Value arrayOf(const json::Value& object, const char* key, Element element)
{
    const auto* value = member(object, key);
    // One element of the wrong kind drops the whole list, so callers can use the elements without
    // testing them again.
    if (value == nullptr || !value->is_array() || !std::ranges::all_of(*value, element))
        return json::Value::array();
    return *value;
}

bool isObject(const json::Value& value)
{
    return value.is_object();
}

bool isText(const json::Value& value)
{
    return value.is_string();
}

// What the import reads of a container backup, off the main thread.
struct SavedContainer {
    json::Value record;
    // Empty, or a volume's entry, when the folder holds no container archive; importContainer
    // refuses both before it loads an image.
    std::optional<IndividualBackupEntry> entry;
};

SavedContainer readContainerBackup(const std::string& folder)
{
    const std::string recordFile = join(folder, "container.json");
    const auto entry = BackupStore::individualEntry(folder);
    // The check comes before the parsing, so a record that differs from its listed checksum fails
    // before its content is used.
    BackupStore::checkEnclosedFile(recordFile);
    if (entry && !entry->isVolume)
        BackupStore::checkEnclosedFile(entry->archive);
    json::Value root = json::parse(BackupFiles::host().read(recordFile));
    // Only the first record is used, but each must be an object. The test for an empty array has
    // to come before front().
    if (!root.is_array() || root.empty() || !std::ranges::all_of(root, isObject))
        throwCorruptBackup(recordFile);
    json::Value record = std::move(root.front());
    // importContainer reads both parts with at() and adds keys to its copies of them, so a record
    // without these two objects is refused here.
    const auto* config = member(record, "Config");
    const auto* host = member(record, "HostConfig");
    if (config == nullptr || !config->is_object() || host == nullptr || !host->is_object())
        throwCorruptBackup(recordFile);
    return {.record = std::move(record), .entry = entry};
}

// Whether the saved mounts or bind strings give the volume its place already. An anonymous
// volume's entry at that place, which has no "Source", gets the volume's name: else the engine
// would create a new, empty volume there.
bool placedAlready(json::Value& mounts, const json::Value& binds, const std::string& volume,
                   const std::string& destination)
{
    // The first entry with the same target decides. Targets are compared as text, so "/data" and
    // "/data/" count as different places.
    for (auto& mount : mounts) {
        const auto* target = member(mount, "Target");
        if (!isString(target) || target->get_ref<const std::string&>() != destination)
            continue;
        const auto* source = member(mount, "Source");
        const auto* type = member(mount, "Type");
        const bool anonymous = !isString(source) || source->get_ref<const std::string&>().empty();
        if (anonymous && isString(type) && type->get_ref<const std::string&>() == "volume")
            mount["Source"] = volume;
        return true;
    }
    // For the volume "data" at "/srv" both "data:/srv" and "data:/srv:ro" match, while
    // "data:/srv2" does not, because a colon has to follow the destination.
    const std::string bind = volume + ":" + destination;
    return std::ranges::any_of(binds, [&](const json::Value& entry) {
        const auto& text = entry.get_ref<const std::string&>();
        return text == bind || text.starts_with(bind + ":");
    });
}

// The network part of the creation: the mode named by its network when it holds an id, and the
// endpoints unless the mode shares another's stack or has none. Nothing without saved networks.
std::optional<json::Value> networkingConfig(const json::Value& record, json::Value& host)
{
    const auto* settings = member(record, "NetworkSettings");
    const auto* networks = settings == nullptr ? nullptr : member(*settings, "Networks");
    if (networks == nullptr || !networks->is_object() || !std::ranges::all_of(*networks, isObject))
        return std::nullopt;
    const auto* modeValue = member(host, "NetworkMode");
    // Copied, because the loop below may overwrite the value in `host` that modeValue points to.
    // The later tests still use the mode as it was saved.
    const std::string mode = isString(modeValue) ? modeValue->get<std::string>() : std::string();
    // An id is known only to the engine that gave it, while a network of the same name may exist
    // in this one. If "shop" has the NetworkID that the mode holds, the mode becomes "shop"; a
    // mode that is already a name stays.
    for (const auto& [network, endpoint] : networks->items()) {
        const auto* id = member(endpoint, "NetworkID");
        if (isString(id) && id->get_ref<const std::string&>() == mode) {
            host["NetworkMode"] = network;
            break;
        }
    }
    if (mode.starts_with("container:") || mode == "none" || mode == "host")
        return std::nullopt;
    json::Value endpoints = json::Value::object();
    for (const auto& [network, endpoint] : networks->items()) {
        // A mode saved as an id passes the test above even when it stands for "host" or "none", so
        // these names are left out here too. If no endpoint remains, the creation gets no network
        // part.
        if (network != "none" && network != "host")
            endpoints[network] = BackupController::cleanedEndpointSettings(endpoint);
    }
    if (endpoints.empty())
        return std::nullopt;
    return json::Value{{"EndpointsConfig", std::move(endpoints)}};
}

// The one "quillbarrow-container-backup:<UUID>" reference that the image load reports.
std::string loadedReference(const std::string& output, const std::string& archive)
{
    constexpr std::string_view prefix = "Loaded image: ";
    std::vector<std::string> loaded;
    for (const auto& line : linesOf(output)) {
        if (line.starts_with(prefix))
            loaded.push_back(line.substr(prefix.size()));
    }
    // No loaded image, more than one, or one from another repository counts as a corrupt archive.
    // The size is tested first because front() needs an element.
    if (loaded.size() != 1 || !loaded.front().starts_with(backupImageRepository) ||
        !Uuid::parse(std::string_view(loaded.front()).substr(backupImageRepository.size())))
        throwCorruptBackup(archive);
    return loaded.front();
}

std::string noteKeptVolume(const std::exception_ptr& failure, const std::string& volume)
{
    return describe(failure) + "\n" + localized("Das neue Volume bleibt zur Prüfung erhalten: ") + volume;
}

} // namespace

// Walks up from the file to the nearest enclosing backup folder and compares the file's SHA-256
// with the one its manifest lists. A file that lies in no backup folder passes without a
// comparison, so importVolume also takes a plain archive.
void BackupStore::checkEnclosedFile(const std::string& file, const BackupFiles& files)
{
    if (files.statusFollowingLinks(file).type == BackupFiles::Type::missing)
        return; // Nothing to check: the step that reads it reports it missing.
    // The search starts from the link's target, so a link to a file inside a backup is checked
    // against that backup's manifest.
    const std::string resolved = files.resolve(file);
    for (std::string folder = parentOf(resolved); folder != "/" && folder != "."; folder = parentOf(folder)) {
        // "/a/b" gives "b". Without a slash rfind returns npos, npos + 1 is 0, and the whole text
        // is the name.
        const std::string name = folder.substr(folder.rfind('/') + 1);
        // A folder counts as a backup only if its name has something before the extension and it
        // holds a manifest; otherwise the walk goes on upwards.
        if (name.size() <= folderExtension.size() || !name.ends_with(folderExtension) ||
            files.status(join(folder, manifestName)).type == BackupFiles::Type::missing)
            continue;
        const BackupManifest manifest = verify(folder, false, files);
        // The 1 skips the slash: for the folder "/b/x", 4 characters long, "/b/x/containers/a.tar"
        // gives "containers/a.tar", the form in which the manifest is searched.
        const std::string relative = resolved.substr(folder.size() + 1);
        const auto listed = manifest.hashes.find(relative);
        if (listed != manifest.hashes.end() && files.sha256(resolved) != listed->second)
            throw AppFailure(localized("Backup-Prüfsumme stimmt nicht überein: ") + relative);
        return;
    }
}

// The socket path is asked for on each call. A failure has to arrive as an exception:
// importContainer takes one from "volume inspect" to mean that the volume is missing.
QCoro::Task<CLIResult> BackupController::runDockerCLI(std::vector<std::string> arguments)
{
    co_return co_await runtime_.runDockerCLI(std::move(arguments), "unix://" + runtime_.dockerSocketPath());
}

json::Value BackupController::cleanedEndpointSettings(const json::Value& settings)
{
    json::Value kept = json::Value::object();
    // Only these four settings are carried over; values the engine assigned, such as NetworkID,
    // are dropped. An endpoint with none of them gives an empty object, and networkingConfig still
    // lists its network.
    for (const char* key : {"IPAMConfig", "Links", "Aliases", "DriverOpts"}) {
        const auto* value = member(settings, key);
        if (value != nullptr && !value->is_null())
            kept[key] = *value;
    }
    return kept;
}

void BackupController::movePlan(const std::string& from, const std::string& to, const std::string& name)
{
    const std::string oldKey = planKey(IndividualBackupTarget::Kind::container, from);
    const std::string newKey = planKey(IndividualBackupTarget::Kind::container, to);
    // If the new container already has a plan, nothing moves: that plan stays, and the old one is
    // not erased.
    if (from == to || !preferences_.individualPlans || preferences_.individualPlans->contains(newKey) ||
        !preferences_.individualPlans->contains(oldKey))
        return;
    auto updated = preferences_;
    // A copy, since the erase below destroys the entry. The map key and the reference must change
    // together, because plans are found by the one and matched to containers by the other; the
    // remaining settings move along unchanged.
    auto plan = updated.individualPlans->at(oldKey);
    updated.individualPlans->erase(oldKey);
    plan.reference = to;
    plan.name = name;
    updated.individualPlans->emplace(newKey, std::move(plan));
    setPreferences(std::move(updated));
    individualRetryAfter.erase(oldKey);
    clearIndividualError(oldKey);
}

// The record, the volumes and the networks are dealt with before the image load, the first step
// that changes the engine. A backup refused for one of them leaves no image or container behind.
QCoro::Task<> BackupController::importContainer(std::string folder, std::string name)
{
    if (!runtime_.running())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    if (!isContainerName(name))
        throw AppFailure(localized("Ungültiger Containername."));
    for (const auto& container : runtime_.containers()) {
        if (container.name() == name)
            throw AppFailure(localized("Der Containername ist bereits vergeben."));
    }
    setStatus(localized("Container wird importiert …"));

    SavedContainer saved = co_await async::runBlocking([folder] { return readContainerBackup(folder); });
    // Refers into `saved`, which must therefore outlive it. The body and host parts are copies to
    // be changed, while the record keeps the old id and name for the plan move at the end.
    const json::Value& record = saved.record;
    json::Value body = record.at("Config");
    json::Value host = record.at("HostConfig");
    json::Value mounts = arrayOf(host, "Mounts", isObject);
    const json::Value binds = arrayOf(host, "Binds", isText);

    // The record's own list also names volumes that the host part does not, such as those an image
    // declares. Other mounts are skipped, as the host part already carries them.
    for (const auto& mount : arrayOf(record, "Mounts", isObject)) {
        const auto* type = member(mount, "Type");
        if (!isString(type) || type->get_ref<const std::string&>() != "volume")
            continue;
        const auto* volumeName = member(mount, "Name");
        const auto* destinationValue = member(mount, "Destination");
        if (!isString(volumeName) || !isString(destinationValue))
            throwCorruptBackup(join(folder, "container.json"));
        const std::string volume = volumeName->get<std::string>();
        const std::string destination = destinationValue->get<std::string>();
        bool exists = !volume.empty() && !volume.starts_with('-'); // never an option of the tool
        if (exists) {
            try {
                co_await runDockerCLI({"volume", "inspect", volume});
            } catch (const std::exception&) {
                exists = false;
            }
        }
        // A volume that is missing has to stop the import: the engine would otherwise create an
        // empty one under that name, and the container would start without its data.
        if (!exists) {
            throw AppFailure(
                localized("Volume %1 fehlt. Importiere es zuerst mit seinem ursprünglichen Namen.", {volume}));
        }
        if (placedAlready(mounts, binds, volume, destination))
            continue;
        const auto* writable = member(mount, "RW");
        // Only an explicit false makes the mount read-only; a missing "RW" or one of another type
        // leaves it writable.
        const bool readOnly = writable != nullptr && writable->is_boolean() && !writable->get<bool>();
        mounts.push_back({{"Type", "volume"}, {"Source", volume}, {"Target", destination}, {"ReadOnly", readOnly}});
    }
    if (!mounts.empty())
        host["Mounts"] = mounts;
    // Has to run before the host part is moved into the body, because it may rewrite "NetworkMode"
    // there.
    const auto networking = networkingConfig(record, host);
    if (networking)
        body["NetworkingConfig"] = *networking;

    if (!saved.entry || saved.entry->isVolume)
        throwCorruptBackup(folder);
    const std::string archive = absolutePath(saved.entry->archive);
    const CLIResult loaded = co_await runDockerCLI({"image", "load", "--input", archive});
    // The container is built from the image loaded from the backup, not from the one its saved
    // configuration names.
    body["Image"] = loadedReference(loaded.standardOutput, archive);
    body["HostConfig"] = std::move(host);

    const std::string created = co_await SocketHTTP::request({.timeout = 30s,
                                                              .socket = runtime_.dockerSocketPath(),
                                                              .method = "POST",
                                                              .path = "/containers/create?name=" + pathSegment(name),
                                                              .body = json::write(body)});
    // The test below needs a current container list to tell whether the old container is gone.
    co_await runtime_.synchronize();

    const auto* oldId = member(record, "Id");
    const auto* oldName = member(record, "Name");
    // The plan follows only when the import takes the old name and the old container no longer
    // exists; otherwise it stays with the old one. The engine reports names with a leading slash,
    // so "web" is compared as "/web".
    if (isString(oldId) && isString(oldName) && oldName->get_ref<const std::string&>() == "/" + name &&
        std::ranges::none_of(runtime_.containers(), [&](const DockerContainer& container) {
            return container.Id == oldId->get_ref<const std::string&>();
        })) {
        try {
            const auto answer = json::parse(created);
            const auto* newId = member(answer, "Id");
            if (isString(newId))
                movePlan(oldId->get<std::string>(), newId->get<std::string>(), name);
        } catch (const json::Error&) {
            // An answer without the new id leaves the plans as they are.
        }
    }
    setStatus(localized("Container importiert. Du kannst ihn jetzt starten."));
}

QCoro::Task<> BackupController::importVolume(std::string archive, std::string name)
{
    if (!runtime_.running())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    validateVolumeName("", name);
    const CLIResult listed = co_await runDockerCLI({"volume", "ls", "--format", "{{.Name}}"});
    const auto names = linesOf(listed.standardOutput);
    if (std::ranges::find(names, name) != names.end())
        throw AppFailure(localized("Der neue Volume-Name existiert bereits."));

    const std::string container = "quillbarrow-import-" + Uuid::random().lowerText();
    setStatus(localized("Volume wird importiert …"));
    const std::string importId = Uuid::random().text();
    const std::string source = absolutePath(archive);
    // Comes before the volume is created, so a damaged archive leaves nothing in the engine.
    co_await async::runBlocking([source] { BackupStore::checkEnclosedFile(source); });

    // The engine reports success for a name that already exists and hands back that volume. The
    // listing above can miss one created in the meantime, so only the label read back proves that
    // this volume is new.
    co_await runDockerCLI({"volume", "create", "--label", std::string(importLabel) + "=" + importId, name});
    const CLIResult inspected = co_await runDockerCLI({"volume", "inspect", name});
    const json::Value volumes = json::parse(inspected.standardOutput);
    const json::Value* labels = volumes.is_array() && !volumes.empty() ? member(volumes.front(), "Labels") : nullptr;
    // The temporary string lives until the end of the whole expression, long enough for member(),
    // which does not keep the key.
    const json::Value* label = labels != nullptr && labels->is_object() && std::ranges::all_of(*labels, isText)
                                   ? member(*labels, std::string(importLabel).c_str())
                                   : nullptr;
    if (!isString(label) || label->get_ref<const std::string&>() != importId)
        throw AppFailure(localized("Der neue Volume-Name existiert bereits.")); // not the one just made

    // A catch handler may not contain co_await, so the exception is kept here and the cleanup runs
    // after the try block.
    std::exception_ptr failure;
    try {
        // Created without being started, so that the archive can be copied in first. Without
        // "volume-nocopy" the engine could fill the empty volume from the image's folder, and the
        // script's emptiness test would fail.
        co_await runDockerCLI({"create", "--name", container, "--network", "none", "--mount",
                               "type=volume,source=" + name + ",target=/destination,volume-nocopy",
                               std::string(volumeUtilityImage), "bash", "-c", std::string(extractionScript)});
        co_await runDockerCLI({"cp", source, container + ":/backup.tar"});
        // "--attach" waits for the script to end, so the exit code read next is the final one.
        co_await runDockerCLI({"start", "--attach", container});
        const CLIResult exit = co_await runDockerCLI({"inspect", "--format", "{{.State.ExitCode}}", container});
        std::string code = exit.standardOutput;
        const auto first = code.find_first_not_of(" \t\r\n");
        // The tool ends its output with a line feed: for "0\n" the first and last kept positions
        // are both 0, the length is 1 and the result is "0".
        code = first == std::string::npos ? std::string()
                                          : code.substr(first, code.find_last_not_of(" \t\r\n") - first + 1);
        if (code != "0")
            throwCorruptBackup(source);
    } catch (...) {
        failure = std::current_exception();
    }
    // The helper container goes, even if it still runs, but the volume stays and the message names
    // it. If the container was never created, the removal's own failure is swallowed.
    if (failure) {
        try {
            co_await runDockerCLI({"rm", "-f", container});
        } catch (const std::exception&) {
            // The failure of the fill is what the user learns.
        }
        throw AppFailure(noteKeptVolume(failure, name));
    }
    co_await runDockerCLI({"rm", container});
    co_await runtime_.synchronize();
    setStatus(localized("Volume erfolgreich importiert. Container können jetzt damit verbunden werden."));
}

} // namespace qb
