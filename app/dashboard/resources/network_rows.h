#pragma once

// The rows of the "Netzwerke" section, default networks first: a network's name and driver, the
// reason when it is a macvlan network that cannot work now, and its buttons (details, rename,
// delete).

#include <memory>
#include <string>
#include <string_view>

#include "app/dashboard/resources/resource_list.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

std::unique_ptr<ResourceRowKind> makeNetworkRows(DashboardModel& model);

// The drivers whose networks can be renamed by re-creation.
bool isRenameableDriver(std::string_view driver);

// A macvlan network while macvlan is not available.
bool isBlockedMacvlan(const DockerNetwork& network, const RuntimeManager& runtime);

// The network's inspect data in the detail column, as a tracked operation.
void showNetworkDetails(RuntimeManager& runtime, const std::string& id);
// Stores the request to delete the network in the model's `deletion`.
void confirmNetworkDeletion(DashboardModel& model, const DockerNetwork& network);

} // namespace qb
