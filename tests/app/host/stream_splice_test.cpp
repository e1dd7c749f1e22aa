/*
 * Shows that one direction of a splice with plenty to read gives the event loop back after its
 * turn, and still delivers every byte later. The test fills one socket pair, splices it into a
 * second one and drives the loop by hand. A probe posted after the start samples what has arrived
 * at the far end by then.
 */
#include "app/host/stream_splice.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/host/descriptor.h"

namespace qb {
namespace {

struct SocketPair {
    UniqueFd near;
    UniqueFd far;
};

SocketPair socketPair()
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Asks the kernel how many bytes wait unread without taking them, so progress can be sampled
// repeatedly. A failed ioctl leaves the count at 0.
std::size_t pending(int fd)
{
    int bytes = 0;
    ::ioctl(fd, FIONREAD, &bytes);
    return static_cast<std::size_t>(bytes);
}

TEST(StreamSplice, ABusyDirectionLetsOtherWorkRunBetweenTurns)
{
    // The source holds many turns' worth of bytes that are readable at once, so the direction
    // never waits for more: only its turn ends it.
    constexpr std::size_t turn = 16 << 10;
    SocketPair source = socketPair();
    SocketPair target = socketPair();
    // The loop below sends until the kernel refuses more. Nobody reads yet, so a blocking send
    // would hang there.
    makeCloseOnExecNonBlocking(source.far.get());
    const std::string chunk(turn, 's');
    std::size_t queued = 0;
    while (queued < 8 * turn) {
        const ssize_t sent = ::send(source.far.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        queued += static_cast<std::size_t>(sent);
    }
    // Full socket buffers may end the filling early. With less than 4 turns (64 KiB) queued, one
    // turn could hardly be told from a complete drain.
    ASSERT_GE(queued, 4 * turn);

    boost::asio::io_context loop(1);
    auto splice = StreamSplice::start(loop.get_executor(), std::move(source.near), std::move(target.near),
                                      {.bufferSize = turn, .turnBytes = turn}, [] {});
    std::optional<std::size_t> arrivedMeanwhile;
    // If the direction drained its source in one go, this probe would see all queued bytes and the
    // upper bound below would fail.
    boost::asio::post(loop, [&] { arrivedMeanwhile = pending(target.far.get()); });
    while (!arrivedMeanwhile && loop.run_one_for(std::chrono::seconds(2)) > 0) {
    }
    ASSERT_TRUE(arrivedMeanwhile);
    EXPECT_GE(*arrivedMeanwhile, turn);
    EXPECT_LT(*arrivedMeanwhile, queued);

    // The direction goes on afterwards and hands on every byte.
    while (pending(target.far.get()) < queued && loop.run_one_for(std::chrono::seconds(2)) > 0) {
    }
    EXPECT_EQ(pending(target.far.get()), queued);
    // run() returns only when no work is left, so the splice is closed first.
    splice->close();
    loop.run();
}

} // namespace
} // namespace qb
