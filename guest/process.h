#pragma once

// Child processes of the guest service: commands run to their end with their output captured,
// and long-lived children (the engine, the DHCP client). Arguments go to the program as they
// are; no shell sees them.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qb::guest {

struct CommandResult {
    int status = -1;    // the exit status, or -1 when it did not start, was killed or timed out
    std::string output; // standard output and standard error together
};

// `input` is the command's standard input (else /dev/null): the way to hand it a secret, which a
// command line would show to every process. It must fit a pipe's buffer (64 KiB).
CommandResult run(const std::vector<std::string>& command, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                  std::string_view input = {});

// Starts `command` with its standard output and error appended to `log`; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& command, const std::string& log);

// Terminates a child: SIGTERM, then SIGKILL after `grace`. Reaps it.
void terminate(pid_t child, std::chrono::milliseconds grace);

// Whether `path` names a program that this process may run.
bool executable(const char* path);

// A line on the console with the guest's uptime, as the init marks its boot phases.
void mark(const std::string& what);

// The text of a failed command, for an error message.
std::string describeFailure(const std::vector<std::string>& command, const CommandResult& result);

} // namespace qb::guest
