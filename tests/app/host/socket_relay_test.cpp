/*
 * Drives SocketRelay over real sockets: a client connects to the relay's unix or loopback TCP
 * address, the relay asks its connect function for a guest descriptor, and bytes and ends of
 * direction then pass between the two. A TestServer at guestPath plays the guest, often answering
 * with the request itself, so "answer:ping" shows that "ping" made the whole trip. The tests also
 * cover the socket file, failures of start, many streams at once, stopping, restarting and a full
 * descriptor table. The guest is dialed anew for each client, so its server has to listen before a
 * client connects.
 */
#include "app/host/socket_relay.h"

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/host/socket_address.h"
#include "shared/failure.h"
#include "tests/app/host/socket_test_support.h"
#include "tests/support/failure_text.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using namespace qb::test;

// A connect function that dials a unix test server, as the machine dials a guest port.
SocketRelay::Connect dialing(const std::string& path)
{
    // The path is copied because the relay calls this function long after dialing has returned.
    // release() gives the descriptor up, so whoever receives it through `done` has to close it.
    return [path](const std::function<void(int)>& done) { done(connectUnix(path).release()); };
}

class SocketRelayTest : public testing::Test {
protected:
    // Declared first, since members are initialised in this order and both paths are built from
    // it.
    TemporaryFolder folder;
    const std::string relayPath = folder / "docker.sock";
    const std::string guestPath = folder / "guest.sock";
};

TEST(UnixSocketAddress, LimitCountsBytesWithTheirZero)
{
    // The limit is 104 bytes including the terminating zero, so a path of 103 bytes is the longest
    // that fits.
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {std::string(103, 'a'), true},
        {std::string(104, 'a'), false}, // fits this platform's record, but not every platform's
        {[] {
             std::string path;
             for (int i = 0; i < 52; ++i)
                 path += "ä"; // 52 characters, 104 bytes
             return path;
         }(),
         false},
    };
    for (const auto& item : cases) {
        const std::string failure = failureOf([&] { unixSocketAddress(item.path); });
        EXPECT_EQ(failure, item.fits ? noFailure : "Socket-Pfad ist zu lang.") << item.path.size();
    }
    EXPECT_EQ(std::string(unixSocketAddress("/tmp/x.sock").sun_path), "/tmp/x.sock");
}

TEST_F(SocketRelayTest, ReplacesAStaleFileWithAPrivateSocket)
{
    // Binding to a path that exists fails, so a successful start shows that the relay removed this
    // file first.
    std::ofstream(relayPath) << "stale";
    auto guest = TestServer::unixSocket(guestPath, answerAfterEnd);
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start(dialing(guestPath));

    struct stat status{};
    ASSERT_EQ(::stat(relayPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // Only the owner may read or write, and on Linux connecting to a unix socket needs write
    // permission.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SocketRelayTest, TooLongAPathFailsBeforeTouchingIt)
{
    std::string longPath = folder.path() + "/";
    // Pads the path to exactly 104 bytes, one more than is allowed. The length has to be checked
    // before a stale file is removed, or the file written here would be lost.
    longPath += std::string(104 - longPath.size(), 'x');
    std::ofstream(longPath) << "keep";
    auto relay = SocketRelay::unixSocket(longPath);
    EXPECT_EQ(failureOf([&] { relay->start(dialing(guestPath)); }), "Socket-Pfad ist zu lang.");
    EXPECT_TRUE(std::filesystem::is_regular_file(longPath));
}

TEST_F(SocketRelayTest, BindFailureNamesTheSystemsReason)
{
    // The folder "missing" does not exist, so bind itself fails and the system's text is appended
    // to the message.
    auto relay = SocketRelay::unixSocket(folder / "missing/docker.sock");
    EXPECT_EQ(failureOf([&] { relay->start(dialing(guestPath)); }),
              "Lokaler Socket konnte nicht geöffnet werden: No such file or directory");
}

TEST_F(SocketRelayTest, EndsOfDirectionsTravelBothWays)
{
    // The client half-closes after its request and still receives the whole answer.
    auto answering = TestServer::unixSocket(guestPath, answerAfterEnd);
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start(dialing(guestPath));
    const std::string request(3 << 20, 'r'); // more than any socket buffer holds
    auto client = connectUnix(relayPath);
    std::thread writer([&] {
        writeAll(client.get(), request);
        ::shutdown(client.get(), SHUT_WR);
    });
    // The guest answers only after it has seen the end of the request, so the relay must pass on
    // the half-close and yet keep the other direction open.
    EXPECT_EQ(readToEnd(client.get()), "answer:" + request);
    writer.join();
    // The client can see its end before the relay has dropped the session, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return relay->openSessions() == 0; }));

    // The guest ends its direction first, and the client's later bytes still reach it.
    answering.reset();
    // A promise takes a single value, so only one connection may reach the guest below.
    std::promise<std::string> received;
    // Takes over the path of the server just destroyed while the relay keeps running; the next
    // client is dialed through to this one.
    auto greeting = TestServer::unixSocket(guestPath, [&](UniqueFd connection) {
        writeAll(connection.get(), "hello");
        ::shutdown(connection.get(), SHUT_WR);
        received.set_value(readToEnd(connection.get()));
    });
    auto second = connectUnix(relayPath);
    EXPECT_EQ(readToEnd(second.get()), "hello");
    writeAll(second.get(), "late words");
    ::shutdown(second.get(), SHUT_WR);
    // Blocks until the guest has read to the end, which needs the client's half-close to arrive as
    // well.
    EXPECT_EQ(received.get_future().get(), "late words");
    EXPECT_TRUE(endsWithoutData(second.get()));
}

TEST_F(SocketRelayTest, MoreEndlessStreamsThanThreadsLeaveRoomForARequest)
{
    // The guest follows a log for every client that asks "follow", and answers the others.
    std::atomic<bool> ending = false;
    auto guest = TestServer::unixSocket(guestPath, [&](UniqueFd connection) {
        char first = 0;
        // MSG_PEEK leaves the byte in the socket; taken out, "ps" would come back as "answer:s".
        if (::recv(connection.get(), &first, 1, MSG_PEEK) == 1 && first == 'f') {
            const std::string line(65536, 'l');
            while (!ending && ::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL) > 0) {
            }
            return;
        }
        answerAfterEnd(std::move(connection));
    });
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start(dialing(guestPath));

    // More than the relay has threads: a design that gave each stream a thread of a bounded pool
    // would leave none for the request.
    constexpr int streams = 32;
    std::vector<UniqueFd> followers;
    std::vector<std::thread> readers;
    std::atomic<int> flowing = 0;
    for (int i = 0; i < streams; ++i) {
        followers.push_back(connectUnix(relayPath));
        writeAll(followers.back().get(), "follow");
        // Copies the descriptor's number instead of referring to the vector's element, which moves
        // when the vector grows. `followers` keeps the descriptors open until the readers are
        // joined.
        readers.emplace_back([&flowing, fd = followers.back().get()] {
            std::vector<char> buffer(65536);
            std::size_t total = 0;
            bool counted = false;
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                total += static_cast<std::size_t>(got);
                // More than 1 MiB, that is more than 16 of the guest's 65536-byte lines, counts as
                // a stream that really flows; each reader is counted once.
                if (!counted && total > (1u << 20)) {
                    counted = true;
                    ++flowing;
                }
            }
        });
    }
    ASSERT_TRUE(waitUntil([&] { return flowing == streams; }));

    for (int i = 0; i < 10; ++i) {
        auto client = connectUnix(relayPath);
        writeAll(client.get(), "ps");
        ::shutdown(client.get(), SHUT_WR);
        EXPECT_EQ(readToEnd(client.get()), "answer:ps");
    }
    ending = true;
    // shutdown wakes readers blocked in recv but keeps the descriptors valid while those threads
    // still use them.
    for (auto& follower : followers)
        ::shutdown(follower.get(), SHUT_RDWR);
    for (auto& reader : readers)
        reader.join();
}

TEST_F(SocketRelayTest, WithoutAGuestConnectionTheClientEndsAndAcceptingGoesOn)
{
    auto guest = TestServer::unixSocket(guestPath, answerAfterEnd);
    std::atomic<int> calls = 0;
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start([&](const std::function<void(int)>& done) {
        // -1 tells the relay that there is no guest for this client. Only the first call gets it,
        // and the second client connects only after the first has been ended.
        if (calls++ == 0)
            return done(-1);
        done(connectUnix(guestPath).release());
    });
    auto refused = connectUnix(relayPath);
    EXPECT_TRUE(endsWithoutData(refused.get()));

    auto served = connectUnix(relayPath);
    writeAll(served.get(), "ping");
    ::shutdown(served.get(), SHUT_WR);
    EXPECT_EQ(readToEnd(served.get()), "answer:ping");
}

TEST_F(SocketRelayTest, TCPRelayListensOnLoopbackOnly)
{
    auto guest = TestServer::unixSocket(guestPath, answerAfterEnd);
    auto relay = SocketRelay::loopbackTCP();
    relay->start(dialing(guestPath));
    // The port is known only once start has bound the socket.
    ASSERT_NE(relay->port(), 0);
    EXPECT_FALSE(connectTCP("127.0.0.2", relay->port())); // another loopback address: nobody listens
    auto client = connectTCP("127.0.0.1", relay->port());
    writeAll(client.get(), "smb");
    ::shutdown(client.get(), SHUT_WR);
    EXPECT_EQ(readToEnd(client.get()), "answer:smb");
}

TEST_F(SocketRelayTest, StopEndsListenerAndSessionsAndRefusesLateGuests)
{
    // With an echoing guest, one byte sent and received proves that the session is connected all
    // the way.
    auto guest = TestServer::unixSocket(guestPath, echo);
    std::mutex lock;
    std::vector<std::function<void(int)>> held; // the second client's guest connection comes late
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start([&](const std::function<void(int)>& done) {
        const std::lock_guard guard(lock);
        // The first client finds no session and gets its guest at once. The second finds one open,
        // so its `done` is kept and its guest stays outstanding until the test calls it.
        if (held.empty() && relay->openSessions() == 0)
            done(connectUnix(guestPath).release());
        else
            held.push_back(done);
    });
    auto open = connectUnix(relayPath);
    writeAll(open.get(), "x");
    char echoed = 0;
    ASSERT_EQ(::recv(open.get(), &echoed, 1, 0), 1);
    ASSERT_EQ(relay->openSessions(), 1u);
    auto waiting = connectUnix(relayPath);
    // The second client must be waiting for its guest before stop is called, or the late arrival
    // below would not be tested.
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard guard(lock);
        return held.size() == 1;
    }));

    relay->stop();
    EXPECT_FALSE(std::filesystem::exists(relayPath));
    EXPECT_FALSE(connectUnix(relayPath));
    EXPECT_TRUE(endsWithoutData(open.get()));
    EXPECT_TRUE(waitUntil([&] { return relay->openSessions() == 0; }));

    // Plays the guest connection that arrives after stop: late[0] goes to the relay, and late[1]
    // shows whether the relay closed it.
    int late[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, late), 0);
    UniqueFd guestSide(late[1]);
    held.front()(late[0]);
    EXPECT_TRUE(endsWithoutData(waiting.get()));
    EXPECT_TRUE(endsWithoutData(guestSide.get()));
    EXPECT_EQ(relay->openSessions(), 0u);
}

TEST_F(SocketRelayTest, AQuickRestartServesOnlyTheNewRelay)
{
    auto guest = TestServer::unixSocket(guestPath, answerAfterEnd);
    // Whether an accept left over from the old relay takes the new client depends on timing, so
    // one round would prove little.
    for (int round = 0; round < 20; ++round) {
        // Both flags are declared before the relay whose connect function refers to them, so they
        // outlive it.
        std::atomic<bool> oldStopped = false;
        std::atomic<int> oldCalls = 0;
        auto old = SocketRelay::unixSocket(relayPath);
        old->start([&](const std::function<void(int)>& done) {
            if (oldStopped)
                ++oldCalls;
            done(connectUnix(guestPath).release());
        });
        old->stop();
        // Set only after stop has returned, so a call made while the old relay was still stopping
        // is not counted.
        oldStopped = true;
        // Listens on the same path while `old` still exists, so a late cleanup or accept by the
        // old relay would show here.
        auto fresh = SocketRelay::unixSocket(relayPath);
        fresh->start(dialing(guestPath));
        auto client = connectUnix(relayPath);
        writeAll(client.get(), "r");
        ::shutdown(client.get(), SHUT_WR);
        ASSERT_EQ(readToEnd(client.get()), "answer:r");
        ASSERT_EQ(oldCalls, 0);
    }
}

// UndefinedBehaviorSanitizer probes an object's type information through a pipe the first time
// it meets that type, and with no descriptor left it takes every such object for a wrong one.
// The timer that the accept loop pauses on is met here once, while descriptors are free; a
// build without the sanitizer merely waits a millisecond.
void meetTheBackOffTimer()
{
    boost::asio::io_context io;
    boost::asio::steady_timer timer(io, 1ms);
    timer.async_wait([](const boost::system::error_code&) {});
    io.run();
    // The second wait ends by cancellation instead of expiry, so both ways of completing are met;
    // without the cancel, run would last an hour.
    timer.expires_after(1h);
    timer.async_wait([](const boost::system::error_code&) {});
    timer.cancel();
    // Once run has returned for lack of work, the context counts as stopped, and without restart
    // the next run would return at once.
    io.restart();
    io.run();
}

TEST_F(SocketRelayTest, KeepsAcceptingAfterDescriptorsRanOut)
{
    meetTheBackOffTimer();
    auto guest = TestServer::unixSocket(guestPath, answerAfterEnd);
    auto relay = SocketRelay::unixSocket(relayPath);
    relay->start(dialing(guestPath));

    // Opened before the table is filled, because connecting later needs no further descriptor in
    // the client.
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    std::vector<UniqueFd> filler;
    for (;;) {
        UniqueFd copy(::dup(client.get()));
        if (!copy)
            break;
        filler.push_back(std::move(copy));
    }
    // Confirms that dup failed because the process reached its descriptor limit and not for
    // another reason.
    ASSERT_EQ(errno, EMFILE);
    const sockaddr_un address = unixAddress(relayPath);
    // Succeeds although the relay cannot accept: the kernel queues the connection on the listening
    // socket.
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(50ms); // the relay meets the exhausted table
    // Frees the descriptors without telling the relay, which has to try again by itself.
    filler.clear();

    writeAll(client.get(), "after");
    ::shutdown(client.get(), SHUT_WR);
    // The client that connected while the table was full is served, so its queued connection was
    // not lost.
    EXPECT_EQ(readToEnd(client.get()), "answer:after");
}

} // namespace
} // namespace qb
