#pragma once

// The machine on this host: QEMU, with KVM when it is usable and emulation otherwise, and one
// virtiofsd for the folder shares. Each run has a private folder (0700) for its sockets, which is
// removed when the run ends.

#include <memory>
#include <string>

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

// The last `bytes` of a file as text, or empty.
std::string tailOf(const std::string& path, std::size_t bytes);

} // namespace qb::qemu
