/*
 * Starts child processes with posix_spawnp and collects them with waitpid. A captured command gets
 * its input through a pipe, has its output drained under a deadline and is then reaped, so its
 * result holds both status and text. A logged child is handed back as a bare pid, which the caller
 * keeps and later gives to terminate to be stopped and reaped.
 */
#include "guest/process.h"
#include "shared/argument_vector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

extern char** environ;

namespace qb::guest {

namespace {

int exitStatus(int status)
{
    // WEXITSTATUS has a meaning only after a normal exit. On Linux a raw status of 256 gives 1,
    // while a child ended by SIGKILL has raw status 9 and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

CommandResult run(const std::vector<std::string>& command, std::chrono::milliseconds timeout, std::string_view input)
{
    CommandResult result;
    if (command.empty() || input.size() > 65536)
        return result;
    int pipe[2];
    // With O_CLOEXEC a child started meanwhile by another thread does not inherit the write end,
    // which would hold back end of file here. The copies that dup2 makes in this child lack the
    // flag and stay open.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return result;
    int in[2] = {-1, -1};
    if (!input.empty() && ::pipe2(in, O_CLOEXEC) != 0) {
        (void)::close(pipe[0]);
        (void)::close(pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    const ArgumentVector argv(command);
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, command.front().c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end must go before the read loop: while it is open, read cannot report
    // end of file and the loop would run to the timeout.
    posix_spawn_file_actions_destroy(&actions);
    (void)::close(pipe[1]);
    if (!input.empty()) {
        (void)::close(in[0]);
        // The whole input fits the pipe, so this never waits for the child.
        while (failed == 0 && !input.empty()) {
            const auto wrote = ::write(in[1], input.data(), input.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            // Only the view moves on after a short write, the caller's bytes stay. The close after
            // the loop gives the child its end of input.
            input.remove_prefix(static_cast<std::size_t>(wrote));
        }
        (void)::close(in[1]);
    }
    if (failed != 0) {
        (void)::close(pipe[0]);
        result.output = command[0] + ": cannot start";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        // Computed anew each round, so the timeout covers the whole run: with 60 s and output
        // after 45 s, the next poll waits 15 s at most.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd ready{pipe[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const auto got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Output past the limit is still read but dropped, so that the child does not block on a
        // full pipe. The size is tested before appending: 65535 bytes plus a full buffer give
        // 69631.
        if (result.output.size() < 65536)
            result.output.append(buffer, static_cast<std::size_t>(got));
    }
    (void)::close(pipe[0]);
    if (timedOut)
        (void)::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = timedOut ? -1 : exitStatus(status);
    return result;
}

pid_t spawn(const std::vector<std::string>& command, const std::string& log)
{
    if (command.empty())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order, so descriptor 1 is already the log when it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const ArgumentVector argv(command);
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, command.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

void terminate(pid_t child, std::chrono::milliseconds grace)
{
    // kill takes 0 and negative numbers as process groups, and -1 as every process it may signal.
    // The -1 of a failed spawn therefore ends here.
    if (child <= 0)
        return;
    (void)::kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto reaped = ::waitpid(child, &status, WNOHANG);
        // ECHILD means that the child was already reaped elsewhere, so there is nothing left to
        // wait for or kill.
        if (reaped == child || (reaped < 0 && errno == ECHILD))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)::kill(child, SIGKILL);
    (void)::waitpid(child, &status, 0);
}

bool executable(const char* path)
{
    return ::access(path, X_OK) == 0;
}

void mark(const std::string& what)
{
    double uptime = 0;
    if (FILE* file = std::fopen("/proc/uptime", "re")) {
        if (std::fscanf(file, "%lf", &uptime) != 1)
            uptime = 0;
        (void)std::fclose(file);
    }
    (void)std::printf("quillbarrow: %.2f %s\n", uptime, what.c_str());
    (void)std::fflush(stdout);
}

std::string describeFailure(const std::vector<std::string>& command, const CommandResult& result)
{
    // The words ls and /x with status 2 and the output "no such file" plus a newline give "ls /x
    // failed with status 2: no such file". Only the first 400 bytes of the output are kept.
    std::string text;
    for (const auto& word : command)
        text += (text.empty() ? "" : " ") + word;
    text += result.status < 0 ? " did not finish" : " failed with status " + std::to_string(result.status);
    if (!result.output.empty())
        text += ": " + result.output.substr(0, 400);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace qb::guest
