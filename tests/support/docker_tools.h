#pragma once

// The Docker tools that the bundle ships, for tests that hold our tables against their help.
// CTest points QB_DOCKER_TOOLS at them (the DockerTools fixture fetches them); a test that needs
// them fails when they are missing.

#include "shared/argument_vector.h"
#include "tests/support/temporary_folder.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace qb::test {

// The folder with bin/docker and cli-plugins/; throws when there is none.
inline std::string dockerToolsFolder()
{
    const char* folder = std::getenv("QB_DOCKER_TOOLS");
    if (folder == nullptr || *folder == '\0')
        throw std::runtime_error("QB_DOCKER_TOOLS is not set: run the tests through ctest");
    if (::access((std::string(folder) + "/bin/docker").c_str(), X_OK) != 0)
        throw std::runtime_error(std::string("no Docker tools in ") + folder);
    return folder;
}

struct DockerRun {
    int status = -1; // the exit status, or -1 when the tool did not exit on its own
    std::string output;
};

// `docker ARGS...` of the bundled tools with its plugins found in the bundle only, aimed at the
// engine on `socket` (by default one that nobody answers): its exit status and what it printed
// on standard output. Throws when it cannot run.
inline DockerRun runDocker(const std::vector<std::string>& args, const std::string& socket = "")
{
    const std::string tools = dockerToolsFolder();
    TemporaryFolder config;
    std::ofstream(config / "config.json") << R"({"cliPluginsExtraDirs": [")" << tools << R"(/cli-plugins"]})";

    std::vector<std::string> command{tools + "/bin/docker", "--config", config.path()};
    command.insert(command.end(), args.begin(), args.end());
    const ArgumentVector argv(command);
    // The environment less any engine or context choice of the caller's.
    std::vector<std::string> environment{"DOCKER_HOST=unix://" +
                                         (socket.empty() ? config.path() + "/none.sock" : socket)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("DOCKER_HOST=") && !variable.starts_with("DOCKER_CONTEXT="))
            environment.emplace_back(variable);
    }
    const ArgumentVector envp(environment);

    std::array<int, 2> pipe{};
    if (::pipe(pipe.data()) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        ::execve(argv.program(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    DockerRun run;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer.data(), buffer.size());
        if (n > 0)
            run.output.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What `docker ARGS...` prints on standard output with no engine asked. Throws when it cannot run
// or exits non-zero.
inline std::string dockerOutput(const std::vector<std::string>& args)
{
    DockerRun run = runDocker(args);
    if (run.status != 0)
        throw std::runtime_error("docker failed: " + run.output);
    return std::move(run.output);
}

} // namespace qb::test
