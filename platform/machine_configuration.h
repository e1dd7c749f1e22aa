#pragma once

// What a virtual machine is made of, checked before anything starts. Plain values, without Qt.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class MacAddress {
public:
    // Six pairs of hexadecimal digits joined by ":" (either case), and nothing else.
    static std::optional<MacAddress> parse(std::string_view text);
    static MacAddress randomLocallyAdministered();

    MacAddress() = default;
    explicit MacAddress(const std::array<std::uint8_t, 6>& bytes) : bytes_(bytes) {}

    std::string text() const; // "02:1a:…", lower case
    const std::array<std::uint8_t, 6>& bytes() const { return bytes_; }
    bool isUnicast() const { return (bytes_[0] & 0x01) == 0; }
    bool isLocallyAdministered() const { return (bytes_[0] & 0x02) != 0; }
    bool isZero() const;
    bool operator==(const MacAddress&) const = default;

private:
    std::array<std::uint8_t, 6> bytes_{};
};

// One host folder in the "macos" device, as the directory `key` (a plain name, e.g. "share" and 32
// hexadecimal digits).
struct MachineShare {
    std::string key;
    std::string path;
    bool readOnly = false;
    bool operator==(const MachineShare&) const = default;
};

struct MachineConfiguration {
    std::string kernel;
    std::string initialRamdisk;
    std::string commandLine;
    std::vector<std::string> disks; // read-write virtio block devices in this order: vda, vdb, …
    unsigned cpus = 1;
    std::uint64_t memoryBytes = std::uint64_t{1} << 30;
    MacAddress macAddress;
    std::string bridge;     // a host bridge (see NetworkAdapter) for bridged networking; empty: NAT
    std::string consoleLog; // the guest's console (hvc0) is written here, to a new file (0600) each run
    std::vector<MachineShare> shares;
};

struct MachineLimits {
    unsigned minimumCPUs = 1;
    unsigned maximumCPUs = 1;
    std::uint64_t maximumMemoryBytes = std::uint64_t{1} << 30;
};

// `requested` lowered to the maximum, then raised to the minimum: the minimum wins if they cross.
unsigned clampCPUs(unsigned requested, const MachineLimits& limits);

// Throws AppFailure with the first fault it finds: a file that is missing, sizes outside the
// limits, a MAC address that is not unicast or is zero, a share key that is no plain name or is
// used twice, a bridge name that no interface could have. Touches nothing.
void validate(const MachineConfiguration& configuration, const MachineLimits& limits);

// A share's key is a name of one path component that a guest can mount below /macos.
bool isShareKey(std::string_view key);

} // namespace qb
