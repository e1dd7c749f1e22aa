#pragma once

// VolumeFinder makes a Docker volume of the guest visible on this host: it asks the guest service
// to export the volume as an SMB share, mounts that share on a folder in "volumes" of the socket
// folder, remembers the mount, and unmounts it again on request or when the VM stops. One finder
// serves one VM run, with an SMB password of its own that lives in memory only. It is used on the
// main thread only; an operation that is still waiting when its finder is destroyed ends safely.

#include "platform/discovery.h"
#include "platform/smb_mounts.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

class VolumeFinder {
public:
    static constexpr const char* userName = "volumeaccess";
    static constexpr const char* relayHost = "127.0.0.1";
    static constexpr std::uint16_t lanPort = 445;

    // `socketFolder` is the socket folder (paths::socketFolder() in the app). The discovery
    // answers the host-name check before a mount over the LAN.
    VolumeFinder(std::shared_ptr<SMBMounts> smb, std::shared_ptr<const Discovery> discovery, std::string socketFolder);
    VolumeFinder(const VolumeFinder&) = delete;
    VolumeFinder& operator=(const VolumeFinder&) = delete;
    ~VolumeFinder();

    // Mounts the volume's share (or finds it mounted) and returns the mount folder's path.
    // `controlSocket` is the guest service's "control.sock", `smbRelayPort` the loopback port of
    // the runtime's SMB relay; `lanAddress` the VM's IPv4 address on the LAN with bridged
    // networking, and `serviceHost` VMHostname::serviceHost() at the time of the call.
    QCoro::Task<std::string> open(std::string volume, std::string controlSocket, std::uint16_t smbRelayPort,
                                  std::optional<std::string> lanAddress, std::optional<std::string> serviceHost);

    // Unmounts the finder's mount of `volume`, or every mount when none is given. Throws
    // AppFailure when a mount stays in use, after every other target was unmounted.
    QCoro::Task<> disconnect(std::optional<std::string> volume);

    // Refuses further opens and unmounts every mount in the background; returns at once.
    void stop();

    // Volume name to mount folder of each mount this finder made and has not given up.
    const std::map<std::string, std::string>& mounts() const;
    bool isOpening() const;
    bool isStopped() const;

    // The share names the guest may answer for `volume`: the plain form (with ".volume" added to
    // a name the SMB server reserves) or "v" and the SHA-256 of the name in hexadecimal.
    static bool isShareOf(std::string_view share, std::string_view volume);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace qb
