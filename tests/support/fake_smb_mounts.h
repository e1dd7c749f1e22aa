#pragma once

// The one fake of SMB mounts. A mount succeeds on its folder (or gives the status it is told),
// and may be held at its start until the test lets it go; a folder marked busy refuses to be
// unmounted. It keeps every call, and is safe to use from the threads the finder runs it on.

#include "platform/smb_mounts.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qb::test {

class FakeSMBMounts final : public SMBMounts {
public:
    struct MountCall {
        SMBShare share;
        std::string folder;
    };

    SMBMountResult mount(const SMBShare& share, const std::string& folder) override
    {
        std::unique_lock lock(mutex_);
        mountCalls_.push_back({share, folder});
        ++mountsStarted_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holdMounts_; });
        if (status_ != 0 || !giveMountPoint_)
            return {.status = status_, .mountPoints = {}};
        mounted_.insert(folder);
        dead_.erase(folder);
        return {.status = 0, .mountPoints = {folder}};
    }

    bool unmount(const std::string& mountPoint) override
    {
        const std::lock_guard lock(mutex_);
        unmountCalls_.push_back(mountPoint);
        if (busy_.contains(mountPoint) || !mounted_.contains(mountPoint))
            return false;
        mounted_.erase(mountPoint);
        dead_.erase(mountPoint);
        return true;
    }

    bool isSMBMount(const std::string& path) override
    {
        const std::lock_guard lock(mutex_);
        return mounted_.contains(path);
    }

    bool isDeadMount(const std::string& mountPoint) override
    {
        const std::lock_guard lock(mutex_);
        return mounted_.contains(mountPoint) && dead_.contains(mountPoint);
    }

    // What the next mounts answer: a status, or status 0 without a mount point.
    void failMounts(std::int32_t status, bool giveMountPoint = true)
    {
        const std::lock_guard lock(mutex_);
        status_ = status;
        giveMountPoint_ = giveMountPoint;
    }

    // While held, a mount waits at its start.
    void holdMounts(bool hold)
    {
        const std::lock_guard lock(mutex_);
        holdMounts_ = hold;
        changed_.notify_all();
    }

    void setBusy(const std::string& mountPoint)
    {
        const std::lock_guard lock(mutex_);
        busy_.insert(mountPoint);
    }

    // The mount's server went away; the mount stays in the table until it is unmounted.
    void die(const std::string& mountPoint)
    {
        const std::lock_guard lock(mutex_);
        dead_.insert(mountPoint);
    }

    // The mount vanished without the finder, as when the user ejects it.
    void vanish(const std::string& mountPoint)
    {
        const std::lock_guard lock(mutex_);
        mounted_.erase(mountPoint);
    }

    std::vector<MountCall> mountCalls() const
    {
        const std::lock_guard lock(mutex_);
        return mountCalls_;
    }
    std::vector<std::string> unmountCalls() const
    {
        const std::lock_guard lock(mutex_);
        return unmountCalls_;
    }
    int mountsStarted() const
    {
        const std::lock_guard lock(mutex_);
        return mountsStarted_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MountCall> mountCalls_;
    std::vector<std::string> unmountCalls_;
    std::set<std::string> mounted_;
    std::set<std::string> busy_;
    std::set<std::string> dead_;
    std::int32_t status_ = 0;
    bool giveMountPoint_ = true;
    bool holdMounts_ = false;
    int mountsStarted_ = 0;
};

} // namespace qb::test
