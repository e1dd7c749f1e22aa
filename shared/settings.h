#pragma once

// The VM settings that the app keeps in "settings.json" in its data folder, the folder shares they
// hold, and the host-derived defaults and limits of the VM's size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "shared/json.h"
#include "shared/network_settings.h"
#include "shared/uuid.h"

namespace qb {

// One host folder shared into the VM.
struct HostShare {
    Uuid id = Uuid::random();
    std::string path{}; // absolute
    bool readOnly = false;
    // True for a share that the bind check of a Docker command added by itself; absent or false
    // for one the user added.
    std::optional<bool> automatic{};

    // The share's tag in the guest: "share" and the 32 lower-case digits of `id`.
    std::string key() const { return "share" + id.compactLower(); }

    static HostShare fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const HostShare&) const = default;
};

// The VM's default and largest sizes, derived from the host's processors and memory.
struct RuntimeDefaults {
    RuntimeDefaults() = delete;

    // About half of the processors, an even number when there are more than one.
    static std::int64_t cpuCount(std::int64_t available);
    // A quarter of the memory in whole GiB, at least 1.
    static std::int64_t memoryGiB(std::uint64_t physicalMemory);

    static std::int64_t maximumCPUCount(std::int64_t processorCount = host::processorCount());
    static std::int64_t maximumMemoryGiB(std::uint64_t physicalMemory = host::physicalMemory());
};

struct RuntimeSettings {
    std::optional<std::string> customVMMACAddress{};
    std::int64_t cpus = RuntimeDefaults::cpuCount(host::processorCount());
    std::int64_t memoryGiB = RuntimeDefaults::memoryGiB(host::physicalMemory());
    std::int64_t dataGiB = 64;
    std::string bridgeID{}; // empty: NAT
    std::optional<VMNetworkSettings> network{};
    std::optional<bool> ipv6ForNewContainers{};
    std::optional<std::vector<std::string>> automaticSMBVolumes{};
    // The combined flag is the fallback of the two areas' own flags.
    std::optional<bool> automaticMacPaths{};
    std::optional<bool> automaticUsersPaths{};
    std::optional<bool> automaticVolumesPaths{};
    std::vector<HostShare> shares{}; // in the order they were added

    // The data folder, read from the environment on every call, and the file in it.
    static std::string directory();
    static std::string file();

    // The defaults for a host of this size.
    static RuntimeSettings defaults(const host::Resources& host = host::resources());

    // The settings of the file, or the defaults when it is missing or cannot be read or decoded;
    // either way limited to the host and without the automatic shares that are no longer allowed.
    // Never fails.
    static RuntimeSettings load(const host::Resources& host = host::resources());

    // Replaces the file whole and atomically (mode 0600), creating the data folder first. A file
    // there that cannot be read or decoded is kept beside it first, as "settings.json.unreadable"
    // or, when that holds other bytes, the next free "settings.json.unreadable-N". Throws the
    // system's error, or json::Error for a text that is not UTF-8.
    void save() const;

    VMNetworkSettings networkConfiguration() const { return network.value_or(VMNetworkSettings{}); }
    void setNetworkConfiguration(VMNetworkSettings settings) { network = std::move(settings); }

    bool createsIPv6Containers() const { return ipv6ForNewContainers.value_or(false); }
    void setCreatesIPv6Containers(bool enabled) { ipv6ForNewContainers = enabled; }

    bool automaticallyShareUsersPaths() const;
    bool automaticallyShareVolumesPaths() const;
    bool automaticallyShareMacPaths() const;
    // Sets all three flags; the shares stay until the next load prunes them.
    void setAutomaticallyShareMacPaths(bool enabled);

    void limitResources(std::int64_t maximumCPUs, std::int64_t maximumMemoryGiB);

    // Whether the bind check may share `path` by itself: it lies strictly below a root of the
    // "/Users" or "/Volumes" area (qb::paths::areaOf) and that area is allowed.
    bool automaticallySharesMacPath(std::string_view path) const;

    // Switches the area named exactly "/Users" or "/Volumes" on or off and drops the automatic
    // shares that are no longer allowed; any other root changes nothing.
    void setAutomaticSharing(bool enabled, std::string_view root);

    static RuntimeSettings fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const RuntimeSettings&) const = default;

private:
    void pruneAutomaticShares(bool users, bool volumes);
};

} // namespace qb
