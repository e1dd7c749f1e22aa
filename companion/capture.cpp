/*
 * Runs a tool with its standard output on a pipe and returns the output as valid UTF-8. The
 * constructor spawns the child and keeps the read end; finish() drains the pipe, then reaps the
 * child and judges its status. A descriptor or process id that has been given up becomes -1, so
 * the destructor's stop() does nothing after a completed finish() or a move.
 */
#include "companion/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "shared/argument_vector.h"
#include "shared/failure.h"

extern char** environ;

namespace qb {
namespace {

constexpr std::size_t blockSize = 65536;

[[noreturn]] void systemFailure(int code, const char* what)
{
    throw std::system_error(code, std::generic_category(), what);
}

// Waits for `child` and returns its wait status.
int reap(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            systemFailure(errno, "waitpid");
    }
    return status;
}

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 with `consumed` set to
// the bytes that a replacement character stands for (the maximal ill-formed prefix, at least 1).
std::size_t validSequence(std::string_view bytes, std::size_t& consumed)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    consumed = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only. The narrower ones after E0, ED, F0 and F4 shut
    // out overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return 0;
        const unsigned char c = at(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
        // For E2 82 41 this reaches 2 before 41 fails, so one replacement covers two bytes and 41
        // is read afresh.
        consumed = i + 1;
    }
    return length;
}

} // namespace

std::string validUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t consumed = 0;
        const std::size_t length = validSequence(bytes, consumed);
        if (length > 0) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(consumed);
        }
    }
    return text;
}

Capture::Capture(const std::string& tool, const std::vector<std::string>& arguments)
{
    int pipe[2];
    // Close-on-exec keeps the write end out of other children running at once; one holding it
    // would delay end of file here. The copy that dup2 makes for the child's standard output stays
    // open.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        systemFailure(errno, "pipe");

    const ArgumentVector argv(tool, arguments);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const int failed = ::posix_spawn(&child_, tool.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // posix_spawn returns its error instead of setting errno. A throwing constructor runs no
    // destructor, so the read end is closed by hand.
    if (failed != 0) {
        ::close(pipe[0]);
        child_ = -1;
        systemFailure(failed, tool.c_str());
    }
    output_ = pipe[0];
}

Capture::Capture(Capture&& other) noexcept : child_(other.child_), output_(other.output_)
{
    other.child_ = -1;
    other.output_ = -1;
}

Capture::~Capture()
{
    stop();
}

void Capture::stop() noexcept
{
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
    // The test matters: kill with -1 would signal every process this user may signal.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child_ = -1;
}

std::string Capture::finish()
{
    std::string buffer;
    std::string block(blockSize, '\0');
    for (;;) {
        // Reading comes before waiting, because a child blocked on a full pipe would never exit.
        const ssize_t n = ::read(output_, block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, as the calls in stop() may overwrite errno.
            const int code = errno;
            stop();
            systemFailure(code, "read");
        }
        buffer.append(block, 0, static_cast<std::size_t>(n));
        // Exactly 16 MiB passes; the buffer can overshoot by at most one block before this throws.
        if (buffer.size() > maximumOutput) {
            stop();
            throw AppFailure("Docker-Konfiguration ist zu gross.");
        }
    }
    ::close(output_);
    output_ = -1;
    // Clears child_ before the wait, so that stop() cannot later signal a process id already
    // reaped.
    const int status = reap(std::exchange(child_, -1));
    // Only a child that exited by itself with 0 succeeded; one killed by a signal never did.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw AppFailure("Docker-Konfiguration konnte nicht geprüft werden.");
    // Converted only as a whole, since a read may split a sequence. Each replacement takes three
    // bytes, so the result can exceed maximumOutput.
    return validUtf8(buffer);
}

} // namespace qb
