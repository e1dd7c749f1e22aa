/*
 * Works out what a VM start needs from the settings and the host: size limits, MAC address, data
 * disk, folder shares and network settings. Only `vmMACAddress` and `createDataDiskIfMissing`
 * write to disk, and both prefer what an earlier call left there, so that the VM meets the same
 * address and disk again. The share functions look at the folders anew on each call, so their
 * answers can change between calls.
 */
#include "app/runtime/vm_configuration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "channel/unique_fd.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

constexpr int gibShift = 30;

bool isUTF8(std::string_view text)
{
    for (std::size_t index = 0; index < text.size();) {
        const auto character = characters::at(text, index);
        if (!character.valid)
            return false;
        index += character.size;
    }
    return true;
}

[[noreturn]] void dataDiskFailure()
{
    throw AppFailure(localized("Datendisk konnte nicht erstellt werden."));
}

} // namespace

std::int64_t maximumVMMemoryGiB(std::uint64_t physicalMemory, std::uint64_t machineMaximumBytes)
{
    if (machineMaximumBytes < (std::uint64_t{1} << gibShift))
        return 1;
    // The shift drops fractions: 15.5 GiB of physical memory count as 15, which is also the result
    // when the machine allows 64 GiB.
    const auto machineGiB = machineMaximumBytes >> gibShift;
    const auto physicalGiB = std::max<std::uint64_t>(physicalMemory >> gibShift, 1);
    return static_cast<std::int64_t>(std::min(machineGiB, physicalGiB));
}

void clampResources(RuntimeSettings& settings, std::int64_t processorCount, const MachineLimits& limits,
                    std::uint64_t physicalMemory)
{
    const auto machineCPUs = static_cast<std::int64_t>(limits.maximumCPUs);
    // A processor count of 0 counts as 1, and 8 processors on a machine limited to 4 give 4. A
    // machine limit of 0 would still make this 0, hence the separate case in the next statement.
    const auto hostCPUs = std::min(std::max<std::int64_t>(processorCount, 1), machineCPUs);
    settings.limitResources(machineCPUs < 1 ? 1 : hostCPUs,
                            maximumVMMemoryGiB(physicalMemory, limits.maximumMemoryBytes));
}

std::optional<MacAddress> acceptedCustomMACAddress(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const auto candidate = characters::trimmed(*text);
    if (candidate.empty())
        return std::nullopt;
    const auto address = MacAddress::parse(candidate);
    if (!address || !address->isUnicast() || address->isZero())
        throw AppFailure(localized("Bitte eine gültige Unicast-MAC-Adresse eingeben."));
    return address;
}

std::optional<std::string> storedMACAddress(const std::string& dataFolder)
{
    // A read error counts as no address, so `vmMACAddress` generates a new one instead of passing
    // the error on.
    try {
        auto text = files::readIfPresent(paths::join(dataFolder, macAddressFileName));
        if (text && !isUTF8(*text))
            return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MacAddress vmMACAddress(const std::optional<MacAddress>& custom, const std::string& dataFolder)
{
    if (custom)
        return *custom;
    // A stored address that no network device may have would fail every start from now on.
    if (const auto stored = storedMACAddress(dataFolder))
        if (const auto address = MacAddress::parse(*stored); address && address->isUnicast() && !address->isZero())
            return *address;
    const auto generated = MacAddress::randomLocallyAdministered();
    // Stored before it is returned: if the write throws, no VM starts with an address that the
    // next run would not find.
    files::writeAtomically(paths::join(dataFolder, macAddressFileName), generated.text(), 0600);
    return generated;
}

void createDataDiskIfMissing(const std::string& path, std::int64_t dataGiB)
{
    if (files::exists(path))
        return;
    // A size that no file can have would leave a disk the guest cannot use, for good.
    if (dataGiB < 1 || dataGiB > (std::numeric_limits<off_t>::max() >> gibShift))
        dataDiskFailure();
    // O_EXCL lets the open fail if something appeared at the path since the check above. The
    // `unlink` below therefore only removes a file that this call created.
    const UniqueFd disk(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!disk)
        dataDiskFailure();
    // `ftruncate` sets the length without writing data, which keeps the file sparse; the bounds
    // checked above keep the shift from overflowing. On failure the file has to go, since the next
    // call would take a leftover of the wrong size for a finished disk.
    if (::ftruncate(disk.get(), static_cast<off_t>(dataGiB) << gibShift) != 0 || ::fsync(disk.get()) != 0) {
        ::unlink(path.c_str());
        dataDiskFailure();
    }
}

MachineShare singleDirectoryShare(const HostShare& share)
{
    if (!files::isFolder(share.path))
        throw AppFailure(localized("Freigabe fehlt: ") + share.path);
    return MachineShare{.key = share.key(), .path = share.path, .readOnly = share.readOnly};
}

std::array<std::optional<MachineShare>, legacyShareSlotCount> legacyShareDevices(const std::vector<HostShare>& shares)
{
    if (shares.size() > legacyShareSlotCount)
        throw AppFailure(localized("Für weitere Freigaben zuerst das Basisimage aktualisieren."));
    // A missing folder leaves its slot empty instead of moving later shares up, because the guest
    // finds share i by the tag "macos" + i. With the second of three folders missing, slots 0 and
    // 2 are filled and match "macos0" and "macos2".
    std::array<std::optional<MachineShare>, legacyShareSlotCount> slots;
    for (std::size_t i = 0; i < shares.size(); ++i)
        if (files::isFolder(shares[i].path))
            slots[i] = singleDirectoryShare(shares[i]);
    return slots;
}

json::Value guestShareDescriptor(std::size_t index, const HostShare& share, bool multipleDirectorySharing)
{
    json::Value descriptor = {
        {"key", share.key()},
        {"tag", multipleDirectorySharing ? std::string("macos") : "macos" + std::to_string(index)},
        {"path", share.path},
        {"readonly", share.readOnly},
    };
    // With one device for all shares the tag is the same for each, so the key has to tell the
    // folders apart.
    if (multipleDirectorySharing)
        descriptor["directory"] = share.key();
    if (!files::isFolder(share.path))
        descriptor["available"] = false;
    return descriptor;
}

json::Value guestShareDescriptors(const std::vector<HostShare>& shares, bool multipleDirectorySharing)
{
    json::Value descriptors = json::Value::array();
    for (std::size_t i = 0; i < shares.size(); ++i)
        descriptors.push_back(guestShareDescriptor(i, shares[i], multipleDirectorySharing));
    return descriptors;
}

VMNetworkSettings effectiveNetworkSettings(const RuntimeSettings& settings, bool bridgeActive)
{
    const auto stored = settings.networkConfiguration();
    // Without a bridge this starts from the defaults, so stored IPv4 settings stay behind; the
    // IPv6 part is taken from `stored` in both cases and put back below with its mode adjusted.
    VMNetworkSettings effective = bridgeActive ? stored : VMNetworkSettings{};
    auto ipv6 = stored.ipv6Configuration();
    if (!settings.createsIPv6Containers())
        ipv6.mode = VMIPv6Mode::disabled;
    else if (!bridgeActive || ipv6.mode == VMIPv6Mode::disabled)
        ipv6.mode = VMIPv6Mode::automatic;
    effective.setIPv6Configuration(std::move(ipv6));
    return effective;
}

} // namespace qb
