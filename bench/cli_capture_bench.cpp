// Times the Docker CLI runner capturing a tool's output: a stand-in tool writes the given number
// of MiB to standard output, and the median wall time of several runs is printed in seconds.
// Usage: cli_capture_bench MIB [RUNS]

#include "app/host/cli_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeScript(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before it is made executable and run; Linux refuses to execute a file still open for
    // writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const long mebibytes = std::strtol(argv[1], nullptr, 10);
    const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
    // strtol yields 0 for text without a leading number, so such arguments end here too. From here
    // on runs is at least 1, which the median's index relies on.
    if (mebibytes <= 0 || runs <= 0)
        return 2;

    // The process ID keeps benchmarks running at the same time out of each other's folders.
    const fs::path scratch = fs::temp_directory_path() / ("quillbarrow-cli-bench-" + std::to_string(::getpid()));
    const fs::path tools = scratch / "Resources/DockerTools";
    // exec replaces the shell with head, so no extra shell process sits between the runner and the
    // writer. For 2 MiB, head writes 2097152 zero bytes.
    writeScript(tools / "bin/docker", "exec head -c " + std::to_string(mebibytes * 1024 * 1024) + " /dev/zero");
    writeScript(tools / "cli-plugins/docker-compose", "exit 0");
    writeScript(tools / "cli-plugins/docker-buildx", "exit 0");
    ::setenv("QUILLBARROW_CLI_CONFIG", (scratch / "config").c_str(), 1);

    const qb::CLIProcess process((scratch / "Resources").string());
    std::vector<double> seconds;
    for (long i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = process.execute({.directory = scratch.string()});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Output beyond outputLimit must arrive cut to exactly that limit; any other size, or a
        // nonzero status, ends the benchmark without a figure.
        if (result.status != 0 ||
            result.standardOutput.size() !=
                std::min<std::size_t>(static_cast<std::size_t>(mebibytes) << 20U, qb::CLIProcess::outputLimit))
            return 1;
    }
    fs::remove_all(scratch);
    std::sort(seconds.begin(), seconds.end());
    // Five runs take index 2, the middle; four also take index 2, the upper of the two middle
    // times.
    std::printf("%.4f\n", seconds[seconds.size() / 2]);
    return 0;
}
