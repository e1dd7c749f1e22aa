#pragma once

// A child process whose standard output is collected. Several may run at once: start them
// together, then finish each. One that is dropped unfinished is killed and reaped.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qb {

class Capture {
public:
    // Starts `tool` with `arguments`. Throws std::system_error when it cannot start.
    Capture(const std::string& tool, const std::vector<std::string>& arguments);
    Capture(Capture&& other) noexcept;
    Capture& operator=(Capture&&) = delete;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture();

    // Everything the child printed, as UTF-8 with invalid sequences replaced, once it has exited
    // with status 0. Throws AppFailure past 16 MiB or for any other end; std::system_error for a
    // failed read.
    std::string finish();

    static constexpr std::size_t maximumOutput = 16 * 1024 * 1024;

private:
    void stop() noexcept;

    pid_t child_ = -1;
    int output_ = -1;
};

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

} // namespace qb
