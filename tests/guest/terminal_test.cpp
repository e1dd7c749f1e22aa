/*
 * Checks the first line a terminal client sends and the shell session that follows it. The session
 * tests talk to runTerminal over a socket pair: a thread runs the guest end while the test sends
 * all input at once and collects output until that end closes.
 */
#include "guest/terminal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <string>
#include <thread>

namespace qb::guest {
namespace {

TEST(Terminal, ReadsTheWindowSizeLine)
{
    const auto size = parseWindowSize("24 80");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size.value_or(winsize{}).ws_row, 24);
    EXPECT_EQ(size.value_or(winsize{}).ws_col, 80);
    // Exactly two positive numbers parted by one space are accepted. 99999 exceeds 65535, the most
    // that the 16-bit ws_row can hold.
    for (const char* line : {"", "24", "24 ", " 24 80", "24 80 1", "0 80", "24 -80", "24x80", "99999 80"})
        EXPECT_FALSE(parseWindowSize(line).has_value()) << line;
}

// A stream to runTerminal: what the shell writes until it ends.
std::string session(const std::string& input)
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd host(ends[0]);
    // The thread owns its end of the pair, so the receive loop below ends once runTerminal has let
    // go of it. Input that starts a shell must therefore end it too, hence the "exit" in the test
    // below.
    std::thread guest([stream = UniqueFd(ends[1])]() mutable { runTerminal(std::move(stream)); });
    EXPECT_EQ(::send(host.get(), input.data(), input.size(), MSG_NOSIGNAL), static_cast<ssize_t>(input.size()));
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(host.get(), buffer, sizeof buffer, 0)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    guest.join();
    return output;
}

TEST(Terminal, RunsAShellOfTheGivenSizeWithTheDefaultSignals)
{
    // As in the service, which ignores SIGPIPE for itself.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const auto output = session("24 80\nstty size; yes | head -n 1 >/dev/null; echo \"yes=${PIPESTATUS[0]}\"; "
                                "exit\n");
    (void)::signal(SIGPIPE, previous);
    // An echo of the typed command cannot satisfy the second check: it holds
    // "yes=${PIPESTATUS[0]}", not the number.
    EXPECT_NE(output.find("24 80"), std::string::npos) << output;
    // Killed by SIGPIPE (128 + 13), not left to fail on the write.
    EXPECT_NE(output.find("yes=141"), std::string::npos) << output;
}

TEST(Terminal, RefusesAStreamWithoutTheSizeLine)
{
    EXPECT_EQ(session("ls\n"), "quillbarrow: the terminal expects a line \"ROWS COLS\" first\r\n");
}

} // namespace
} // namespace qb::guest
