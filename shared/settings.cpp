#include "shared/settings.h"

#include <algorithm>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"

namespace qb {
namespace {

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

std::optional<RuntimeSettings> decodeFile(std::string_view bytes)
{
    try {
        return json::decode<RuntimeSettings>(bytes);
    } catch (const json::Error&) {
        return std::nullopt;
    }
}

std::optional<RuntimeSettings> readFile(const std::string& path)
{
    try {
        const auto bytes = files::readIfPresent(path);
        return bytes ? decodeFile(*bytes) : std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt; // A file that cannot be read counts as no file.
    }
}

std::string keptName(const std::string& file, int number)
{
    return file + ".unreadable" + (number == 1 ? "" : "-" + std::to_string(number));
}

// Whether `path` holds exactly `bytes`; a file that cannot be read holds something else.
bool holds(const std::string& path, std::string_view bytes)
{
    try {
        return files::readAll(path) == bytes;
    } catch (const std::system_error&) {
        return false;
    }
}

void moveAside(const std::string& file)
{
    for (int number = 1;; ++number) {
        try {
            files::moveNoReplace(file, keptName(file, number));
            return;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists)
                throw;
        }
    }
}

// Keeps the file that a save is about to replace when it is no readable settings file, so that a
// damaged file never takes the user's shares with it. Nothing kept earlier is replaced: the bytes
// go to the first free name of "settings.json.unreadable", "settings.json.unreadable-2", …, unless
// one of them holds the same bytes already. A file that cannot even be read is moved there.
void keepUnreadable(const std::string& file)
{
    std::optional<std::string> bytes;
    try {
        bytes = files::readIfPresent(file);
    } catch (const std::system_error&) {
        moveAside(file);
        return;
    }
    if (!bytes || bytes->empty() || decodeFile(*bytes))
        return;
    for (int number = 1;; ++number) {
        const std::string copy = keptName(file, number);
        if (!files::exists(copy)) {
            files::writeAtomically(copy, *bytes, 0600);
            return;
        }
        if (holds(copy, *bytes))
            return;
    }
}

} // namespace

HostShare HostShare::fromJson(const json::Reader& in)
{
    return {.id = in.required<Uuid>("id"),
            .path = in.required<std::string>("path"),
            .readOnly = in.required<bool>("readOnly"),
            .automatic = in.optional<bool>("automatic")};
}

json::Value HostShare::toJson() const
{
    json::Value out = {{"id", id.text()}, {"path", path}, {"readOnly", readOnly}};
    if (automatic)
        out["automatic"] = *automatic;
    return out;
}

std::int64_t RuntimeDefaults::cpuCount(std::int64_t available)
{
    const std::int64_t n = std::max<std::int64_t>(available, 1);
    const std::int64_t half = n / 2 + (n % 2 == 0 ? 1 : 2); // (n + 3) / 2 without overflow
    return std::min(half & ~std::int64_t{1}, n);
}

std::int64_t RuntimeDefaults::memoryGiB(std::uint64_t physicalMemory)
{
    return std::max<std::int64_t>(static_cast<std::int64_t>(physicalMemory >> 32), 1);
}

std::int64_t RuntimeDefaults::maximumCPUCount(std::int64_t processorCount)
{
    return std::max<std::int64_t>(processorCount, 1);
}

std::int64_t RuntimeDefaults::maximumMemoryGiB(std::uint64_t physicalMemory)
{
    return std::max<std::int64_t>(static_cast<std::int64_t>(physicalMemory / gib), 1);
}

std::string RuntimeSettings::directory()
{
    return paths::dataFolder();
}

std::string RuntimeSettings::file()
{
    return paths::join(directory(), "settings.json");
}

RuntimeSettings RuntimeSettings::defaults(const host::Resources& host)
{
    RuntimeSettings settings;
    settings.cpus = RuntimeDefaults::cpuCount(host.processorCount);
    settings.memoryGiB = RuntimeDefaults::memoryGiB(host.physicalMemory);
    return settings;
}

RuntimeSettings RuntimeSettings::load(const host::Resources& host)
{
    std::optional<RuntimeSettings> stored = readFile(file());
    RuntimeSettings settings = stored ? std::move(*stored) : defaults(host);
    settings.limitResources(RuntimeDefaults::maximumCPUCount(host.processorCount),
                            RuntimeDefaults::maximumMemoryGiB(host.physicalMemory));
    settings.pruneAutomaticShares(settings.automaticallyShareUsersPaths(), settings.automaticallyShareVolumesPaths());
    return settings;
}

void RuntimeSettings::save() const
{
    files::createFolders(directory());
    const std::string bytes = json::write(toJson());
    const std::string path = file();
    keepUnreadable(path);
    files::writeAtomically(path, bytes, 0600);
}

bool RuntimeSettings::automaticallyShareUsersPaths() const
{
    return automaticUsersPaths.value_or(automaticMacPaths.value_or(true));
}

bool RuntimeSettings::automaticallyShareVolumesPaths() const
{
    return automaticVolumesPaths.value_or(automaticMacPaths.value_or(true));
}

bool RuntimeSettings::automaticallyShareMacPaths() const
{
    return automaticallyShareUsersPaths() && automaticallyShareVolumesPaths();
}

void RuntimeSettings::setAutomaticallyShareMacPaths(bool enabled)
{
    automaticMacPaths = enabled;
    automaticUsersPaths = enabled;
    automaticVolumesPaths = enabled;
}

void RuntimeSettings::limitResources(std::int64_t maximumCPUs, std::int64_t maximumMemory)
{
    cpus = std::min(std::max<std::int64_t>(cpus, 1), std::max<std::int64_t>(maximumCPUs, 1));
    memoryGiB = std::min(std::max<std::int64_t>(memoryGiB, 1), std::max<std::int64_t>(maximumMemory, 1));
}

bool RuntimeSettings::automaticallySharesMacPath(std::string_view path) const
{
    const auto area = paths::areaOf(path);
    return (area == paths::Area::users && automaticallyShareUsersPaths()) ||
           (area == paths::Area::volumes && automaticallyShareVolumesPaths());
}

void RuntimeSettings::setAutomaticSharing(bool enabled, std::string_view root)
{
    const auto area = paths::areaNamed(root);
    if (!area)
        return;
    const bool users = area == paths::Area::users ? enabled : automaticallyShareUsersPaths();
    const bool volumes = area == paths::Area::volumes ? enabled : automaticallyShareVolumesPaths();
    automaticUsersPaths = users;
    automaticVolumesPaths = volumes;
    automaticMacPaths = users && volumes;
    pruneAutomaticShares(users, volumes);
}

void RuntimeSettings::pruneAutomaticShares(bool users, bool volumes)
{
    std::erase_if(shares, [&](const HostShare& share) {
        if (!share.automatic.value_or(false))
            return false;
        const auto area = paths::areaOf(share.path);
        const bool allowed = (area == paths::Area::users && users) || (area == paths::Area::volumes && volumes);
        return !allowed;
    });
}

RuntimeSettings RuntimeSettings::fromJson(const json::Reader& in)
{
    return {.customVMMACAddress = in.optional<std::string>("customVMMACAddress"),
            .cpus = in.required<std::int64_t>("cpus"),
            .memoryGiB = in.required<std::int64_t>("memoryGiB"),
            .dataGiB = in.required<std::int64_t>("dataGiB"),
            .bridgeID = in.required<std::string>("bridgeID"),
            .network = in.optional<VMNetworkSettings>("network"),
            .ipv6ForNewContainers = in.optional<bool>("ipv6ForNewContainers"),
            .automaticSMBVolumes = in.optional<std::vector<std::string>>("automaticSMBVolumes"),
            .automaticMacPaths = in.optional<bool>("automaticMacPaths"),
            .automaticUsersPaths = in.optional<bool>("automaticUsersPaths"),
            .automaticVolumesPaths = in.optional<bool>("automaticVolumesPaths"),
            .shares = in.required<std::vector<HostShare>>("shares")};
}

json::Value RuntimeSettings::toJson() const
{
    json::Value out = {{"cpus", cpus}, {"memoryGiB", memoryGiB}, {"dataGiB", dataGiB}, {"bridgeID", bridgeID}};
    if (customVMMACAddress)
        out["customVMMACAddress"] = *customVMMACAddress;
    if (network)
        out["network"] = network->toJson();
    if (ipv6ForNewContainers)
        out["ipv6ForNewContainers"] = *ipv6ForNewContainers;
    if (automaticSMBVolumes)
        out["automaticSMBVolumes"] = *automaticSMBVolumes;
    if (automaticMacPaths)
        out["automaticMacPaths"] = *automaticMacPaths;
    if (automaticUsersPaths)
        out["automaticUsersPaths"] = *automaticUsersPaths;
    if (automaticVolumesPaths)
        out["automaticVolumesPaths"] = *automaticVolumesPaths;
    json::Value shareList = json::Value::array();
    for (const HostShare& share : shares)
        shareList.push_back(share.toJson());
    out["shares"] = std::move(shareList);
    return out;
}

} // namespace qb
