/*
 * Loads, limits and saves the VM settings and decides which folders may be shared automatically.
 * Loading takes the file or the host's defaults, then clamps the VM's size and prunes automatic
 * shares; this changes only the memory, and the file follows at the next save. The permission for
 * each area comes from its own flag, else from the combined flag, else it is on. Pruning, the path
 * check and the switches all work from that same answer.
 */
#include "shared/settings.h"

#include <algorithm>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"

namespace qb {
namespace {

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

// Only decoding errors become "no settings". load and save both judge a file by this function, so
// what load ignores is what save sets aside.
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
    // Rounded down to an even number on the next line: 8 processors give 5 and then 4, 5 give 4, 3
    // give 3 and then 2. A single processor gives 2, which the minimum with `n` brings back to 1.
    const std::int64_t half = n / 2 + (n % 2 == 0 ? 1 : 2); // (n + 3) / 2 without overflow
    return std::min(half & ~std::int64_t{1}, n);
}

std::int64_t RuntimeDefaults::memoryGiB(std::uint64_t physicalMemory)
{
    // The shift by 32 divides by 4 GiB, a quarter expressed in GiB: 16 GiB give 4, and 3 GiB give
    // 0, which is raised to 1.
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
    // Applied to defaults and stored values alike, as a settings file may come from a larger host
    // or have been edited.
    settings.limitResources(RuntimeDefaults::maximumCPUCount(host.processorCount),
                            RuntimeDefaults::maximumMemoryGiB(host.physicalMemory));
    settings.pruneAutomaticShares(settings.automaticallyShareUsersPaths(), settings.automaticallyShareVolumesPaths());
    return settings;
}

void RuntimeSettings::save() const
{
    files::createFolders(directory());
    // Encoded before the old file is touched, so a text that cannot be encoded throws and leaves
    // that file as it was.
    const std::string bytes = json::write(toJson());
    const std::string path = file();
    // Must come before the write, which replaces the old bytes for good.
    files::keepUnreadable(path, [](std::string_view kept) { return decodeFile(kept).has_value(); });
    files::writeAtomically(path, bytes, 0600);
}

bool RuntimeSettings::automaticallyShareUsersPaths() const
{
    // With only a combined flag of false stored, both areas are off; with no flag at all, both are
    // on.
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
    // The maximum is raised to at least 1 as well, so the result is never below 1: 0 becomes 1,
    // and 12 with a maximum of 8 becomes 8.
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
    // Both answers are worked out before any flag is written, because the other area may still
    // depend on the combined flag. If only a combined false is stored, switching "/Users" on gives
    // users true, volumes false and combined false. Both areas then have a flag of their own.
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
        // Shares that the user added are kept, wherever their path lies.
        if (!share.automatic.value_or(false))
            return false;
        const auto area = paths::areaOf(share.path);
        // An automatic share outside both areas is dropped even when both are allowed.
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

// Unset optional members are left out rather than written with their fallback, so a load after the
// save still tells "not set" from "off". The share list is written even when empty, because
// fromJson requires it.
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
