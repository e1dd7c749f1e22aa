#pragma once

// SMB mounts through `rclone mount`, which serves the share as a FUSE file system and needs no
// kernel SMB client. The password reaches rclone in its environment only. An unmount waits until
// rclone has written everything to the server and ended. Writes go straight to the server: a
// file can be written anew or replaced, but not opened for reading and writing at once.
//
// No mount outlives the app, also one killed with SIGKILL: each rclone runs under a small keeper
// process that notices the app's end (a pipe whose only writer is the app closes), detaches the
// mount from the mount table at once, lets rclone finish the files that are still open there,
// and ends with it. Keeper and rclone run in a session of their own, so that the signals of the
// app's terminal reach only the app.

#include "platform/discovery.h"
#include "platform/smb_mounts.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::linux_host {

class ChildLauncher;

class RcloneMounts final : public SMBMounts {
public:
    // Mount statuses besides rclone's own exit statuses.
    static constexpr std::int32_t notStarted = 127;
    static constexpr std::int32_t timedOut = 110;
    static constexpr std::int32_t hostUnknown = 113;

    // `mountsFolder` is where the app mounts shares: the mounts that an earlier run left there
    // are unmounted now, unless they are in use. `cacheFolder` is rclone's own, created private.
    // rclone asks only the system's DNS, so `names` resolves the hosts of multicast DNS for it:
    // "name.local" and the services named "Name._smb._tcp.local".
    RcloneMounts(std::string mountsFolder, std::string cacheFolder, std::shared_ptr<const Discovery> names = nullptr,
                 std::string rclone = "rclone", std::string fusermount = "fusermount3");
    // Unmounts every mount it made; one still in use is detached and served until its files close.
    ~RcloneMounts() override;

    // Checks the server, the share and the login first (rclone mounts lazily and would accept
    // any of them), then mounts. Status: 0, rclone's exit status, notStarted or timedOut.
    SMBMountResult mount(const SMBShare& share, const std::string& folder) override;
    bool unmount(const std::string& mountPoint) override;
    bool isSMBMount(const std::string& path) override;
    bool isDeadMount(const std::string& mountPoint) override;

private:
    std::string obscured(const std::string& password) const;
    std::vector<std::string> environmentFor(const SMBShare& share) const;
    std::optional<SMBShare> reachable(const SMBShare& share) const;
    bool fuseUnmount(const std::string& mountPoint) const;
    void clearLeftovers();

    std::string mountsFolder_;
    std::string cacheFolder_;
    std::string rclone_;
    std::shared_ptr<const Discovery> names_;
    std::string fusermount_;
    std::unique_ptr<ChildLauncher> launcher_;
    std::mutex mutex_;
    std::map<std::string, pid_t> servers_; // mount point to the keeper of its rclone
    int lifeRead_ = -1;                    // the keepers' end of the pipe that closes with the app
    int lifeWrite_ = -1;
};

// A host that names a service of multicast DNS: instance, type ("_smb._tcp") and domain.
struct ServiceName {
    std::string name;
    std::string type;
    std::string domain;
};

std::optional<ServiceName> serviceNameOf(std::string_view host);

// One line of /proc/self/mountinfo, with its octal escapes resolved.
struct MountEntry {
    std::string mountPoint;
    std::string type;
    std::string source;
};

std::vector<MountEntry> parseMountInfo(std::string_view text);

// Whether the entry is an SMB mount: rclone's of an SMB remote, or the kernel client's.
bool isSMBEntry(const MountEntry& entry);

// The entry mounted on top at `path`, if any.
const MountEntry* topMountAt(const std::vector<MountEntry>& entries, std::string_view path);

} // namespace qb::linux_host
