/*
 * Tests the two servers that take mount requests, one on a Unix socket and one on connections
 * handed to it, and the queue that gives out turns in order. Requests travel as frames, a length
 * and then JSON, and a FakeRuntime plays the prepare step, which a test can hold shut or make
 * fail. Clients block on threads of their own while the main thread runs the event loop, so every
 * wait goes through waitUntil or settle. A conversation is released only after its reply, which is
 * why tests wait for served() to reach 0 before they count or finish.
 */
#include "app/host/guest_mount_server.h"
#include "app/host/mac_bind_queue.h"
#include "app/host/terminal_mount_server.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/async/clock.h"
#include "shared/failure.h"
#include "tests/app/host/socket_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using namespace qb::test;

// Puts the announced length before the body as four bytes, highest first: 1'048'577 becomes 00 10
// 00 01. The length is separate from the body so that a test can announce a wrong one.
std::string frame(const std::string& body, std::uint32_t announced)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((announced >> (24 - 8 * i)) & 0xff);
    return bytes + body;
}

std::string frame(const std::string& body)
{
    return frame(body, static_cast<std::uint32_t>(body.size()));
}

// Even numbers are read-only: p0 is, p1 is not. With 0 the request still carries an empty list,
// which is valid.
std::string requestOf(std::size_t binds)
{
    TerminalMountRequest request;
    for (std::size_t i = 0; i < binds; ++i)
        request.binds.push_back({.source = "/home/anna/p" + std::to_string(i), .readOnly = i % 2 == 0});
    return frame(json::write(request.toJson()));
}

// What a requester got back: a reply, or the end of the connection without one.
struct Outcome {
    std::optional<TerminalMountReply> reply;
    bool operator==(const Outcome&) const = default;
    // GoogleTest finds this by its name and prints it when a comparison fails.
    friend void PrintTo(const Outcome& outcome, std::ostream* out)
    {
        if (!outcome.reply)
            *out << "no reply";
        else
            *out << (outcome.reply->success ? "success" : "failure") << " " << outcome.reply->error.value_or("");
    }
};

const Outcome noReply{};

Outcome replied(bool success, std::optional<std::string> error = {})
{
    return {TerminalMountReply{.success = success, .error = std::move(error)}};
}

Outcome readOutcome(int fd)
{
    // Far longer than the one second the fixture's server waits, so the server's reply to a silent
    // client comes before this side gives up.
    TerminalMountIO::configure(fd, std::chrono::seconds(20));
    try {
        return {TerminalMountIO::read<TerminalMountReply>(fd)};
    } catch (const std::exception&) {
        // A closed connection, a reset and an unreadable reply all count as none.
        return noReply;
    }
}

// Sends `bytes` on a thread of its own (the main thread serves) and reads the outcome.
std::future<Outcome> ask(UniqueFd connection, std::string bytes)
{
    // The thread owns the connection and keeps it open until the outcome is read. The future's
    // destructor waits for the thread, so a test cannot leave while one is still running.
    return std::async(std::launch::async, [connection = std::move(connection), bytes] {
        writeAll(connection.get(), bytes);
        return readOutcome(connection.get());
    });
}

// Waits without blocking the main thread, which has to serve the very reply that is awaited.
template <typename T>
T settle(std::future<T>& pending)
{
    waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return pending.get();
}

// The folder being read has a descriptor of its own. It is counted each time, so two counts can
// still be compared.
std::size_t openDescriptors()
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The runtime's side: records what it is asked, can be held shut, and fails when told to.
struct FakeRuntime {
    std::vector<TerminalMountRequest> requests;
    bool open = true;
    std::optional<std::string> failure;

    MountPrepare prepare()
    {
        // Refers to this object, which must therefore outlive every call that is still held. The
        // request is taken by value and so stays valid while the coroutine sleeps.
        return [this](TerminalMountRequest request) -> QCoro::Task<> {
            // Recorded before the gate: a test that sees the request here knows that the call has
            // arrived and is being held.
            requests.push_back(std::move(request));
            MonotonicClock clock;
            while (!open)
                co_await sleep(clock, std::chrono::milliseconds(1));
            // Checked after the gate, so a failure set while the call is held still counts.
            if (failure)
                throw AppFailure(*failure);
        };
    }
};

class TerminalMountServerTest : public testing::Test {
protected:
    void SetUp() override { server.start(runtime.prepare()); }

    // A reply is out before its conversation has been released on the main thread: a test ends
    // only once the stopped server has ended every conversation and its blocking work.
    void TearDown() override
    {
        server.stop();
        waitUntil([&] { return server.served() == 0; });
    }

    TemporaryFolder folder;
    FakeRuntime runtime;
    // Declared after the runtime its callback refers to, and so destroyed before it. The short
    // limit keeps the cases with a silent client quick.
    TerminalMountServer server{folder / "terminal-mounts.sock", std::chrono::seconds(1)};
};

TEST_F(TerminalMountServerTest, HandsTheRequestToPrepareAndRepliesWithItsOutcome)
{
    auto pending = ask(connectUnix(server.path()), requestOf(2));
    EXPECT_EQ(settle(pending), replied(true));
    ASSERT_EQ(runtime.requests.size(), 1u);
    EXPECT_EQ(runtime.requests[0].binds.size(), 2u);
    EXPECT_EQ(runtime.requests[0].binds[0].source, "/home/anna/p0");
    EXPECT_TRUE(runtime.requests[0].binds[0].readOnly);

    runtime.failure = "Runtime ist beschäftigt oder gestoppt.";
    pending = ask(connectUnix(server.path()), requestOf(0));
    // The text of the AppFailure reaches the requester unchanged.
    EXPECT_EQ(settle(pending), replied(false, "Runtime ist beschäftigt oder gestoppt."));
}

TEST_F(TerminalMountServerTest, BadRequestsGetTheirTextsAndCostNoDescriptor)
{
    const std::size_t before = openDescriptors();
    // "over 1 MiB" sends two bytes but announces one too many, so the length alone must be
    // refused. "cut short" promises 40 bytes, sends 12 and stays open, so the time limit ends it.
    // 256 binds is the most that passes.
    const struct {
        const char* what;
        std::string bytes;
        std::string error; // empty: the JSON reader's own text
        bool reachesPrepare;
    } cases[] = {
        {"length 0", frame("", 0), "Ungültige Terminal-Mount-Anfrage.", false},
        {"over 1 MiB", frame("{}", 1'048'577), "Ungültige Terminal-Mount-Anfrage.", false},
        {"cut short", frame("{\"binds\":[]}", 40), "Quillbarrow antwortet nicht auf die Mount-Anfrage.", false},
        {"silent", "", "Quillbarrow antwortet nicht auf die Mount-Anfrage.", false},
        {"not JSON", frame("{binds"), "", false},
        {"no binds", frame("{\"requireBridge\":true}"), "", false},
        {"257 binds", requestOf(257), "Zu viele Terminal-Mounts.", false},
        {"256 binds", requestOf(256), "", true},
    };
    for (const auto& item : cases) {
        // Emptied each time, so that the count below belongs to this case alone.
        runtime.requests.clear();
        auto pending = ask(connectUnix(server.path()), item.bytes);
        const Outcome outcome = settle(pending);
        ASSERT_TRUE(outcome.reply) << item.what;
        // The runtime has no failure set, so whatever reaches it succeeds.
        EXPECT_EQ(outcome.reply->success, item.reachesPrepare) << item.what;
        if (!item.error.empty())
            EXPECT_EQ(outcome.reply->error, item.error) << item.what;
        else if (!item.reachesPrepare)
            EXPECT_FALSE(outcome.reply->error.value_or("").empty()) << item.what;
        EXPECT_EQ(runtime.requests.size(), item.reachesPrepare ? 1u : 0u) << item.what;
    }
    // The descriptors are given back only when the conversations are released.
    waitUntil([&] { return server.served() == 0; });
    // At most: a thread of an earlier test may still be closing its own descriptor.
    EXPECT_LE(openDescriptors(), before);
}

TEST_F(TerminalMountServerTest, ServesEightAtATimeWhileTheRestWaitTheirTurn)
{
    // With the gate shut, the requests that are let in keep their places: of 21 connections, 8 are
    // served and 13 wait.
    runtime.open = false;
    std::vector<std::future<Outcome>> asked;
    for (std::size_t i = 0; i < 20; ++i)
        asked.push_back(ask(connectUnix(server.path()), requestOf(1)));
    // One more gives up while it waits: its turn must not cost anybody else theirs.
    UniqueFd givesUp = connectUnix(server.path());
    ASSERT_TRUE(givesUp);
    writeAll(givesUp.get(), requestOf(1));
    waitUntil([&] { return runtime.requests.size() == TerminalMountServer::maximumConnections; });
    givesUp = {};

    // Reaching the limit is not enough: for another 300 ms the event loop runs on, and a ninth
    // request let in by mistake would show up.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    waitUntil([&] { return std::chrono::steady_clock::now() > settled; });
    EXPECT_EQ(runtime.requests.size(), TerminalMountServer::maximumConnections);
    EXPECT_EQ(server.served(), TerminalMountServer::maximumConnections);
    for (auto& pending : asked)
        EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    runtime.open = true;
    for (auto& pending : asked)
        EXPECT_EQ(settle(pending), replied(true));
    waitUntil([&] { return server.served() == 0; }); // each is released after its reply
    // The connection that gave up had already sent its whole request, so it may reach the runtime
    // as well: 20 requests or 21.
    EXPECT_GE(runtime.requests.size(), asked.size());
    auto next = ask(connectUnix(server.path()), requestOf(1));
    EXPECT_EQ(settle(next), replied(true));
}

TEST_F(TerminalMountServerTest, StopEndsServingOnceAndForAll)
{
    runtime.open = false;
    auto during = ask(connectUnix(server.path()), requestOf(1));
    // The stop has to meet a request that is already with the runtime, not one still on its way.
    waitUntil([&] { return runtime.requests.size() == 1; });

    server.stop();
    server.stop(); // nothing more happens
    EXPECT_FALSE(std::filesystem::exists(server.path()));
    EXPECT_FALSE(connectUnix(server.path()));
    // The held call does not end by the stop; it needs the gate opened before served() can fall to
    // 0.
    runtime.open = true;
    EXPECT_EQ(settle(during), noReply); // its reply meets a shut socket
    waitUntil([&] { return server.served() == 0; });
}

TEST(TerminalMountServer, ReplacesAStaleFileWithAPrivateSocket)
{
    TemporaryFolder folder;
    const std::string path = folder / "terminal-mounts.sock";
    // bind fails on a path that already exists, so start has to remove this file first.
    std::ofstream(path) << "left by an earlier run";
    FakeRuntime runtime;
    TerminalMountServer server(path);
    server.start(runtime.prepare());
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // Only the owner may connect.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Fills the path to exactly 104 bytes: a folder of 20 gets the slash and 83 letters. The
    // constructor accepts it; start is what throws.
    TerminalMountServer tooLong(folder.path() + "/" + std::string(104 - folder.path().size() - 1, 'x'));
    try {
        tooLong.start(runtime.prepare());
        ADD_FAILURE() << "a path of 104 bytes was accepted";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), "Terminal-Mount-Socket-Pfad ist zu lang.");
    }
}

TEST_F(TerminalMountServerTest, AnotherUsersProcessIsClosedUnanswered)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs the superuser to connect as another user";
    // Let the other user reach the socket at all, so that the peer check is what refuses it.
    ::chmod(folder.path().c_str(), 0711);
    ::chmod(server.path().c_str(), 0666);
    const pid_t child = ::fork();
    // The child leaves only through _exit, so it runs none of the parent's destructors and does
    // not delete the folder. Its codes tell the failures apart: 3 for the change of user, 4 for
    // the connection, 5 for an answer it should not have got.
    if (child == 0) {
        // The group comes first, because after setuid the process may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        UniqueFd connection = connectUnix(server.path());
        if (!connection)
            ::_exit(4);
        writeAll(connection.get(), requestOf(1));
        char byte = 0;
        ::_exit(::recv(connection.get(), &byte, 1, 0) <= 0 ? 0 : 5); // closed (or reset) without a reply
    }
    int status = 0;
    // Waiting on the main thread would stop the server, and the child would wait for it in turn.
    auto waited = std::async(std::launch::async, [&] { return ::waitpid(child, &status, 0); });
    settle(waited);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(runtime.requests.empty());
}

// A guest connection as the machine hands it over: one end of a stream pair.
struct GuestConnection {
    UniqueFd guestSide;
    UniqueFd hostSide;
};

GuestConnection guestConnection()
{
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(GuestMountServer, ServesThirtyTwoAtATimeAndRefusesTheRest)
{
    FakeRuntime runtime;
    runtime.open = false;
    GuestMountServer server(runtime.prepare());
    std::vector<std::future<Outcome>> held;
    for (std::size_t i = 0; i < GuestMountServer::maximumConnections; ++i) {
        auto connection = guestConnection();
        // The answer comes at once, while the request itself is still unread.
        ASSERT_TRUE(server.acceptConnection(std::move(connection.hostSide)));
        held.push_back(ask(std::move(connection.guestSide), requestOf(1)));
    }
    // Unlike the terminal server, which lets the surplus wait, this one refuses the 33rd
    // connection and closes it.
    auto refused = guestConnection();
    EXPECT_FALSE(server.acceptConnection(std::move(refused.hostSide)));
    EXPECT_TRUE(endsWithoutData(refused.guestSide.get())); // closed by the server

    runtime.open = true;
    for (auto& pending : held)
        EXPECT_EQ(settle(pending), replied(true));
    // A place is free only after the release, not as soon as the reply arrives.
    waitUntil([&] { return server.served() == 0; });
    auto next = guestConnection();
    ASSERT_TRUE(server.acceptConnection(std::move(next.hostSide)));
    // The same limit of 256 binds, but with this server's own text.
    auto answered = ask(std::move(next.guestSide), requestOf(257));
    EXPECT_EQ(settle(answered), replied(false, "Zu viele Mac-Bind-Mounts."));
    waitUntil([&] { return server.served() == 0; });
}

TEST(GuestMountServer, StopRefusesNewConnectionsAndEndsOpenOnes)
{
    FakeRuntime runtime;
    GuestMountServer server(runtime.prepare(), std::chrono::seconds(20));
    auto open = guestConnection();
    ASSERT_TRUE(server.acceptConnection(std::move(open.hostSide)));
    // The connection is being served though nothing has been sent, so the stop meets an open read.
    waitUntil([&] { return server.served() == 1; });

    server.stop();
    auto late = guestConnection();
    EXPECT_FALSE(server.acceptConnection(std::move(late.hostSide)));
    auto pending = ask(std::move(open.guestSide), ""); // its read fails at once, not after 20 s
    EXPECT_EQ(settle(pending), noReply);
    waitUntil([&] { return server.served() == 0; });
    EXPECT_TRUE(runtime.requests.empty());
}

// Holds its turn until letGo is set. The queue, the list and the flag are references and must
// outlive the coroutine; `hold` gives the turn back when the coroutine ends.
QCoro::Task<> takeTurn(MacBindQueue& queue, std::vector<int>& order, int who, bool& letGo)
{
    auto hold = co_await queue.acquire();
    order.push_back(who);
    MonotonicClock clock;
    while (!letGo)
        co_await sleep(clock, std::chrono::milliseconds(1));
}

TEST(MacBindQueue, HandsTurnsOverInArrivalOrder)
{
    MacBindQueue queue;
    std::vector<int> order;
    bool letGo = false;
    auto first = takeTurn(queue, order, 1, letGo);
    // The coroutine runs at once up to its first real wait, and a free queue causes none, so the
    // entry is there when takeTurn returns.
    EXPECT_EQ(order, std::vector<int>{1});
    auto second = takeTurn(queue, order, 2, letGo);
    auto third = takeTurn(queue, order, 3, letGo);
    auto fourth = takeTurn(queue, order, 4, letGo);
    EXPECT_EQ(queue.waiting(), 3u);

    // All four share the flag: each later one finds it set, notes its number and passes the turn
    // on without sleeping.
    letGo = true;
    // The fourth entry is written while the turn is still held, so the queue must also be seen
    // free.
    waitUntil([&] { return order.size() == 4 && !queue.held(); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

    // Free again: the next caller holds it at once.
    auto fifth = takeTurn(queue, order, 5, letGo);
    EXPECT_EQ(order.back(), 5);
    waitUntil([&] { return !queue.held(); });
}

} // namespace
} // namespace qb
