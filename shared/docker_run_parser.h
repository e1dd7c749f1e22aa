#pragma once

// Reads a `docker run` command before it starts: which host folders and files its bind mounts
// need, the command in a normal form with those paths made absolute, and whether it is
// interactive.

#include <string>
#include <string_view>
#include <vector>

#include "shared/bind_requirement.h"

namespace qb {

struct PreparedRun {
    // "run", every option as one word in long form ("--name" or "--name=value") in input order
    // with bind paths rewritten, then the image and its arguments unchanged (after "--" when the
    // image word begins with "-").
    std::vector<std::string> arguments;
    std::vector<BindRequirement> binds; // one per bind option, in option order, duplicates kept
    bool interactive = false;           // asks for standard input or a terminal

    bool operator==(const PreparedRun&) const = default;
};

namespace DockerRunParser {

// `arguments` starts with "docker" (or an absolute path to a program named docker), optionally
// "container", then "run". `help` is the output of `docker run --help`. Paths are taken relative
// to `directory`. Throws AppFailure.
PreparedRun prepare(const std::vector<std::string>& arguments, std::string_view directory, std::string_view help);

// The same for a command typed as one text, split by CommandWords with the user's home folder.
PreparedRun prepareText(std::string_view command, std::string_view directory, std::string_view help);

// The absolute host path of a bind source as the user wrote it: the Docker socket paths stay as
// they are; a leading "~" or "~user" is expanded; relative paths are taken below `directory`;
// "." and ".." and a trailing slash go; symbolic links are resolved, as far as the path exists,
// for relative input and for paths in the shared areas.
std::string resolve(std::string_view path, std::string_view directory);

// `path` with its "." and ".." components and repeated or trailing slashes removed, lexically
// (links are not resolved); above the root is the root, and an empty path gives ".".
std::string standardized(std::string_view path);

// The first steps of `resolve` without the socket exception and without resolving links: tilde,
// relative to `directory`, standardised.
std::string absolutePath(std::string_view path, std::string_view directory);

// Whether a volume source names a host path ("/…", ".…", "~/…") rather than a named volume.
bool isHostPath(std::string_view source);

} // namespace DockerRunParser
} // namespace qb
