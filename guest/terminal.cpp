#include "guest/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared/integers.h"

namespace qb::guest {

namespace {

constexpr std::size_t maxSizeLine = 32;

std::optional<unsigned short> dimension(std::string_view text)
{
    const auto value = unsignedInteger(text, 10, 10000);
    if (!value || *value == 0)
        return std::nullopt;
    return static_cast<unsigned short>(*value);
}

// The first line of the stream, without its line end; nothing when it is too long or missing.
std::optional<std::string> readSizeLine(int fd)
{
    std::string line;
    char c = 0;
    while (line.size() <= maxSizeLine) {
        const auto got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        line.push_back(c);
    }
    return std::nullopt;
}

void copy(int from, int to)
{
    std::array<char, 16384> buffer{};
    for (;;) {
        const auto got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const auto wrote = ::write(to, buffer.data() + done, static_cast<std::size_t>(got) - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return;
            done += static_cast<std::size_t>(wrote);
        }
    }
}

} // namespace

std::optional<winsize> parseWindowSize(std::string_view line)
{
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto rows = dimension(line.substr(0, space));
    const auto columns = dimension(line.substr(space + 1));
    if (!rows || !columns)
        return std::nullopt;
    winsize size{};
    size.ws_row = *rows;
    size.ws_col = *columns;
    return size;
}

void runTerminal(UniqueFd stream)
{
    const auto line = readSizeLine(stream.get());
    const auto size = line ? parseWindowSize(*line) : std::nullopt;
    if (!size) {
        const std::string refusal = "quillbarrow: the terminal expects a line \"ROWS COLS\" first\r\n";
        (void)::send(stream.get(), refusal.data(), refusal.size(), MSG_NOSIGNAL);
        return;
    }
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[64]{};
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0)
        return;
    (void)::ioctl(master.get(), TIOCSWINSZ, &*size);

    const char* shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
    const char* argv[] = {shell, "-l", nullptr};
    const char* env[] = {"TERM=xterm-256color",
                         "HOME=/root",
                         "USER=root",
                         "LOGNAME=root",
                         "LANG=C.UTF-8",
                         "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                         nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The service ignores SIGPIPE, and an
        // ignored signal stays ignored across exec: the shell gets the default back, so that
        // `yes | head` ends quietly as it would anywhere else.
        (void)::signal(SIGPIPE, SIG_DFL);
        ::setsid();
        const int slave = ::open(name, O_RDWR);
        if (slave < 0)
            ::_exit(127);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2)
            ::close(slave);
        (void)::chdir("/root");
        ::execve(shell, const_cast<char* const*>(argv), const_cast<char* const*>(env));
        ::_exit(127);
    }

    // Keyboard to shell until the stream ends: then the shell hangs up.
    std::thread input([&] {
        copy(stream.get(), master.get());
        (void)::kill(-child, SIGHUP);
    });
    // Shell to window until the shell and its children have closed the terminal.
    copy(master.get(), stream.get());
    (void)::shutdown(stream.get(), SHUT_RDWR); // also ends the input copy
    input.join();
    (void)::kill(-child, SIGHUP);
    int status = 0;
    (void)::waitpid(child, &status, 0);
}

} // namespace qb::guest
