/*
 * Exercises a TCP port forwarder over real loopback sockets: the ports it reports after an update,
 * the fate of open sessions when ports or the target change, its connection limit and its
 * time-outs. Small test servers play the VM, and a dial callback hands the forwarder connected
 * descriptors. An update reports through a callback, so the tests wait for that report before they
 * connect clients. A client then tells a live session from a dropped one by whether its bytes are
 * answered or its stream ends without data.
 */
#include "app/host/tcp_port_forwarder.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/app/host/socket_test_support.h"

namespace qb {
namespace {

using namespace qb::test;
using Ports = std::set<std::uint16_t>;

// Dials the destination directly, as it can be reached in tests.
void dialDirectly(const std::string& host, std::uint16_t port, const std::function<void(int)>& done)
{
    // release() gives up ownership, so the descriptor stays open for the receiver of done instead
    // of closing with the temporary.
    done(connectTCP(host, port).release());
}

// Distinct ports that nobody listens on right now.
std::vector<std::uint16_t> freePorts(std::size_t count)
{
    // The probes stay open until all ports are collected. If each were closed before the next is
    // bound, the system could hand out the same port twice. After the return the ports are merely
    // unused, and another process could still take one.
    std::vector<std::unique_ptr<TestServer>> probes;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        probes.push_back(TestServer::loopbackTCP([](UniqueFd) {}));
        ports.push_back(probes.back()->port());
    }
    return ports;
}

std::uint16_t freePort()
{
    return freePorts(1).front();
}

// Closing the sending side matters: a server that answers only at the end of its input would
// otherwise wait forever, and so would readToEnd(). The descriptor can't send anything afterwards.
std::string exchange(int fd, const std::string& request)
{
    writeAll(fd, request);
    ::shutdown(fd, SHUT_WR);
    return readToEnd(fd);
}

// Sends one line and waits for its echo: the session is up and carries bytes.
bool echoes(int fd, const std::string& text = "ping")
{
    writeAll(fd, text);
    std::string got;
    char buffer[64];
    // TCP may deliver the echo in pieces, so reading goes on until as many bytes have come back as
    // were sent. An end or an error before that means the session is dead.
    while (got.size() < text.size()) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == text;
}

class TCPPortForwarderTest : public testing::Test {
protected:
    // Applies an update and returns the ports it reports.
    Ports update(const std::string& destination, Ports ports, std::optional<std::uint16_t> target,
                 const std::string& listenAddress = "127.0.0.1")
    {
        // Waiting on the future keeps this local promise alive until the callback, which holds a
        // reference to it, has set it. The callback must report once only, as a second set_value()
        // would throw.
        std::promise<Ports> reported;
        forwarder.update(destination, listenAddress, std::move(ports), target,
                         [&](const Ports& listening) { reported.set_value(listening); });
        return reported.get_future().get();
    }

    // Guards logged, which the forwarder's log callback fills while a test may be reading it. Both
    // are declared before the forwarder, so they outlive it and its callback.
    std::mutex logLock;
    std::vector<std::string> logged;
    TCPPortForwarder forwarder{dialDirectly, {.connectTimeout = 10'000ms, .log = [this](const std::string& line) {
                                                  const std::lock_guard guard(logLock);
                                                  logged.push_back(line);
                                              }}};
};

TEST_F(TCPPortForwarderTest, ForwardsAndPassesOnTheClientsEnd)
{
    auto vm = TestServer::loopbackTCP(answerAfterEnd);
    const std::uint16_t port = freePort();
    ASSERT_EQ(update("127.0.0.1", {port}, vm->port()), Ports{port});
    auto client = connectTCP("127.0.0.1", port);
    const std::string request(3 << 20, 'q');
    std::string answer;
    // Reading on a thread of its own takes answer bytes even while the 3 MiB request is still
    // being written, so full buffers cannot block both directions. The thread writes to answer, so
    // it is joined before the comparison.
    std::thread reader([&] { answer = readToEnd(client.get()); });
    writeAll(client.get(), request);
    ::shutdown(client.get(), SHUT_WR);
    reader.join();
    EXPECT_EQ(answer, "answer:" + request);
}

TEST_F(TCPPortForwarderTest, UpdatesKeepWhatTheyLeaveAloneAndCloseWhatTheyDrop)
{
    auto vm = TestServer::loopbackTCP(echo);
    const auto ports = freePorts(2);
    const std::uint16_t kept = ports[0];
    const std::uint16_t dropped = ports[1];
    ASSERT_EQ(update("127.0.0.1", {kept, dropped}, vm->port()), (Ports{kept, dropped}));
    auto onKept = connectTCP("127.0.0.1", kept);
    auto onDropped = connectTCP("127.0.0.1", dropped);
    ASSERT_TRUE(echoes(onKept.get()));
    ASSERT_TRUE(echoes(onDropped.get()));

    // The same set and target again: the open session must survive an update that changes nothing.
    EXPECT_EQ(update("127.0.0.1", {kept, dropped}, vm->port()), (Ports{kept, dropped}));
    EXPECT_TRUE(echoes(onKept.get(), "same"));

    // Leaving a port out of the set ends its session as well as its listener, while the session on
    // the other port goes on.
    EXPECT_EQ(update("127.0.0.1", {kept}, vm->port()), Ports{kept});
    EXPECT_TRUE(endsWithoutData(onDropped.get()));
    EXPECT_FALSE(connectTCP("127.0.0.1", dropped));
    EXPECT_TRUE(echoes(onKept.get(), "still"));
}

TEST_F(TCPPortForwarderTest, ANewDestinationClosesEverythingAndListensAgain)
{
    auto first = TestServer::loopbackTCP(echo);
    auto second = TestServer::loopbackTCP(answerAfterEnd);
    const std::uint16_t port = freePort();
    ASSERT_EQ(update("127.0.0.1", {port}, first->port()), Ports{port});
    auto old = connectTCP("127.0.0.1", port);
    ASSERT_TRUE(echoes(old.get()));

    // Only the target differs here. The old session leads to the first server, so it has to end
    // although its port stays in the set.
    ASSERT_EQ(update("127.0.0.1", {port}, second->port()), Ports{port});
    EXPECT_TRUE(endsWithoutData(old.get()));
    auto fresh = connectTCP("127.0.0.1", port);
    EXPECT_EQ(exchange(fresh.get(), "new"), "answer:new");
}

TEST_F(TCPPortForwarderTest, APortInUseIsLoggedSkippedAndTakenOnceFree)
{
    auto vm = TestServer::loopbackTCP(answerAfterEnd);
    auto other = TestServer::loopbackTCP([](UniqueFd) {});
    const std::uint16_t busy = other->port();
    std::uint16_t free = freePort();
    // The two ports must differ, or the set expected below would name a port that is taken.
    while (free == busy)
        free = freePort();
    EXPECT_EQ(update("127.0.0.1", {busy, free}, vm->port()), Ports{free});
    {
        const std::lock_guard guard(logLock);
        // The whole log is compared, so the busy port must have left exactly one line and the free
        // port none.
        EXPECT_EQ(logged,
                  std::vector<std::string>{"TCP forwarding port " + std::to_string(busy) + ": Address already in use"});
    }
    // Once the other server is gone its port can be bound. The next update passes the same set as
    // before, so a port that failed has to be tried again even when the request is unchanged.
    other.reset();
    EXPECT_EQ(update("127.0.0.1", {busy, free}, vm->port()), (Ports{busy, free}));
    auto client = connectTCP("127.0.0.1", busy);
    EXPECT_EQ(exchange(client.get(), "now"), "answer:now");
}

TEST_F(TCPPortForwarderTest, WithoutADestinationNothingListens)
{
    const std::uint16_t port = freePort();
    // The report has to arrive even though no port is opened, because update() blocks until it
    // does.
    EXPECT_EQ(update("", {port}, std::nullopt), Ports{});
    EXPECT_FALSE(connectTCP("127.0.0.1", port));
}

TEST_F(TCPPortForwarderTest, IPv4AndIPv6ListenersShareAPortNumber)
{
    // Port 1 merely probes the address. EADDRNOTAVAIL means that the host lacks ::1, while a
    // refused connection shows that the address exists.
    if (!connectTCP("::1", 1) && errno == EADDRNOTAVAIL)
        GTEST_SKIP() << "this host has no IPv6 loopback";
    auto vm = TestServer::loopbackTCP(answerAfterEnd);
    // The fixture's forwarder takes the IPv4 wildcard address and this one the IPv6 wildcard. On
    // Linux an IPv6 wildcard socket claims IPv4 too unless it is restricted to IPv6, and then the
    // second listener would find the port in use.
    TCPPortForwarder ipv6(dialDirectly);
    const std::uint16_t port = freePort();
    ASSERT_EQ(update("127.0.0.1", {port}, vm->port(), "0.0.0.0"), Ports{port});
    std::promise<Ports> reported;
    ipv6.update("127.0.0.1", "::", {port}, vm->port(), [&](const Ports& ports) { reported.set_value(ports); });
    ASSERT_EQ(reported.get_future().get(), Ports{port});

    auto overIPv4 = connectTCP("127.0.0.1", port);
    auto overIPv6 = connectTCP("::1", port);
    EXPECT_EQ(exchange(overIPv4.get(), "4"), "answer:4");
    EXPECT_EQ(exchange(overIPv6.get(), "6"), "answer:6");
}

TEST_F(TCPPortForwarderTest, CarriesAtMost512ConnectionsAtATime)
{
    // Each session takes at least four descriptors in this process: the client, the accepted
    // socket, the dialed socket and the server's end. For 512 sessions that makes 2048, above the
    // common soft limit of 1024.
    raiseDescriptorLimit();
    auto vm = TestServer::loopbackTCP(echo);
    const std::uint16_t port = freePort();
    ASSERT_EQ(update("127.0.0.1", {port}, vm->port()), Ports{port});
    std::vector<UniqueFd> clients;
    for (std::size_t i = 0; i < TCPPortForwarder::maximumSessions; ++i) {
        clients.push_back(connectTCP("127.0.0.1", port));
        // The echo proves that this session is running before the next client connects, so the
        // limit is met exactly when the extra client arrives.
        ASSERT_TRUE(echoes(clients.back().get())) << i;
    }
    auto oneTooMany = connectTCP("127.0.0.1", port);
    EXPECT_TRUE(endsWithoutData(oneTooMany.get()));

    clients.front().reset();
    // The forwarder first has to notice that the client left before its place is free, so
    // connecting is repeated until a session echoes.
    ASSERT_TRUE(waitUntil([&] {
        auto next = connectTCP("127.0.0.1", port);
        return echoes(next.get());
    }));
}

TEST_F(TCPPortForwarderTest, ASilentVMTimesOutAndARefusingOneEndsAtOnce)
{
    std::mutex lock;
    // Dial callbacks are kept here unanswered, so only the time-out can end the connection. They
    // are guarded by lock, since the forwarder calls the dial function outside the test's own
    // flow. Both variables are declared before the forwarder that uses them.
    std::vector<std::function<void(int)>> unanswered;
    TCPPortForwarder silent(
        [&](const std::string&, std::uint16_t, const std::function<void(int)>& done) {
            const std::lock_guard guard(lock);
            unanswered.push_back(done);
        },
        {.connectTimeout = 200ms, .log = {}});
    // A descriptor of -1 reports a failed dial. No time-out is set, so the end seen within 5 s
    // below has to come from the refusal.
    TCPPortForwarder refusing(
        [](const std::string&, std::uint16_t, const std::function<void(int)>& done) { done(-1); });
    const auto ports = freePorts(2);
    const struct {
        TCPPortForwarder* forwarder;
        std::uint16_t port;
    } cases[] = {{&silent, ports[0]}, {&refusing, ports[1]}};
    for (const auto& item : cases) {
        std::promise<void> listening;
        item.forwarder->update("10.0.2.15", "127.0.0.1", {item.port}, std::nullopt,
                               [&](const Ports&) { listening.set_value(); });
        listening.get_future().wait();
        auto client = connectTCP("127.0.0.1", item.port);
        EXPECT_TRUE(endsWithoutData(client.get(), 5s)) << item.port; // well before the default 10 s
    }

    // The VM's answer after the time-out is dropped.
    int late[2];
    // A real socket pair makes the drop visible: when the forwarder closes late[0], the other end
    // sees its stream finish.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, late), 0);
    UniqueFd vmSide(late[1]);
    const std::lock_guard guard(lock);
    ASSERT_EQ(unanswered.size(), 1u);
    // Ownership of late[0] passes to the forwarder with this call, so the test wraps only the
    // other end in a UniqueFd.
    unanswered.front()(late[0]);
    EXPECT_TRUE(endsWithoutData(vmSide.get()));
}

TEST_F(TCPPortForwarderTest, AConnectionMadeAsTheTimeOutFallsDueIsKept)
{
    // The dial holds the forwarder's thread past the time-out and then delivers at once, so
    // the expired time-out and the connection are both due when the thread is free again.
    auto vm = TestServer::loopbackTCP(echo);
    TCPPortForwarder late(
        [&](const std::string&, std::uint16_t, const std::function<void(int)>& done) {
            // With a time-out of 20 ms, the deadline is some 80 ms past when the descriptor is
            // handed over.
            std::this_thread::sleep_for(100ms);
            done(connectTCP("127.0.0.1", vm->port()).release());
        },
        {.connectTimeout = 20ms, .log = {}});
    const std::uint16_t port = freePort();
    std::promise<void> listening;
    late.update("10.0.2.15", "127.0.0.1", {port}, std::nullopt, [&](const Ports&) { listening.set_value(); });
    listening.get_future().wait();
    // A single success could be luck in the order of the two due events, so several connections
    // are tried.
    for (int i = 0; i < 5; ++i) {
        auto client = connectTCP("127.0.0.1", port);
        EXPECT_TRUE(echoes(client.get())) << i;
    }
}

TEST_F(TCPPortForwarderTest, StopClosesListenersAndSessions)
{
    auto vm = TestServer::loopbackTCP(echo);
    const std::uint16_t port = freePort();
    ASSERT_EQ(update("127.0.0.1", {port}, vm->port()), Ports{port});
    auto client = connectTCP("127.0.0.1", port);
    ASSERT_TRUE(echoes(client.get()));
    forwarder.stop();
    EXPECT_TRUE(endsWithoutData(client.get()));
    EXPECT_FALSE(connectTCP("127.0.0.1", port));
    // The next update after a stop opens anew.
    EXPECT_EQ(update("127.0.0.1", {port}, vm->port()), Ports{port});
}

} // namespace
} // namespace qb
