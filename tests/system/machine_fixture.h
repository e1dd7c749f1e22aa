#pragma once

// The real VM of the system tests: the base image that the LinuxImage fixture built, a fresh data
// folder, and the machine of this host with the helpers of this build tree.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/linux/qemu_machine.h"

namespace qb::test {

inline std::string environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set: run the system tests through ctest");
    return value;
}

inline qemu::HostPrograms hostPrograms()
{
    qemu::HostPrograms programs;
    programs.shares.helper = environmentPath("QB_SHARES_HELPER");
    return programs;
}

// The image unpacked into `folder` (system.raw from system.raw.gz, a sparse data disk), and the
// configuration that boots it with the kernel command line of the product.
inline MachineConfiguration prepareMachine(const std::string& folder, std::uint64_t dataBytes = std::uint64_t{8} << 30)
{
    const std::string image = environmentPath("QB_LINUX_IMAGE");
    const std::string system = folder + "/system.raw";
    if (!files::exists(system)) {
        const std::string command = "gzip -dc '" + image + "/system.raw.gz' > '" + system + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot unpack the system disk");
    }
    const std::string data = folder + "/data.raw";
    if (!files::exists(data)) {
        std::ofstream(data).close();
        std::filesystem::resize_file(data, dataBytes);
    }
    MachineConfiguration configuration;
    configuration.kernel = image + "/vmlinuz";
    configuration.initialRamdisk = image + "/initramfs";
    configuration.commandLine = "console=hvc0 root=/dev/vda rw rootfstype=ext4 modules=virtio_pci,virtio_blk,ext4 "
                                "ipv6.disable_ipv6=1 quiet";
    configuration.disks = {system, data};
    // Several CPUs, as the product's default has: the guest kernel patches its own code while the
    // others run, which once oopsed under emulation.
    configuration.cpus = 4;
    configuration.memoryBytes = std::uint64_t{2} << 30;
    configuration.macAddress = MacAddress::randomLocallyAdministered();
    configuration.consoleLog = folder + "/console.log";
    return configuration;
}

} // namespace qb::test
