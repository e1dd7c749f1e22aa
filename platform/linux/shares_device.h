#pragma once

// The host side of the VM's "macos" device: virtiofsd in a mount namespace of its own (and a user
// namespace when the app is not root), serving a read-only staging folder in which every share is
// a bind mount named by its key. Shares can be added and removed while the VM runs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/linux/child_process.h"
#include "platform/machine_configuration.h"

namespace qb::linux_host {

struct SharesPrograms {
    std::string virtiofsd = "/usr/lib/qemu/virtiofsd";
    std::string unshare = "/usr/bin/unshare";
    std::string newuidmap = "/usr/bin/newuidmap";
    std::string helper; // quillbarrow-shares
    std::string subuid = "/etc/subuid";
    std::string subgid = "/etc/subgid";
};

// Throws AppFailure saying what is missing and what to do: a program, or (for a user other than
// root) the subordinate ids that the user namespace maps.
void checkSharesPrerequisites(const SharesPrograms& programs, unsigned uid);

// Whether `database` (the format of /etc/subuid) gives `user` (a name or a number) a range.
bool hasSubordinateIds(const std::string& database, const std::string& user, unsigned id);

// The unshare command that starts the helper for `runFolder`.
std::vector<std::string> helperCommand(const SharesPrograms& programs, const std::string& runFolder, bool asRoot);

class SharesDevice {
public:
    // Starts virtiofsd on the socket `socketPath` (created here, mode 0600) with `shares` in
    // place. Throws AppFailure with the helper's reason when it does not come up.
    static QCoro::Task<std::unique_ptr<SharesDevice>> start(SharesPrograms programs, std::string runFolder,
                                                            std::string socketPath, std::vector<MachineShare> shares);

    // Removes the shares that are gone, then adds the new ones; a share whose path or mode
    // changed is exported anew. Stops at the first failure, which it throws.
    QCoro::Task<> apply(std::vector<MachineShare> shares);

    // Ends virtiofsd and the helper and waits until both are reaped.
    QCoro::Task<> stop();

    ~SharesDevice() { stopping_ = true; } // a helper killed with it has not ended by itself

    bool running() const { return helper_ && helper_->running(); }
    qint64 helperPid() const { return helper_ ? helper_->pid() : 0; }

    // Called on the main thread when the helper ends without stop(), which it does when
    // virtiofsd has ended: the guest's device has lost its server.
    std::function<void()> onEnded;

private:
    explicit SharesDevice(std::unique_ptr<ChildProcess> helper) : helper_(std::move(helper)) {}

    QCoro::Task<std::string> request(std::string line); // the helper's error, or empty
    QCoro::Task<std::string> readLine();

    std::unique_ptr<ChildProcess> helper_;
    std::vector<MachineShare> shares_;
    bool stopping_ = false;
};

} // namespace qb::linux_host
