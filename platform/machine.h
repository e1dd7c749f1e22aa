#pragma once

// The virtual machine as the runtime sees it: a configuration that is checked before anything
// starts, the host's limits and bridges, start, stop and state, the two ways a run ends by itself,
// and the folder shares of the one "macos" device, which may change while it runs.
// Everything here is used from the main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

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
    std::string consoleLog; // the guest's console (hvc0) is written here, the file emptied first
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

enum class MachineState { stopped, starting, running, stopping, error };

// A host interface that a VM can be bridged to.
struct NetworkAdapter {
    std::string identifier; // what MachineConfiguration::bridge takes
    std::string displayName;
};

class Machine {
public:
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    virtual ~Machine() = default; // a running machine is stopped hard

    virtual MachineState state() const = 0;

    // Powers the machine on. Returns once it runs; throws, and leaves nothing running, when it
    // cannot start or dies while starting.
    virtual QCoro::Task<> start() = 0;

    // Whether stop() has a machine to stop.
    virtual bool canStop() const = 0;

    // Cuts the power (the guest gets no warning: ask it to prepare first). Completes when the
    // machine's processes are gone. No callback follows.
    virtual QCoro::Task<> stop() = 0;

    // Replaces the folders of the "macos" device. While the machine runs, new folders appear in
    // the guest at once; a folder that is kept keeps its mount. Throws AppFailure when a folder
    // cannot be exported; the shares that were there stay.
    virtual QCoro::Task<> setShares(std::vector<MachineShare> shares) = 0;

    // The run ended without stop(): the guest powered off, or the machine failed (with the
    // reason, which includes what the console showed last). Called on the main thread.
    std::function<void()> onGuestStopped;
    std::function<void(const std::string& reason)> onStoppedWithError;
};

class MachineHost {
public:
    virtual ~MachineHost() = default;
    virtual MachineLimits limits() const = 0;
    virtual std::vector<NetworkAdapter> adapters() const = 0;
    // Validates `configuration` first (throws AppFailure); nothing starts until start().
    virtual std::unique_ptr<Machine> create(MachineConfiguration configuration) = 0;
};

} // namespace qb
