#pragma once

// The guest control protocol: what the host's runtime and volume finder ask the guest service on
// "control.sock", and what it answers. Requests and answers are HTTP/1.1 with JSON bodies; a
// refusal carries {"message": text}. Both ends take the routes, the health answer's capability
// members and the bodies from here: the guest serves and encodes its answers, the host encodes its
// requests and decodes the answers.

#include <optional>
#include <string>
#include <string_view>

#include "shared/json.h"

namespace qb::guestProtocol {

struct Route {
    std::string_view method;
    std::string_view path;
};

namespace routes {

inline constexpr Route health{"GET", "/health"};
// The network and the shares in one request, for guests with "parallelStartupVersion" 1.
inline constexpr Route startup{"POST", "/startup"};
inline constexpr Route network{"POST", "/network"};
inline constexpr Route shares{"POST", "/shares"};
inline constexpr Route preparePoweroff{"POST", "/prepare-poweroff"};
// Answered before the guest powers off.
inline constexpr Route shutdown{"POST", "/shutdown"};
inline constexpr Route checkEngineUpdates{"POST", "/engine-update/check"};
inline constexpr Route startEngineUpdate{"POST", "/engine-update"};
inline constexpr Route engineUpdateProgress{"GET", "/engine-update"};
inline constexpr Route volumeSMB{"POST", "/volume-smb"};

} // namespace routes

// A member of the health answer that announces what the guest can do, with the version the guest
// announces.
struct Capability {
    const char* key;
    int version;
};

namespace capabilities {

inline constexpr Capability macvlanPolicy{"macvlanPolicyVersion", 1};
inline constexpr Capability terminal{"terminalVersion", 1}; // the VM terminal on port 2379
inline constexpr Capability automaticMacBinds{"automaticMacBindsVersion", 1};
inline constexpr Capability ipv6Policy{"ipv6PolicyVersion", 1};
inline constexpr Capability missingShareGuard{"missingShareGuardVersion", 1};       // shares marked unavailable
inline constexpr Capability parallelStartup{"parallelStartupVersion", 1};           // takes "/startup"
inline constexpr Capability networkConfiguration{"networkConfigurationVersion", 1}; // takes "/network"
// The host counts any integer above 1 as the package update of the engine.
inline constexpr Capability engineUpdate{"engineUpdateVersion", 2};
inline constexpr Capability volumeSMB{"volumeSMBVersion", 1};       // serves "/volume-smb"
inline constexpr Capability volumeSMBLAN{"volumeSMBLANVersion", 2}; // also offers a volume on the LAN

} // namespace capabilities

// Sets the capability's member in a health answer to its version.
void announce(json::Value& health, const Capability& capability);

// Whether a health answer, an object, announces the capability: its member is a JSON number equal
// to the version; a missing member, another number or a text does not count.
bool announces(const json::Value& health, const Capability& capability);

// The body of "/startup". The network payload and the share descriptors are checked by the guest's
// network and share code; they pass here as they are.
struct StartupRequest {
    json::Value network;
    json::Value shares;
    std::optional<bool> bridge{}; // whether the host bridges the VM; absent keeps the guest's own

    json::Value toJson() const;
    // Throws json::Error naming the member that is missing.
    static StartupRequest fromJson(const json::Reader& in);
};

// The body of "/shares".
struct SharesRequest {
    json::Value shares;

    json::Value toJson() const;
    static SharesRequest fromJson(const json::Reader& in);
};

// The body of "/volume-smb".
struct VolumeShareRequest {
    std::string name;
    std::string password;
    bool lan = false; // also offer the share on the LAN

    bool operator==(const VolumeShareRequest&) const = default;

    json::Value toJson() const;
    static VolumeShareRequest fromJson(const json::Reader& in);
};

// The answer of "/volume-smb": the share's name.
struct VolumeShareAnswer {
    std::string share;

    bool operator==(const VolumeShareAnswer&) const = default;

    json::Value toJson() const;
    // None unless the answer is an object with "share" whose members are all texts.
    static std::optional<VolumeShareAnswer> read(const json::Value& answer);
};

// The answer of "/engine-update/check": the package upgrade list, one upgrade a line.
struct EngineUpdateCheckAnswer {
    std::string updates;

    json::Value toJson() const;
    // The text "updates", or empty when the answer is not an object or has none.
    static EngineUpdateCheckAnswer read(const json::Value& answer);
};

// A refusal's body.
json::Value refusal(std::string_view message);

} // namespace qb::guestProtocol
