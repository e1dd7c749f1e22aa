#pragma once

// The host's side of the guest control protocol and of the runtime's engine requests: every
// request the runtime sends on "control.sock" and "docker.sock" with its time-out and body, and
// what it reads from the answers. The guest service and the engine are the peers; nothing here
// keeps state between requests.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/socket_http.h"
#include "app/runtime/runtime_state.h"
#include "shared/json.h"

namespace qb {

// ---- Requests to the guest service ("control.sock") ---------------------------------------------

namespace guestRequests {

// The time-outs of "/health", by caller: the start's readiness loop asks often and briefly, the
// synchronisation, the guest summary and port opening wait a little, the engine update check and
// volume access wait for a guest that may be busy.
inline constexpr std::chrono::seconds healthAtStart{2};
inline constexpr std::chrono::seconds healthWhileRunning{5};
inline constexpr std::chrono::seconds healthForMaintenance{30};

SocketHTTP::Request health(std::chrono::seconds timeout);
// The network and the shares in one request, for guests with "parallelStartupVersion" 1.
SocketHTTP::Request startup(const json::Value& network, const json::Value& shareDescriptors, bool bridge);
// `payload` is the guest network payload's bytes, sent as they are.
SocketHTTP::Request network(std::string payload);
SocketHTTP::Request shares(const json::Value& shareDescriptors);
// Waits for the answer however long the guest takes: the power goes next.
SocketHTTP::Request preparePoweroff();
SocketHTTP::Request shutdown();
SocketHTTP::Request checkEngineUpdates();
SocketHTTP::Request startEngineUpdate();
SocketHTTP::Request engineUpdateProgress();

} // namespace guestRequests

// ---- Requests of the runtime core to the engine ("docker.sock") -----------------------------------

namespace engineRequests {

SocketHTTP::Request ping();
// One of the four inventory lists ("/containers/json?all=1", "/images/json", "/volumes", "/networks").
SocketHTTP::Request inventory(std::string path);
// The running containers only; with `all`, every container.
SocketHTTP::Request containers(bool all);
// Status 304, a container that already runs, counts as success. The id is percent-encoded.
SocketHTTP::Request startContainer(std::string_view id);
SocketHTTP::Request version();

} // namespace engineRequests

// ---- What the runtime reads from "/health" --------------------------------------------------------

// The capability members of the health answer. A member counts only when it holds a JSON number
// equal to the stated version; a missing member, another number or a text does not count.
struct GuestCapabilities {
    bool macvlanPolicy = false;        // "macvlanPolicyVersion" 1
    bool terminal = false;             // "terminalVersion" 1: the VM terminal on port 2379
    bool automaticMacBinds = false;    // "automaticMacBindsVersion" 1
    bool ipv6Policy = false;           // "ipv6PolicyVersion" 1: required by every start
    bool missingShareGuard = false;    // "missingShareGuardVersion" 1: accepts shares marked unavailable
    bool parallelStartup = false;      // "parallelStartupVersion" 1: takes "/startup"
    bool networkConfiguration = false; // "networkConfigurationVersion" 1: takes "/network"
    bool engineUpdate = false;         // "engineUpdateVersion" an integer above 1: updates the engine's packages
    bool volumeSMB = false;            // "volumeSMBVersion" 1: serves "/volume-smb"
    bool volumeSMBLAN = false;         // "volumeSMBLANVersion" 2: also offers a volume on the LAN

    bool operator==(const GuestCapabilities&) const = default;
};

// The capabilities a health answer announces; anything but an object announces none.
GuestCapabilities guestCapabilities(const json::Value& health);

// The health answer as a JSON object, or none when it is not one: the start counts that as a guest
// that is not ready yet.
std::optional<json::Value> healthObject(std::string_view answer);

// ---- The mounted answer of "/startup" and "/shares" -----------------------------------------------

// Host path to the guest folder where it is mounted, from the answer's array "mounted": elements
// that are objects with the texts "path" and "mount" count, others are skipped, and for a repeated
// path the later element wins. None when the answer is not JSON, not an object or has no array
// "mounted": then the mounts known before stay as they are.
std::optional<TextMap> decodeShareMounts(std::string_view answer);

// ---- The engine update's answers -----------------------------------------------------------------

// The engine's "Version" text from its "/version" answer, or "—" when the answer is not an object
// or has no text "Version". Throws json::Error when the answer is not JSON.
std::string engineVersionOf(std::string_view versionAnswer);

// The package upgrade list of "/engine-update/check": its text "updates", or empty when the
// answer is not an object or has none. Throws json::Error when the answer is not JSON.
std::string upgradeListOf(std::string_view checkAnswer);

struct EngineUpdateProgress {
    enum class State { running, complete, failed };
    State state = State::running;
    // The new engine version when complete, the reason when failed; none when not a text.
    std::optional<std::string> message;

    bool operator==(const EngineUpdateProgress&) const = default;
};

// One poll of GET "/engine-update": "state" "complete" or "failed", anything else (another state,
// none, not an object) is an update that still runs. Throws json::Error when the answer is not JSON.
EngineUpdateProgress engineUpdateProgressOf(std::string_view pollAnswer);

struct EngineUpgrades {
    std::vector<std::string> lines; // the upgrade lines, in their order in the list
    std::string version;            // the engine version that the upgrade would install

    bool operator==(const EngineUpgrades&) const = default;
};

// The guest's upgrade list, one upgrade a line, read as "package-installed < candidate": a line
// counts when it has exactly three words (split at white space) and the middle one is "<"; it is
// kept as it stands. The version to be installed is the third word of the first kept line that
// starts with "docker-engine-" (leading white space prevents the match), else `installedVersion`.
EngineUpgrades parseAPKUpgrades(std::string_view list, std::string_view installedVersion);

} // namespace qb
