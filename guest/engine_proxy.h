#pragma once

// The proxy in front of the Docker Engine: every stream of the host's port 2375 is one connection
// to the engine, and passes as it is (keep-alive, chunked bodies, upgraded and hijacked
// connections such as attach and exec, half-close) except for three requests:
//
// - Before a container is created, its host binds are sent to the host (port 2378), which shares
//   the folders and tells the guest to mount them; each source is then pointed at where the guest
//   mounted its share. So a bind works from any Docker client.
// - With NAT networking, a network or container that uses macvlan is refused with "Macvlan
//   requires Bridge mode", and the host is asked to offer bridged networking ("requireBridge").
// - While IPv6 is on, a new container gets the label that makes the host forward its published
//   ports over IPv6 too (unless the client labelled it already).

#include "channel/unique_fd.h"
#include "guest/shares.h"
#include "shared/json.h"
#include "shared/terminal_mount.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::guest {

inline constexpr const char* ipv6Label = "com.quillbarrow.ipv6";
inline constexpr const char* macvlanRefusal =
    "Macvlan requires Bridge mode: switch the VM to bridged networking to use a macvlan network.";

enum class Intercept { none, createContainer, createNetwork, connectNetwork };

// Which of the requests above `method` and `target` are, with or without an API version.
Intercept classify(std::string_view method, std::string_view target);

// The host paths a container creation binds: the absolute sources of "HostConfig.Binds" and the
// bind mounts of "HostConfig.Mounts", in that order.
std::vector<BindRequirement> bindsOf(const json::Value& create);

// The user networks a container creation names: its network mode, unless it is one of the
// engine's own, and the networks of its endpoints.
std::vector<std::string> networksOf(const json::Value& create);

// Points every bind source inside a share at the share's mount, and adds the IPv6 label when
// `ipv6` holds. Whether anything changed.
bool rewriteCreate(json::Value& create, const std::vector<ShareMount>& mounts, bool ipv6);

class EngineProxy {
public:
    struct Services {
        std::string engineSocket;
        std::function<bool()> bridged;
        std::function<bool()> ipv6;
        // The host's reply to a bind request, or nothing when no host listens for them.
        std::function<std::optional<TerminalMountReply>(const TerminalMountRequest&)> askHost;
        std::function<std::vector<ShareMount>()> shareMounts;
        // Why the engine cannot run, when it cannot (see Engine::failure).
        std::function<std::optional<std::string>()> engineFailure{};
    };

    explicit EngineProxy(Services services) : services_(std::move(services)) {}

    // Serves one stream until both of its directions have ended; blocks.
    void serve(UniqueFd client) const;

private:
    friend class ProxyConnection;
    struct Decision;
    Decision decide(Intercept intercept, std::string_view target, std::string& body) const;
    bool usesMacvlan(Intercept intercept, std::string_view target, const json::Value& body) const;
    std::string driverOf(const std::string& network) const;

    Services services_;
    // A request to offer the bridge is under way.
    std::shared_ptr<std::atomic<bool>> askingForBridge_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qb::guest
