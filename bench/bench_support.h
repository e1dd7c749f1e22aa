#pragma once

// What the app's benchmarks share: times in milliseconds on the wall clock and in the calling
// thread's CPU time, a median, the app's folders in a scratch folder of the run's own, and a
// runtime on the published state alone, with no VM behind it.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"

namespace qb::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Milliseconds of CPU time the calling thread has used.
inline double threadCPU()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A folder of the run's own in the temporary folder, with the app's data, socket, settings and
// home folders below it (set in the environment); the caller removes it.
inline std::filesystem::path scratchFolder(const std::string& name)
{
    const auto scratch =
        std::filesystem::temp_directory_path() / ("quillbarrow-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "sockets");
    for (const auto& [variable, folder] :
         {std::pair("QUILLBARROW_HOME", "data"), std::pair("QUILLBARROW_SOCKET_DIR", "sockets"),
          std::pair("XDG_CONFIG_HOME", "config"), std::pair("HOME", "home")})
        ::setenv(variable, (scratch / folder).c_str(), 1);
    return scratch;
}

class NoMachines final : public MachineHost {
public:
    MachineLimits limits() const override { return {}; }
    std::vector<NetworkAdapter> adapters() const override { return {}; }
    std::unique_ptr<Machine> create(MachineConfiguration) override
    {
        throw std::logic_error("the benchmark starts no VM");
    }
};

// A runtime whose resources lie in `scratch`; the benchmark sets its published state or serves
// its sockets.
struct BenchRuntime {
    explicit BenchRuntime(const std::filesystem::path& scratch)
        : runtime({.machines = machines,
                   .clock = clock,
                   .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
                   .hostname = nullptr,
                   .resourcesFolder = (scratch / "Resources").string(),
                   .bridgePrompt = nullptr})
    {
    }

    NoMachines machines;
    MonotonicClock clock;
    RuntimeManager runtime;
};

} // namespace qb::bench
