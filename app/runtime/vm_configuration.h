#pragma once

// The virtual machine's configuration as far as it needs none of the runtime's state: the VM's
// size within the host's limits, its MAC address, its data disk, the host folders its "macos"
// device exports, the descriptors that tell the guest where each folder is, and the network
// settings the guest gets. The runtime's start puts them together (runtime_start.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_configuration.h"
#include "shared/json.h"
#include "shared/network_settings.h"
#include "shared/settings.h"

namespace qb {

// The guest kernel's command line: the system disk is the root device /dev/vda, the console hvc0.
inline constexpr std::string_view guestKernelCommandLine =
    "console=hvc0 root=/dev/vda rw rootfstype=ext4 modules=virtio_pci,virtio_blk,ext4 ipv6.disable_ipv6=1 quiet";

// ---- Size -----------------------------------------------------------------------------------------

// The most memory a VM may get, in whole GiB: the smaller of the host's physical memory (1 when it
// has 1 GiB or less) and the machine's own maximum, or 1 when that maximum is below 1 GiB.
std::int64_t maximumVMMemoryGiB(std::uint64_t physicalMemory, std::uint64_t machineMaximumBytes);

// Brings `cpus` and `memoryGiB` within what this host and its machines allow, at least 1 each.
void clampResources(RuntimeSettings& settings, std::int64_t processorCount, const MachineLimits& limits,
                    std::uint64_t physicalMemory);

// ---- MAC address ----------------------------------------------------------------------------------

// The file in the data folder that keeps the generated MAC address, so that the VM keeps its
// address (and its DHCP lease) from run to run.
inline constexpr const char* macAddressFileName = "mac-address";

// The user's own MAC address: none when it is absent or blank; otherwise the trimmed text must be
// a unicast address other than all zeros, or this throws AppFailure "Bitte eine gültige
// Unicast-MAC-Adresse eingeben.".
std::optional<MacAddress> acceptedCustomMACAddress(const std::optional<std::string>& text);

// The whole content of "mac-address" in `dataFolder`, unchanged; none when it cannot be read or is
// not UTF-8.
std::optional<std::string> storedMACAddress(const std::string& dataFolder);

// The address of the VM's network device: the accepted custom one, else the stored one when its
// text is exactly a unicast address other than zero, else a new random locally administered one,
// which is then stored (a failed write is thrown). With a custom address the file is neither read
// nor written.
MacAddress vmMACAddress(const std::optional<MacAddress>& custom, const std::string& dataFolder);

// ---- Data disk ------------------------------------------------------------------------------------

// Creates the data disk at `path` when there is none: a sparse file of `dataGiB` GiB, mode 0600. An
// existing disk stays as it is, whatever its size. A size below 1 GiB or beyond what a file can
// have, and a disk that cannot be created at its full size, fail with AppFailure "Datendisk konnte
// nicht erstellt werden." and leave no file behind.
void createDataDiskIfMissing(const std::string& path, std::int64_t dataGiB);

// ---- Folder shares --------------------------------------------------------------------------------

// Images without the marker "multiple-directory-sharing" mount one device per share, in 16 slots.
inline constexpr std::size_t legacyShareSlotCount = 16;
inline constexpr const char* multipleDirectorySharingMarker = "multiple-directory-sharing";

// `share` as a folder of the "macos" device, under its key. Throws AppFailure "Freigabe fehlt: "
// and the path when the path is not a folder (now).
MachineShare singleDirectoryShare(const HostShare& share);

// The 16 devices of the legacy layout, one a slot: slot i holds share i when its folder exists. Throws AppFailure
// "Für weitere Freigaben zuerst das Basisimage aktualisieren." for more than 16 shares.
std::array<std::optional<MachineShare>, legacyShareSlotCount> legacyShareDevices(const std::vector<HostShare>& shares);

// The descriptor that tells the guest where share number `index` is: its key, its device tag, its
// path and access, its directory in the one multi-folder device, and "available" false when its
// folder is missing now.
json::Value guestShareDescriptor(std::size_t index, const HostShare& share, bool multipleDirectorySharing);
json::Value guestShareDescriptors(const std::vector<HostShare>& shares, bool multipleDirectorySharing);

// ---- Network --------------------------------------------------------------------------------------

// What the guest is told about its network. Only a bridged VM has IPv4 settings of its own; NAT
// always leaves IPv4 to DHCP. The stored IPv6 settings always travel along; their mode is disabled
// unless new containers get IPv6, and then the stored mode on a bridge (when it is not disabled),
// else automatic.
VMNetworkSettings effectiveNetworkSettings(const RuntimeSettings& settings, bool bridgeActive);

} // namespace qb
