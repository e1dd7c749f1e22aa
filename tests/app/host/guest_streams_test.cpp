/*
 * Sends requests through a SocketRelay and a TCPPortForwarder over real sockets, with test servers
 * in place of the guest. The connections to the guest are opened by coroutines on the main thread,
 * so the blocking client side runs on another thread through offMainThread while waitUntil keeps
 * the event loop going.
 */
#include "app/host/guest_streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shared/failure.h"
#include "tests/app/host/socket_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using namespace qb::test;

// Runs `exchange` on a thread of its own while the main thread serves the coroutines.
template <typename Exchange>
auto offMainThread(Exchange exchange)
{
    auto pending = std::async(std::launch::async, std::move(exchange));
    // Polls instead of blocking in get(), which would stop the coroutines the exchange is waiting
    // for.
    waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return pending.get();
}

std::string ask(UniqueFd client, const std::string& request)
{
    // After the request only the writing side is shut: the server sees the end and can still
    // answer.
    writeAll(client.get(), request);
    ::shutdown(client.get(), SHUT_WR);
    return readToEnd(client.get());
}

TEST(GuestStreams, ARelayGetsTheMachinesStreamOrAnEnd)
{
    TemporaryFolder folder;
    auto guest = TestServer::unixSocket(folder / "guest.sock", answerAfterEnd);
    int opened = 0;
    auto relay = SocketRelay::unixSocket(folder / "docker.sock");
    relay->start(connectOnMainThread([&]() -> QCoro::Task<UniqueFd> {
        EXPECT_TRUE(onMainThread());
        // Only the first connection is refused. The second must still work, so one failure may not
        // end the relay.
        if (opened++ == 0)
            throw AppFailure("Der Gast nimmt den Stream nicht an.");
        co_return connectUnix(folder / "guest.sock");
    }));
    const std::string path = folder / "docker.sock";
    EXPECT_EQ(offMainThread([&] { return ask(connectUnix(path), "first"); }), ""); // the guest refused
    EXPECT_EQ(offMainThread([&] { return ask(connectUnix(path), "second"); }), "answer:second");
}

TEST(GuestStreams, AForwarderDialsThroughTheMachine)
{
    auto vm = TestServer::loopbackTCP(answerAfterEnd);
    std::vector<std::pair<std::string, std::uint16_t>> dialled;
    TCPPortForwarder forwarder(dialOnMainThread([&](std::string host, std::uint16_t port) -> QCoro::Task<UniqueFd> {
        dialled.emplace_back(host, port);
        co_return connectTCP("127.0.0.1", vm->port()); // the VM's address, as the guest reaches it
    }));
    // Borrows a free port from the system and gives it back, so that the forwarder can listen on
    // it.
    auto probe = TestServer::loopbackTCP([](UniqueFd) {});
    const std::uint16_t port = probe->port();
    probe.reset();
    std::atomic<bool> listening = false; // set on the forwarder's thread
    forwarder.update("10.0.2.15", "127.0.0.1", {port}, std::nullopt, [&](const auto&) { listening = true; });
    waitUntil([&] { return listening.load(); });

    EXPECT_EQ(offMainThread([&] { return ask(connectTCP("127.0.0.1", port), "get"); }), "answer:get");
    ASSERT_EQ(dialled.size(), 1u);
    // The forwarder asks for the guest's address and the same port; the callback above leads that
    // to the test server.
    EXPECT_EQ(dialled[0], (std::pair<std::string, std::uint16_t>{"10.0.2.15", port}));
}

} // namespace
} // namespace qb
