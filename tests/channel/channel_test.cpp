// Both ends of the channel in one process: a socketpair stands in for the serial port.

#include "channel/guest_channel.h"
#include "channel/host_channel.h"
#include "channel/wire.h"
#include "tests/channel/stream_io.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace qb::channel {
namespace {

using namespace std::chrono_literals;
using test::receiveAll;
using test::sendAll;

constexpr std::uint16_t echoPort = 1;    // echoes until end of stream, then half-closes
constexpr std::uint16_t collectPort = 2; // reads to the end, then answers with what it got
constexpr std::uint16_t greetPort = 3;   // says "hello" and half-closes, then reads to the end
constexpr std::uint16_t sinkPort = 4;    // never reads
constexpr std::uint16_t floodPort = 5;   // writes 8 MiB to the host
constexpr std::uint16_t forwardPort = 6; // forwarded to a unix socket with an echo server
constexpr std::uint16_t missingPort = 7; // forwarded to a unix socket that does not exist

// Owns the descriptor for the length of the conversation. A receive of 0 is the peer's half-close
// and a negative one an error; both end the loop, as does a failed send. The shutdown afterwards
// is what lets a peer that reads to the end of stream finish.
void echo(UniqueFd fd)
{
    char buffer[65536];
    for (;;) {
        const auto got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0 || !sendAll(fd.get(), std::string_view(buffer, static_cast<std::size_t>(got))))
            break;
    }
    (void)::shutdown(fd.get(), SHUT_WR);
}

// The guest end lives on io_, run by guestThread_, so once that thread runs the tests reach guest_
// only by posting to io_. Services that block get their own threads through spawn(). mutex_ guards
// threads_, sinks_ and endReason_, which several threads touch.
class ChannelPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        int port[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port), 0);
        startEchoServer();
        guest_ = std::make_unique<GuestChannel>(io_, UniqueFd(port[1]));
        // The handler only hands the descriptor to a thread and returns, so a slow echo does not
        // hold up whoever called it. The inner lambda is mutable because it moves its captured
        // descriptor on into echo().
        guest_->serve(echoPort,
                      [this](UniqueFd fd) { spawn([fd = std::move(fd)]() mutable { echo(std::move(fd)); }); });
        guest_->serve(collectPort, [this](UniqueFd fd) {
            spawn([fd = std::move(fd)] {
                const auto all = receiveAll(fd.get());
                sendAll(fd.get(), "got " + std::to_string(all.size()));
            });
        });
        guest_->serve(greetPort, [this](UniqueFd fd) {
            spawn([this, fd = std::move(fd)] {
                sendAll(fd.get(), "hello");
                (void)::shutdown(fd.get(), SHUT_WR);
                greeted_.set_value(receiveAll(fd.get()));
            });
        });
        // Keeps the descriptor open without reading it. Dropping it would close the stream, and
        // the writer would see an end instead of a stall.
        guest_->serve(sinkPort, [this](UniqueFd fd) {
            std::scoped_lock lock(mutex_);
            sinks_.push_back(std::move(fd));
        });
        guest_->serve(floodPort, [this](UniqueFd fd) {
            spawn([fd = std::move(fd)] { sendAll(fd.get(), std::string(8 << 20, 'f')); });
        });
        guest_->forward(forwardPort, folder_ / "echo.sock");
        guest_->forward(missingPort, folder_ / "missing.sock");
        // The ports are all registered before guestThread_ starts, which is why the calls above
        // need no post to io_.
        guest_->start();
        guestThread_ = std::thread([this] {
            // The guest's port is a socket here; the real device raises no SIGPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            // The mask holds for this thread alone. With SIGPIPE blocked, a write to a socket
            // whose peer has closed fails with an error instead of killing the test process.
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io_.run();
        });
        host_ = std::make_unique<HostChannel>(UniqueFd(port[0]), [this](const std::string& reason) {
            std::scoped_lock lock(mutex_);
            endReason_ = reason;
        });
        ASSERT_TRUE(test::holdsSoon([this] { return host_->ready(); }));
        // The host being ready says nothing about the other direction, so the guest is asked too.
        // Its state belongs to the io_ thread, hence the post; waiting on the future keeps the
        // promise alive until the posted lambda has used it.
        ASSERT_TRUE(test::holdsSoon([this] {
            std::promise<bool> ready;
            boost::asio::post(io_, [&] { ready.set_value(guest_->hostReady()); });
            return ready.get_future().get();
        }));
    }

    // The order matters: check the end reason before anything is closed here, close the host, stop
    // the guest on its own thread and join it, and only then release what its handlers filled.
    void TearDown() override
    {
        {
            std::scoped_lock lock(mutex_);
            EXPECT_EQ(endReason_.value_or(""), "");
        }
        host_.reset();
        boost::asio::post(io_, [this] { guest_->stop(); });
        guestThread_.join();
        {
            // The guest's thread has been joined, so no handler can add another sink after this.
            std::scoped_lock lock(mutex_);
            sinks_.clear();
        }
        (void)::shutdown(echoServer_.get(), SHUT_RDWR); // wakes its accept
        // A thread being joined may itself have called spawn(), so one pass is not enough. If the
        // accept loop starts an echo just after the swap, that echo lands in the emptied threads_
        // and the next pass joins it. The joins run without the lock, because a thread waiting for
        // it in spawn() could otherwise never finish.
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::scoped_lock lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty())
                break;
            for (auto& thread : threads)
                thread.join();
        }
    }

    template <typename Work>
    void spawn(Work work)
    {
        // The lock covers the insertion only. The new thread may call spawn() at once and then
        // waits until this call has returned.
        std::scoped_lock lock(mutex_);
        threads_.emplace_back(std::move(work));
    }

    // Binds and listens before the accept thread starts, so a forwarded connection finds the
    // socket from the first test step on.
    void startEchoServer()
    {
        echoServer_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = folder_ / "echo.sock";
        // copy() writes no terminator. The zeroed address and the one byte held back provide it.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(echoServer_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(echoServer_.get(), 8), 0);
        // Captures the bare number, while echoServer_ keeps the descriptor open until the fixture
        // is destroyed, after TearDown has joined this thread.
        spawn([listener = echoServer_.get(), this] {
            for (;;) {
                // Blocks until a client comes or TearDown shuts the listener down; then it yields
                // no descriptor and the loop ends.
                UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
                if (!client)
                    return;
                spawn([client = std::move(client)]() mutable { echo(std::move(client)); });
            }
        });
    }

    Connection connect(std::uint16_t port) { return host_->connect(port, 10s); }

    // Writes `payload`, half-closes, and reads the answer to its end.
    std::string exchange(std::uint16_t port, const std::string& payload)
    {
        auto connection = connect(port);
        EXPECT_TRUE(connection) << connection.failure;
        // A plain return, since the ASSERT macros work only in functions that return void.
        if (!connection)
            return {};
        std::string answer;
        // Reads while the payload is still being written. An echo answers as it goes, so with a
        // large payload unread answers would fill the buffers both ways and sendAll would wait for
        // ever. The half-close after sending is what brings the answer to its end and lets the
        // reader be joined.
        std::thread reader([&] { answer = receiveAll(connection.stream.get()); });
        EXPECT_TRUE(sendAll(connection.stream.get(), payload));
        (void)::shutdown(connection.stream.get(), SHUT_WR);
        reader.join();
        return answer;
    }

    test::TemporaryFolder folder_;
    boost::asio::io_context io_;
    std::unique_ptr<GuestChannel> guest_;
    std::thread guestThread_;
    std::unique_ptr<HostChannel> host_;
    std::promise<std::string> greeted_;

    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<UniqueFd> sinks_;
    std::optional<std::string> endReason_;
    UniqueFd echoServer_;
};

// The fixed seed makes a failing run repeatable. Each byte is the low eight bits of one generator
// value.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

TEST_F(ChannelPair, BytesPassBothWaysUnchanged)
{
    const auto payload = randomBytes(24 << 20, 7);
    // Compares inside EXPECT_TRUE so that a mismatch does not print two strings of 24 MiB.
    EXPECT_TRUE(exchange(echoPort, payload) == payload);
    EXPECT_EQ(exchange(forwardPort, "through a unix socket"), "through a unix socket");
}

TEST_F(ChannelPair, StreamsAtFullSpeedKeepTheirBytesApart)
{
    // The guest's frames of several streams share its writes to the port, piece by piece.
    std::vector<std::string> payloads;
    // Seeds 11 to 14 give four different payloads, so bytes that stray from one stream into
    // another show up as a mismatch.
    for (unsigned i = 0; i < 4; ++i)
        payloads.push_back(randomBytes(std::size_t{3} << 20, 11 + i));
    std::vector<std::future<std::string>> answers;
    // The async policy gives each exchange its own thread; the default one may defer them and run
    // them one after the other. Capturing by reference is fine because payloads is complete by now
    // and outlives the futures.
    for (const auto& payload : payloads)
        answers.push_back(std::async(std::launch::async, [this, &payload] { return exchange(echoPort, payload); }));
    for (std::size_t i = 0; i < payloads.size(); ++i)
        EXPECT_TRUE(answers[i].get() == payloads[i]) << "stream " << i;
}

TEST_F(ChannelPair, HostHalfCloseLeavesTheAnswerFlowing)
{
    // The service answers only after it has seen the end of the request.
    EXPECT_EQ(exchange(collectPort, std::string(300000, 'r')), "got 300000");
    // An empty request sends no data, so the end of stream alone has to reach the service.
    EXPECT_EQ(exchange(collectPort, ""), "got 0");
}

TEST_F(ChannelPair, GuestHalfCloseLeavesTheRequestFlowing)
{
    auto connection = connect(greetPort);
    ASSERT_TRUE(connection) << connection.failure;
    // receiveAll returns only at the end of stream, so the guest's half-close has arrived before
    // the host writes anything.
    EXPECT_EQ(receiveAll(connection.stream.get()), "hello"); // and then end of stream
    ASSERT_TRUE(sendAll(connection.stream.get(), "still heard"));
    (void)::shutdown(connection.stream.get(), SHUT_WR);
    auto greeted = greeted_.get_future();
    ASSERT_EQ(greeted.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(greeted.get(), "still heard");
}

TEST_F(ChannelPair, TwoHundredStreamsAtOnce)
{
    std::vector<Connection> connections;
    // All the connections are open before the first byte is sent, and each carries its own number,
    // so a mixed-up stream is noticed.
    for (int i = 0; i < 200; ++i) {
        connections.push_back(connect(echoPort));
        ASSERT_TRUE(connections.back()) << connections.back().failure;
    }
    for (std::size_t i = 0; i < connections.size(); ++i)
        ASSERT_TRUE(sendAll(connections[i].stream.get(), "stream " + std::to_string(i)));
    for (std::size_t i = 0; i < connections.size(); ++i) {
        (void)::shutdown(connections[i].stream.get(), SHUT_WR);
        EXPECT_EQ(receiveAll(connections[i].stream.get()), "stream " + std::to_string(i));
    }
}

TEST_F(ChannelPair, AReaderThatStopsStallsOnlyItsOwnStream)
{
    // Guest side: a service that never reads what the host writes.
    auto sink = connect(sinkPort);
    ASSERT_TRUE(sink) << sink.failure;
    const auto taken = test::fill(sink.stream.get());
    EXPECT_GE(taken, defaultWindow); // the window, then the socket buffers, then it stalls
    // The upper bound shows that back-pressure reaches the writer: a channel that simply stored
    // what nobody reads would go on taking bytes.
    EXPECT_LT(taken, std::size_t{16} << 20);

    // Host side: a user who never reads what the guest writes.
    auto flood = connect(floodPort);
    ASSERT_TRUE(flood) << flood.failure;

    // Runs while the sink and the flood are both still open and stalled, so each has to leave room
    // for other streams in its direction.
    EXPECT_EQ(exchange(echoPort, randomBytes(4 << 20, 3)).size(), std::size_t{4} << 20);
    EXPECT_EQ(exchange(collectPort, "x"), "got 1");

    // The stalled flood still arrives whole once its reader reads.
    EXPECT_EQ(receiveAll(flood.stream.get()).size(), std::size_t{8} << 20);
}

TEST_F(ChannelPair, RefusalsNameTheirReason)
{
    // Two kinds of refusal: 999 was not registered at all, while missingPort is registered but its
    // unix socket cannot be reached, so the system's error text follows.
    const struct {
        std::uint16_t port;
        std::string failure;
    } cases[] = {
        {999, "Nothing listens on that port."},
        {missingPort, "Connection failed: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto connection = connect(c.port);
        EXPECT_FALSE(connection) << c.port;
        EXPECT_EQ(connection.failure, c.failure) << c.port;
    }
    // A refusal frees the stream: the channel goes on.
    EXPECT_EQ(exchange(echoPort, "after"), "after");
}

TEST_F(ChannelPair, GuestOpensStreamsToHostListeners)
{
    std::promise<UniqueFd> accepted;
    host_->listen(ports::mounts, [&](UniqueFd fd) { accepted.set_value(std::move(fd)); });
    std::promise<Connection> opened;
    std::promise<Connection> refused;
    // guest_ may be used only on the io_ thread. The lambdas refer to the promises on this stack,
    // and the test waits for all three results before it ends.
    boost::asio::post(io_, [&] {
        guest_->connect(ports::mounts, [&](Connection c) { opened.set_value(std::move(c)); });
        // The host has no listener on 4242, so this shows a refusal in the guest's direction.
        guest_->connect(4242, [&](Connection c) { refused.set_value(std::move(c)); });
    });
    auto guestSide = opened.get_future().get();
    ASSERT_TRUE(guestSide) << guestSide.failure;
    auto hostSide = accepted.get_future().get();
    ASSERT_TRUE(sendAll(guestSide.stream.get(), "bind request"));
    (void)::shutdown(guestSide.stream.get(), SHUT_WR);
    EXPECT_EQ(receiveAll(hostSide.get()), "bind request");
    EXPECT_EQ(refused.get_future().get().failure, "Nothing listens on that port.");
}

TEST_F(ChannelPair, DialReachesATcpAddressAsTheGuestSeesIt)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // The address was bound with port 0, so the kernel picked a free port. getsockname writes it
    // back into address, from where the dial below takes it.
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    spawn([fd = listener.get()] {
        if (UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)); client)
            echo(std::move(client));
    });

    auto connection = host_->dial("127.0.0.1", ntohs(address.sin_port), 10s);
    ASSERT_TRUE(connection) << connection.failure;
    ASSERT_TRUE(sendAll(connection.stream.get(), "published"));
    (void)::shutdown(connection.stream.get(), SHUT_WR);
    EXPECT_EQ(receiveAll(connection.stream.get()), "published");

    EXPECT_FALSE(host_->dial("not-an-address", 80, 10s));
    (void)::shutdown(listener.get(), SHUT_RDWR);
}

TEST_F(ChannelPair, ClosingTheHostEndEndsEveryStream)
{
    auto sink = connect(sinkPort);
    ASSERT_TRUE(sink);
    // TearDown still expects no end reason after this, so closing one's own end must not be
    // reported as a fault.
    host_.reset();
    EXPECT_TRUE(test::seesEnd(sink.stream.get()));
    host_ = nullptr;
}

// A guest service that dies and is started again opens the same port, with whatever the host sent
// meanwhile still in it. It ignores that, says Hello, and the host answers and serves it again.
TEST(HostChannel, ARestartedGuestServiceIsServedAgain)
{
    int port[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port), 0);
    const UniqueFd device(port[1]); // the port outlives each guest service
    struct Guest {
        explicit Guest(int device)
        {
            // Works on a duplicate, so the death of this guest closes only its own copy. The host
            // sees no end of stream, just as with a port that stays in place.
            channel = std::make_unique<GuestChannel>(io, UniqueFd(::dup(device)));
            channel->serve(echoPort, [this](UniqueFd fd) {
                echoes.emplace_back([fd = std::move(fd)]() mutable { echo(std::move(fd)); });
            });
            channel->start();
            thread = std::thread([this] { io.run(); });
        }
        // Stopping io and joining its thread comes first, so nothing uses the channel while it is
        // destroyed and echoes no longer grows. The echo threads are joined last, since they wait
        // on streams that the channel serves.
        ~Guest() // killed: nothing of it runs any more
        {
            io.stop();
            thread.join();
            channel.reset();
            for (auto& echo : echoes)
                echo.join();
        }
        // Declared before channel so that it is destroyed after it; the channel works on this
        // context.
        boost::asio::io_context io;
        std::unique_ptr<GuestChannel> channel;
        std::thread thread;
        std::vector<std::thread> echoes;
    };
    const auto exchange = [](HostChannel& host) {
        auto connection = host.connect(echoPort, 10s);
        // Returns the failure text in place of the answer, so a caller comparing with "ping" gets
        // a plain mismatch that it can also print.
        if (!connection)
            return connection.failure;
        EXPECT_TRUE(sendAll(connection.stream.get(), "ping"));
        (void)::shutdown(connection.stream.get(), SHUT_WR);
        return receiveAll(connection.stream.get());
    };

    // Declared before host, whose callback refers to it, and so still alive while host is
    // destroyed.
    std::optional<std::string> ended;
    HostChannel host{UniqueFd(port[0]), [&](const std::string& reason) { ended = reason; }};
    auto guest = std::make_unique<Guest>(device.get());
    ASSERT_TRUE(test::holdsSoon([&] { return host.ready(); }));
    EXPECT_EQ(exchange(host), "ping");

    guest.reset();
    // Nobody reads the port now, so this waits out its timeout, which is kept short for that
    // reason.
    EXPECT_FALSE(host.connect(echoPort, 200ms)); // its Open stays in the port, unanswered
    guest = std::make_unique<Guest>(device.get());
    // Repeats the exchange because the first tries may come before the host has handled the new
    // guest's Hello.
    EXPECT_TRUE(test::holdsSoon([&] { return exchange(host) == "ping"; })) << exchange(host);

    // One that says Hello and dies before it hears the answer leaves that answer to the next one,
    // which so hears two Hellos: their exchange ends there, and the streams stay.
    guest.reset();
    // A header followed by 8 bytes of payload: the magic number in the first four, the version in
    // the next two, and two that stay zero from the initialiser.
    std::byte hello[headerSize + 8]{};
    const auto header = encodeHeader({FrameType::Hello, 0, 8});
    std::copy(header.begin(), header.end(), hello);
    putU32(hello + headerSize, helloMagic);
    putU16(hello + headerSize + 4, version);
    ASSERT_EQ(::write(device.get(), hello, sizeof hello), static_cast<ssize_t>(sizeof hello));
    guest = std::make_unique<Guest>(device.get());
    EXPECT_TRUE(test::holdsSoon([&] { return exchange(host) == "ping"; })) << exchange(host);
    // One good exchange could be luck while Hellos are still under way; twenty more show that the
    // session has settled.
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(exchange(host), "ping") << "round " << round;
    // The streamed *ended is evaluated only if the check fails, so an empty optional is not read.
    EXPECT_FALSE(ended) << *ended;
}

TEST(HostChannel, RefusesConnectsUntilTheGuestSaysHello)
{
    int port[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port), 0);
    // Held open to the end, so the refusal comes from the missing Hello and not from a closed
    // port.
    UniqueFd guestSide(port[1]);
    HostChannel host{UniqueFd(port[0])};
    const auto connection = host.connect(ports::control, 10s);
    EXPECT_FALSE(connection);
    EXPECT_EQ(connection.failure, "The guest service is not running.");
}

} // namespace
} // namespace qb::channel
