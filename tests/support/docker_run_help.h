#pragma once

// A short excerpt of "docker run --help" in the tool's own layout, for the tests and the fuzz
// target of the docker run preparation: value options, flags and a description that wraps.

#include <string_view>

namespace qb::test {

inline constexpr std::string_view dockerRunHelp = R"(Options:
  -d, --detach                           Run container in background
  -e, --env list                         Set environment variables
  -h, --hostname string                  Container host name
  -i, --interactive                      Keep STDIN open even if not attached
      --mount mount                      Attach a filesystem mount
      --privileged                       Give extended privileges
      --rm                               Automatically remove the container
  -t, --tty                              Allocate a pseudo-TTY
  -v, --volume list                      Bind mount a volume
  -w, --workdir string                   Working directory inside the
)";

} // namespace qb::test
