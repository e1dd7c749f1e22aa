#pragma once

// Docker volumes as SMB shares for the host. One smbd of the service's own serves them on port
// 445: from the loopback, which the channel's port 2377 reaches, and, for a volume asked for with
// "lan", from the LAN as well. Its one user, "volumeaccess", takes the password that the host
// sends. The password reaches Samba's tool on its standard input only and is kept by Samba in its
// private folder (0700); it is never logged, written to a readable file or put on a command line.

#include "shared/guest_protocol.h"
#include "shared/json.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qb::guest {

inline constexpr const char* smbUser = "volumeaccess";
inline constexpr std::uint16_t smbPort = 445;

using VolumeShareRequest = guestProtocol::VolumeShareRequest;

// Reads the body of "/volume-smb"; throws BadRequest for a name that is no volume name or a
// password that Samba cannot take.
VolumeShareRequest parseVolumeShareRequest(const json::Value& body);

// The share of a volume: its own name when SMB can tell it from every other volume's (lower case,
// as SMB compares names without case, and at most 64 characters), with ".volume" appended to the
// names that Samba reserves; otherwise "v" and the SHA-256 of the name in hexadecimal.
std::string shareNameOf(std::string_view volume);

struct ExportedVolume {
    std::string share;
    std::string path;
    bool lan = false;
    bool operator==(const ExportedVolume&) const = default;
};

// Samba's whole configuration for these shares, its state below `folder`.
std::string sambaConfiguration(const std::string& folder, const std::vector<ExportedVolume>& shares);

// Where the server keeps its state and which engine it asks; tests point them elsewhere.
struct SambaSetup {
    std::string folder = "/run/quillbarrow/samba";
    std::string engineSocket = "/run/docker.sock";
    std::string volumesFolder = "/var/lib/docker/volumes";
};

class VolumeShares {
public:
    explicit VolumeShares(SambaSetup setup = {}) : setup_(std::move(setup)) {}
    ~VolumeShares();
    VolumeShares(const VolumeShares&) = delete;
    VolumeShares& operator=(const VolumeShares&) = delete;

    // Whether this guest has Samba and its user.
    static bool available();

    // Exports the volume (again, with the password and LAN access of this request) and returns
    // its share. Throws NotFound when the engine has no such local volume, AppFailure otherwise.
    std::string share(const VolumeShareRequest& request);

    // Ends the server; a later share starts it again.
    void stop();

private:
    std::string volumePath(const std::string& name) const;
    void setPassword(const std::string& password);
    void startServer();
    std::string configurationFile() const { return setup_.folder + "/smb.conf"; }

    SambaSetup setup_;
    std::mutex mutex_;
    std::map<std::string, ExportedVolume> exported_; // by volume name
    std::string password_;                           // the one Samba has; in this process's memory only
    pid_t smbd_ = -1;
};

} // namespace qb::guest
