// The quit signals reach the event loop and interrupt no blocking call on another thread. This
// test binary's main blocks them before any thread starts, as the app's does.

#include "app/shell/quit_signals.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/event_loop.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

TEST(QuitSignals, ReachTheEventLoopAndLeaveABlockingCallAlone)
{
    QObject owner;
    int received = 0;
    ASSERT_TRUE(watchQuitSignals(owner, [&] { ++received; }));

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<bool> waiting = false;
    std::atomic<int> result = 0;
    std::atomic<int> error = 0;
    std::thread reader([&] {
        pollfd entry{.fd = pair[0], .events = POLLIN, .revents = 0};
        waiting = true;
        result = ::poll(&entry, 1, -1);
        error = errno;
    });
    ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(50ms); // into the poll

    const int sent[] = {SIGINT, SIGTERM, SIGHUP};
    for (int count = 1; const int signal : sent) {
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        EXPECT_TRUE(waitUntil([&] { return received == count; }, std::chrono::seconds(5))) << signal;
        ++count;
    }
    EXPECT_EQ(result, 0) << "the poll ended, errno " << error;

    const char byte = 1;
    ASSERT_EQ(::write(pair[1], &byte, 1), 1);
    reader.join();
    EXPECT_EQ(result, 1) << "errno " << error;
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace qb::test
