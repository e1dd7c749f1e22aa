#pragma once

// Mounting SMB shares on folders of this host, for the volume finder. Every call blocks and may
// run on any thread; implementations are safe to call from several threads at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// One SMB share on one server, mounted as one user. The password is used for this mount only and
// is never written to disk, logged or put on a command line.
struct SMBShare {
    std::string host{};                  // a name or a numeric address
    std::optional<std::uint16_t> port{}; // none: the service's own port
    std::string share{};
    std::string user{};
    std::string password{};
};

// The outcome of a mount: status 0 and the mount points, or a non-zero status.
struct SMBMountResult {
    std::int32_t status = 0;
    std::vector<std::string> mountPoints{};
};

class SMBMounts {
public:
    SMBMounts() = default;
    SMBMounts(const SMBMounts&) = delete;
    SMBMounts& operator=(const SMBMounts&) = delete;
    virtual ~SMBMounts() = default; // mounts it made do not outlive it

    // Mounts `share` on the existing, empty folder `folder`, without any user interface, opening
    // a fresh connection to the server, which may be on the loopback address. Returns once the
    // mount is usable or has failed.
    virtual SMBMountResult mount(const SMBShare& share, const std::string& folder) = 0;

    // Unmounts the SMB mount at `mountPoint` without force: fails while files in it are open.
    // Returns once pending writes have reached the server. True when the mount is gone.
    virtual bool unmount(const std::string& mountPoint) = 0;

    // Whether an SMB mount sits at `path`, also one whose server has gone away.
    virtual bool isSMBMount(const std::string& path) = 0;

    // Whether the SMB mount at `mountPoint` is dead: it is in the mount table, but its server has
    // gone away and nothing in it can be reached any more. An unmount clears it.
    virtual bool isDeadMount(const std::string& mountPoint) = 0;
};

} // namespace qb
