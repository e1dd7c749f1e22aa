// The VM's folder devices and what the guest is told about them and about its network.

#include <map>
#include <string>
#include <vector>

#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/vm_configuration.h"

namespace qb {

VMNetworkSettings RuntimeManager::effectiveNetworkSettings() const
{
    // What counts is whether a bridge is active now, not which adapter the settings name.
    return qb::effectiveNetworkSettings(settings(), !activeBridgeID().empty());
}

json::Value RuntimeManager::guestShareDescriptors() const
{
    return qb::guestShareDescriptors(settings().shares, multipleDirectorySharing_);
}

void RuntimeManager::applyShareMounts(std::string_view answer)
{
    // An answer that does not decode leaves the earlier mounts in place.
    if (auto mounts = decodeShareMounts(answer))
        setShareMounts(std::move(*mounts));
}

std::vector<MachineShare> RuntimeManager::multipleDirectoryShares(const std::vector<HostShare>& shares)
{
    std::map<std::string, MachineShare> directories;
    std::vector<MachineShare> device;
    for (const auto& share : shares) {
        // A share whose key is already known keeps its existing directory object; only new keys
        // get one built. With a and b known, a call for b and c reuses b and builds c.
        const auto exported = sharedDirectories_.find(share.key());
        auto directory = exported != sharedDirectories_.end() ? exported->second : singleDirectoryShare(share);
        directories.insert_or_assign(share.key(), directory);
        device.push_back(std::move(directory));
    }
    // Replacing the whole map forgets shares that are no longer listed, such as a above.
    sharedDirectories_ = std::move(directories);
    return device;
}

} // namespace qb
