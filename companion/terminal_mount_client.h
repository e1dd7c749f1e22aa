#pragma once

// quillbarrow-cli, started by the app's `docker` wrapper for every Docker command typed in a
// terminal. A `docker run`, `docker container run` or `docker compose up|run|create|start` aimed
// at the app's engine has the host paths it binds shared into the VM first; then, and for every
// other command, the process becomes the Docker command-line tool.
//
//     quillbarrow-cli SOCKET EXPECTED-HOST TOOL [DOCKER-ARGUMENTS...]
//
// SOCKET is the app's terminal-mount socket, EXPECTED-HOST "unix://" and the path of the app's
// docker.sock, TOOL the Docker command-line tool. Arguments are raw bytes and reach the tool
// unchanged unless a run aimed at the app's engine is rewritten to its normal form. Every text
// written to standard error starts with "Quillbarrow: " and is in the language the app chooses.

#include <string>
#include <string_view>
#include <vector>

#include "shared/bind_requirement.h"
#include "shared/cli_options.h"

namespace qb {

class TerminalMountClient {
public:
    TerminalMountClient() = delete;

    // Never returns: exits (2 for a bad call, 1 for a failure) or becomes the tool.
    [[noreturn]] static void main(int argc, char** argv);

    // Replaces this process with `tool` and `arguments`; on failure exits with status 127.
    [[noreturn]] static void execute(const std::string& tool, const std::vector<std::string>& arguments);

    // The tool's standard output. Its standard error is ours, its input the null device.
    // Throws when it cannot start, prints over 16 MiB or does not exit with status 0.
    static std::string capture(const std::string& tool, const std::vector<std::string>& arguments);

    // Whether the endpoint that the global options, DOCKER_CONTEXT or DOCKER_HOST select, in that
    // order, is the app's engine. Throws when a context cannot be inspected.
    static bool targetsRuntime(const std::string& tool, const std::vector<CLIOptions::Pair>& options,
                               std::string_view expectedHost);

    // The host paths that a resolved compose model (`docker compose config --format json`) binds:
    // bind volumes, and the files of the secrets and configs its services use (read-only).
    // Relative paths are taken below `directory`.
    static std::vector<BindRequirement> composeBinds(std::string_view model, std::string_view directory);

    // Asks the app on `socketPath` to share `binds`; throws unless it confirms.
    static void prepare(const std::vector<BindRequirement>& binds, const std::string& socketPath);
};

} // namespace qb
