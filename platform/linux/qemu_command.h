#pragma once

// QEMU's command line for one machine, as a value: built and checked without starting anything.
// Every path and name from outside enters an option string only through optionValue().

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_configuration.h"

namespace qb::qemu {

// The tag of the one virtiofs device.
inline constexpr std::string_view sharesTag = "macos";

enum class Accelerator { kvm, tcg };

// The files of one run, all in a private folder (0700) of the app.
struct RunFiles {
    std::string qmpSocket;     // QEMU listens, the app connects
    std::string channelSocket; // the virtio-serial port's host end; QEMU listens
    std::string sharesSocket;  // virtiofsd listens, QEMU connects; empty: no shares device
};

struct Programs {
    std::string qemu = "/usr/bin/qemu-system-x86_64";
    std::string bridgeHelper = "/usr/lib/qemu/qemu-bridge-helper";
};

// QEMU's keyval syntax ends a value at a single comma; a doubled comma stands for one.
std::string optionValue(std::string_view text);

// The whole argument vector, program first. The configuration must be valid (see validate()).
std::vector<std::string> commandLine(const MachineConfiguration& configuration, const RunFiles& files,
                                     Accelerator accelerator, const Programs& programs = {});

// KVM when /dev/kvm opens for reading and writing and its module runs ordinary guest kernels:
// the paravirtual kind (kvm_pvm) only runs guests built for it, and stops ours at once.
Accelerator usableAccelerator(const std::string& device = "/dev/kvm", const std::string& modules = "/sys/module");

} // namespace qb::qemu
