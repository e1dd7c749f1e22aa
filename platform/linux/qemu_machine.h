#pragma once

// The machine on this host: QEMU, with KVM when it is usable and emulation otherwise, and one
// virtiofsd for the folder shares. Each run has a private folder (0700) for its sockets, which is
// removed when the run ends, or by a later run when the app was killed.

#include <memory>
#include <string>

#include "channel/unique_fd.h"
#include "platform/linux/qemu_command.h"
#include "platform/linux/shares_device.h"
#include "platform/machine.h"

namespace qb::qemu {

struct HostPrograms {
    Programs qemu;
    linux_host::SharesPrograms shares;
};

class QemuHost final : public MachineHost {
public:
    explicit QemuHost(HostPrograms programs);

    MachineLimits limits() const override;
    std::vector<NetworkAdapter> adapters() const override;
    std::unique_ptr<Machine> create(MachineConfiguration configuration) override;

private:
    HostPrograms programs_;
};

// The host's Linux bridges below `classNet` (each a folder with a "bridge" subfolder), by name.
std::vector<NetworkAdapter> bridgesIn(const std::string& classNet = "/sys/class/net");

// What to set up when QEMU's error output `errors` says that the bridge helper `helper` refused to
// attach to `bridge`, with the helper's own words; empty when it says nothing of the kind.
std::string bridgeHelperFailure(const std::string& errors, const std::string& bridge, const std::string& helper);

// Puts a new empty file, private to the user, at `path` (a file or link there goes), for QEMU to
// write the console into. Throws std::system_error.
void createConsoleLog(const std::string& path);

// A run's private folder ("quillbarrow-vm-" and six random characters in `base`, mode 0700) and
// the lock on its "run.lock", held for the run's whole life (it goes with the process, also after
// kill -9). The folders of this user's earlier runs whose lock is free are removed first: their
// app ended without removing them. Throws std::system_error.
struct RunFolder {
    std::string path;
    UniqueFd lock;
};
RunFolder makeRunFolder(const std::string& base);

// The last `bytes` of a file as text, or empty.
std::string tailOf(const std::string& path, std::size_t bytes);

} // namespace qb::qemu
