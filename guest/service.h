#pragma once

// The guest service's operations behind the control protocol.

#include "guest/engine.h"
#include "guest/engine_proxy.h"
#include "guest/engine_update.h"
#include "guest/routes.h"
#include "guest/shares.h"
#include "guest/volume_smb.h"

#include <atomic>
#include <mutex>

namespace qb::guest {

// What the health answer announces: only what this guest can do.
struct Capabilities {
    bool ipv6 = false;     // the kernel has IPv6 and the uplink can be configured
    bool network = false;  // iproute2 and the DHCP client are there
    bool terminal = false; // a shell is there
    bool macvlan = false;  // the macvlan driver is loaded
    bool packages = false; // apt can update the engine's packages
    bool smb = false;      // Samba and its user are there
};

Capabilities probeCapabilities();

json::Value healthDocument(const Capabilities& capabilities, json::Value addresses, json::Value shares, bool ready,
                           bool dockerSocket);

class GuestService : public Operations {
public:
    explicit GuestService(Engine& engine);

    json::Value health() override;
    json::Value startup(const json::Value& body) override;
    void network(const json::Value& payload) override;
    json::Value shares(const json::Value& body) override;
    void preparePoweroff() override;
    void shutdown() override;
    std::string checkEngineUpdates() override;
    void startEngineUpdate() override;
    json::Value engineUpdateProgress() override;
    std::string shareVolume(const json::Value& body) override;

    // What the engine proxy asks: whether the host bridges the VM, whether IPv6 is on, and where
    // the shares are mounted.
    bool bridged() const { return bridged_; }
    bool ipv6() const { return ipv6_; }
    std::vector<ShareMount> shareMounts() const { return shares_.mounts(); }

private:
    void setPolicy(std::optional<bool> bridged, bool ipv6);
    void waitForEngine(std::chrono::steady_clock::time_point deadline);

    Engine& engine_;
    Capabilities capabilities_;
    Shares shares_;
    EngineUpdate engineUpdate_;
    VolumeShares volumes_;
    std::mutex configuring_; // one network or share change at a time; "/health" never waits for it
    std::atomic<bool> ready_{false};
    // Kept in a file too, for a service that init restarts while the VM runs on.
    std::atomic<bool> bridged_{false};
    std::atomic<bool> ipv6_{false};
};

} // namespace qb::guest
