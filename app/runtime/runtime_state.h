#pragma once

// The published state of the runtime: every value that the menu, the dashboard and the terminal
// integration show or act on. One list names them all, so that the getters, the setters, the
// change notices and the property identifiers cannot drift apart.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/engine_records.h"
#include "shared/settings.h"

namespace qb {

// What the container detail pane shows.
enum class ContainerDetailMode {
    output,    // the text in `details` (logs, pretty-printed JSON, other output)
    summary,   // the structured summary of `containerSummary`
    resources, // the container's resource usage from a one-shot statistics request
};

// The inspect result of an image, volume or network for the inventory summary view.
struct InventorySummary {
    std::string section; // the dashboard page the resource belongs to, e.g. "Netzwerke"
    std::string data;    // the engine's raw inspect JSON
    bool operator==(const InventorySummary&) const = default;
};

using SystemTime = std::chrono::system_clock::time_point;
using TextMap = std::map<std::string, std::string>;

// X(type, name, Name, initial value): the published properties in declaration order. Texts are
// the German originals; whoever shows them looks them up (qb::localized).
#define QB_RUNTIME_PUBLISHED_STATE(X)                                                                                  \
    X(RuntimeSettings, settings, Settings, RuntimeSettings::load())                                                    \
    X(std::string, state, State, "Gestoppt")                                                                           \
    X(bool, running, Running, false)                                                                                   \
    X(bool, automaticMacBindsAvailable, AutomaticMacBindsAvailable, false)                                             \
    X(bool, vmTerminalAvailable, VmTerminalAvailable, false)                                                           \
    X(bool, macvlanPolicyAvailable, MacvlanPolicyAvailable, false)                                                     \
    X(bool, stopping, Stopping, false)                                                                                 \
    X(bool, starting, Starting, false)                                                                                 \
    X(bool, forceStopping, ForceStopping, false)                                                                       \
    X(int, activeOperations, ActiveOperations, 0)                                                                      \
    X(bool, busy, Busy, false)                                                                                         \
    X(bool, backupInProgress, BackupInProgress, false)                                                                 \
    X(bool, engineMaintenance, EngineMaintenance, false)                                                               \
    X(std::string, engineVersion, EngineVersion, "\u2014")                                                             \
    X(std::string, engineUpdateStatus, EngineUpdateStatus, "")                                                         \
    X(std::string, baseImageStatus, BaseImageStatus, "")                                                               \
    X(bool, baseImageUpdating, BaseImageUpdating, false)                                                               \
    X(bool, engineUpdateAvailable, EngineUpdateAvailable, false)                                                       \
    X(bool, engineRecoveryAvailable, EngineRecoveryAvailable, false)                                                   \
    X(std::optional<std::string>, error, Error, std::nullopt)                                                          \
    X(TextMap, shareMounts, ShareMounts, {})                                                                           \
    X(std::string, guestInfo, GuestInfo, "")                                                                           \
    X(std::vector<std::string>, vmIPAddresses, VmIPAddresses, {})                                                      \
    X(std::optional<std::string>, macIPAddress, MacIPAddress, std::nullopt)                                            \
    X(std::set<std::uint16_t>, forwardedTCPPorts, ForwardedTCPPorts, {})                                               \
    X(std::set<std::uint16_t>, forwardedIPv6TCPPorts, ForwardedIPv6TCPPorts, {})                                       \
    X(std::vector<std::string>, macIPv6Addresses, MacIPv6Addresses, {})                                                \
    X(std::string, assignedIP, AssignedIP, "VM ist gestoppt")                                                          \
    X(TextMap, containerActivities, ContainerActivities, {})                                                           \
    X(std::vector<DockerContainer>, containers, Containers, {})                                                        \
    X(std::vector<DockerImage>, images, Images, {})                                                                    \
    X(std::vector<DockerVolume>, volumes, Volumes, {})                                                                 \
    X(std::vector<DockerNetwork>, networks, Networks, {})                                                              \
    X(std::optional<std::string>, synchronizationError, SynchronizationError, std::nullopt)                            \
    X(std::optional<SystemTime>, lastSynchronization, LastSynchronization, std::nullopt)                               \
    X(bool, dashboardVisible, DashboardVisible, false)                                                                 \
    X(ContainerDetailMode, containerDetailMode, ContainerDetailMode, ContainerDetailMode::output)                      \
    X(std::optional<std::string>, containerSummary, ContainerSummary, std::nullopt)                                    \
    X(std::optional<std::string>, selectedContainerID, SelectedContainerID, std::nullopt)                              \
    X(std::optional<std::string>, guestSummary, GuestSummary, std::nullopt)                                            \
    X(std::optional<InventorySummary>, inventorySummary, InventorySummary, std::nullopt)                               \
    X(std::string, details, Details, "")                                                                               \
    X(std::vector<std::string>, terminalContexts, TerminalContexts, {})                                                \
    X(std::string, terminalContext, TerminalContext, "")                                                               \
    X(std::string, terminalStatus, TerminalStatus, "Context noch nicht eingerichtet.")                                 \
    X(bool, commandRunning, CommandRunning, false)                                                                     \
    X(bool, volumeMountBusy, VolumeMountBusy, false)                                                                   \
    X(TextMap, automaticVolumeErrors, AutomaticVolumeErrors, {})

// Names one published property in a change notice.
enum class RuntimeProperty {
#define QB_RUNTIME_PROPERTY_ID(type, name, Name, initial) name,
    QB_RUNTIME_PUBLISHED_STATE(QB_RUNTIME_PROPERTY_ID)
#undef QB_RUNTIME_PROPERTY_ID
};

} // namespace qb
