#pragma once

// The one way the app runs the Docker command-line tool that ships in its resources
// ("DockerTools"): a private configuration folder with the Compose and Buildx plug-ins linked in,
// a controlled environment, captured output with a size cap, each chunk reported as it comes,
// and cancellation.

#include <qcoro/qcorotask.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct CLIResult {
    // The exit status; a tool ended by a signal reads as 128 plus the signal's number, and one
    // whose end cannot be learnt as -1, never as 0.
    std::int32_t status = 0;
    std::string standardOutput{};
    std::string standardError{};
    std::string combined{}; // both streams in the order they were read
    bool truncated = false; // some buffer kept only its last `CLIProcess::outputLimit` bytes

    // `combined` as UTF-8 text, with every invalid byte replaced.
    std::string combinedText() const;

    // This result when the status is 0; otherwise throws AppFailure
    // "Docker CLI (Exit <status>):\n" followed by combinedText().
    const CLIResult& requireSuccess() const;
};

// One runner: it serves any number of runs in a row until it is cancelled. A cancel is final:
// the running tool is asked to stop (and killed 3 s later if it is still there), and this run
// and every later one fail with Cancelled. Copies share one runner, its cancel included.
class CLIProcess {
public:
    struct Run {
        std::vector<std::string> arguments{};
        std::optional<std::string> host{};         // passed as "--host" and as DOCKER_HOST
        std::optional<std::string> buildxConfig{}; // passed as BUILDX_CONFIG
        std::string directory{};                   // the working folder
        // Each chunk of output (at most 16 KiB) as it is read, on the runner's thread.
        std::function<void(std::string_view chunk)> onOutput{};
    };

    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;
    static constexpr std::string_view pluginFolderName = "cli-plugins";

    // `resources` is the app's resources folder, the one that holds "DockerTools".
    explicit CLIProcess(std::string resources);

    // Runs the tool on a thread of its own; the result comes back on the main thread. Throws
    // Cancelled, the AppFailure texts of the folder checks, or the system's launch error.
    QCoro::Task<CLIResult> run(Run run) const;

    // The blocking body of `run`, for callers that are on a thread of their own already.
    CLIResult execute(const Run& run) const;

    // Callable from any thread, any number of times.
    void cancel() const;

    // QUILLBARROW_CLI_CONFIG when set, else "docker-config" in the data folder.
    static std::string configDirectory();
    // The tool's path; throws AppFailure when no executable file is there.
    static std::string dockerExecutable(const std::string& resources);
    // Creates the configuration folder (0700) and links the plug-ins into it, mending what is off.
    static void prepareConfiguration(const std::string& resources);
    // The tool's environment for a working folder, as NAME=value entries.
    static std::vector<std::string> environment(const std::string& resources, const std::string& directory);

    struct State;

private:
    // Waits 3 s for the runs of `children` to end, then kills the process group of each that has
    // not, as the delayed end of a cancel. On a thread of its own.
    static void forceKill(State& state, const std::set<pid_t>& children);

    std::string resources_;
    std::shared_ptr<State> state_;
};

} // namespace qb
