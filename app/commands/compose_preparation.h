#pragma once

// A Compose input of the command dialog made ready to start: either the YAML text of a Compose
// file or a pasted `docker compose … up` command. The Compose plug-in resolves the project
// ("config --format json"), every host path the project mounts is made absolute, and the result
// is kept as a private copy in the data folder: the final run reads only that copy, whose host
// paths are exactly the returned binds.
//
//     compose-projects/<project>/compose.yaml            the editor's YAML (YAML input only)
//     compose-projects/<resolved project>/compose.resolved.json

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/host/cli_process.h"
#include "shared/bind_requirement.h"

namespace qb {

struct PreparedCompose {
    struct Input {
        std::optional<std::string> yaml{};    // the YAML text, exactly as typed
        std::optional<std::string> command{}; // or the command text; exactly one of the two is given
        std::string project{};                // the project name of the YAML input
        std::string directory{};              // the working folder: absolute, links resolved, present
        std::string host{};                   // the engine, "unix://" and the path of its socket
    };

    // The whole argument list of the final run: "compose", …, "up", …; without a host option.
    std::vector<std::string> arguments;
    // Where the final run starts: the working folder, or the command's last project directory.
    std::string directory;
    // Every host path the project mounts, absolute and resolved; may repeat a path.
    std::vector<BindRequirement> binds;
    int serviceCount = 0;

    // Runs the tool on `process` ("compose --help" for a command, then the configuration run),
    // so that cancelling the process ends the preparation with Cancelled. Throws AppFailure with
    // the reason, the tool's failure (CLIResult::requireSuccess) or the system's error.
    static QCoro::Task<PreparedCompose> prepare(Input input, CLIProcess process);
};

// Whether `name` can name a Compose project here: a lower-case letter or digit, then lower-case
// letters, digits, "_" and "-". The whole text must match: a line feed at its end does not.
bool isComposeProjectName(std::string_view name);

} // namespace qb
