/*
 * Checks the HTTP client in three steps: the bytes encodeRequest produces, the way parseResponse
 * turns a raw answer into a body or an error, and whole exchanges with ScriptedPeer servers over
 * unix sockets. Calls go through outcomeOf, which turns a thrown failure into a plain Outcome, so
 * that tables of cases can compare body, error text and status. The parsing tests need no socket.
 * The exchange tests await the request coroutine, except the signal test, which calls the blocking
 * exchange on a thread of its own to have a target for its signals.
 */
#include "app/host/socket_http.h"

#include "shared/failure.h"
#include "tests/app/host/scripted_peer.h"
#include "tests/support/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::ScriptedPeer;

// What a call ended with: the body, or the text of its error.
struct Outcome {
    std::string body{};
    std::string error{};
    std::int64_t refusedStatus = -1; // the status of a SocketHTTPFailure
};

// The handler for SocketHTTPFailure keeps the status; an AppFailure leaves refusedStatus at -1, so
// a test can tell a refused answer from a broken one. Exceptions of other types pass through.
template <typename Call>
Outcome outcomeOf(Call call)
{
    try {
        return {.body = call()};
    } catch (const SocketHTTPFailure& failure) {
        return {.error = failure.message(), .refusedStatus = failure.status()};
    } catch (const AppFailure& failure) {
        return {.error = failure.message()};
    }
}

// With an empty `allowed`, only the statuses that parseResponse accepts by itself pass: a 304 is
// refused unless the set lists it.
Outcome parsed(std::string_view raw, std::set<std::int64_t> allowed = {})
{
    return outcomeOf([&] { return SocketHTTP::parseResponse(raw, allowed); });
}

TEST(SocketHTTPRequest, HeadAlwaysCarriesTheFourHeaders)
{
    EXPECT_EQ(SocketHTTP::encodeRequest({.method = "GET", .path = "/containers/json?all=1"}),
              "GET /containers/json?all=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    // Content-Length counts the bytes of the body: {"shares": [1]} has 15. A request without a
    // body still announces 0, as above.
    EXPECT_EQ(SocketHTTP::encodeRequest({.method = "POST", .path = "/shares", .body = R"({"shares": [1]})"}),
              "POST /shares HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
              "Content-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"shares\": [1]}");
}

TEST(SocketHTTPResponse, Framing)
{
    struct Case {
        std::string raw;
        std::string body;
        std::string error;
    };
    // Expected when the data ends inside a chunk: a chunk of size 9 needs 11 bytes with its line
    // end, but only 9 follow in the row that announces it.
    const std::string incomplete = "Unvollständige HTTP-Antwort.";
    // Expected for a body that is too short as well as too long (4 or 6 bytes for an announced 5),
    // and for a length that is no number.
    const std::string badLength = "Unvollständige HTTP-Antwort (Content-Length).";
    // Expected when a size line is missing or does not read as a signed 64-bit number: empty, with
    // a leading space, with trailing letters, or out of range.
    const std::string badChunk = "Ungültiger HTTP-Chunk.";
    // Header names are matched without regard to case, and the first of two Content-Length headers
    // decides. Chunked framing wins over Content-Length, but only with exactly one space before
    // "chunked": with none or two the chunk lines count as plain body. Sizes are signed
    // hexadecimal, so "A" and "a" both mean 10, "+2" is taken, "-0" ends the body, and "-1" parses
    // but is refused as incomplete. The zero chunk ends the body even without the blank line after
    // it.
    const Case cases[] = {
        {"HTTP/1.1 204 No Content\r\n\r\n", "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", ""},
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH: \t 5 \r\n\r\nhello", "hello", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", "hello", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhell", "", badLength},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello!", "", badLength},
        {"HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\nhello", "", badLength},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "hello", ""},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nno length", "no length", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5;ext=1\r\nefghi\r\n0\r\n\r\n", "abcdefghi",
         ""},
        {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\nA\r\n0123456789\r\na\r\n0123456789\r\n0\r\n",
         "01234567890123456789", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", "1\r\nx\r\n0\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:  chunked\r\nContent-Length: 3\r\n\r\n1\r\nx", "", badLength},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n0\r\n\r\n", "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", "", badChunk},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabcd\r\n0\r\n", "", incomplete},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 4\r\nabcd\r\n0\r\n", "", badChunk},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4x\r\nabcd\r\n0\r\n", "", badChunk},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;ext\r\n", "", badChunk},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\nabcd\r\n0\r\n", "", incomplete},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+2\r\nab\r\n-0\r\n", "ab", ""},
        // Sizes at and beyond the 64-bit limit: the first must not overflow "size plus 2".
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nabcd\r\n0\r\n", "", incomplete},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabcd\r\n0\r\n", "", badChunk},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-8000000000000000\r\n", "", incomplete},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", "", incomplete},
        {"", "", "Ungültige HTTP-Antwort."},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", "", "Ungültige HTTP-Antwort."},
    };
    for (const auto& c : cases) {
        const auto outcome = parsed(c.raw);
        EXPECT_EQ(outcome.body, c.body) << c.raw;
        EXPECT_EQ(outcome.error, c.error) << c.raw;
    }
}

TEST(SocketHTTPResponse, RefusedStatusesCarryTheEnginesMessage)
{
    struct Case {
        std::string raw;
        std::set<std::int64_t> allowed;
        // -1 stands for an accepted answer, whose expected message is then empty.
        std::int64_t status;
        std::string message;
    };
    // Only a string under "message" in a JSON object replaces the body as error text; a number
    // there, an array or plain text is passed on unchanged, and each of the two invalid UTF-8
    // bytes becomes U+FFFD (EF BF BD). A status that is missing, unreadable or too large counts as
    // 0, which is refused unless `allowed` holds 0. A plus sign or a second space before the
    // number does no harm.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n{\"message\": \"No such container: web\"}", {}, 404, "No such container: web"},
        {"HTTP/1.1 500 Oops\r\n\r\nplain failure\n", {}, 500, "plain failure\n"},
        {"HTTP/1.1 409 Conflict\r\n\r\n{\"message\": 7}", {}, 409, "{\"message\": 7}"},
        {"HTTP/1.1 400 Bad\r\n\r\n[\"message\"]", {}, 400, "[\"message\"]"},
        {"HTTP/1.1 503 X\r\nContent-Length: 0\r\n\r\n", {}, 503, ""},
        {"HTTP/1.1 502 X\r\n\r\n\xff\xfe", {}, 502, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", {}, 304, ""},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", {304}, -1, ""},
        {"HTTP/1.1 +201 Created\r\n\r\n", {}, -1, ""},
        {"HTTP/1.1  299\r\n\r\n", {}, -1, ""},
        {"HTTP/1.1\r\n\r\nbody", {}, 0, "body"},
        {"HTTP/1.1 abc\r\n\r\n", {}, 0, ""},
        {"HTTP/1.1 99999999999999999999\r\n\r\n", {}, 0, ""},
        {"garbage\r\n\r\n", {0}, -1, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = parsed(c.raw, c.allowed);
        EXPECT_EQ(outcome.refusedStatus, c.status) << c.raw;
        EXPECT_EQ(outcome.error, c.message) << c.raw;
    }
    const SocketHTTPFailure refused(404, "No such image");
    EXPECT_EQ(refused.errorDescription(), "HTTP 404: No such image");
    EXPECT_EQ(describe(refused), refused.errorDescription());
}

TEST(SocketHTTPResponse, FramingFailuresComeBeforeTheStatus)
{
    // Only 5 of the 9 announced bytes are there, so the length error is reported although the
    // status 500 would be refused on its own.
    EXPECT_EQ(parsed("HTTP/1.1 500 X\r\nContent-Length: 9\r\n\r\nshort").error,
              "Unvollständige HTTP-Antwort (Content-Length).");
}

// Over real sockets, through the coroutine that the app awaits.
Outcome requested(SocketHTTP::Request request)
{
    // A failure thrown inside the coroutine comes out of await, so outcomeOf sees it just as it
    // does for a direct call.
    return outcomeOf([&] { return test::await(SocketHTTP::request(std::move(request))); });
}

TEST(SocketHTTPExchange, SendsTheRequestAndReturnsTheBody)
{
    // Head and chunks go out in separate writes, so the client has to join what may arrive in
    // several reads.
    ScriptedPeer peer([](int connection, const std::string&) {
        ScriptedPeer::send(connection, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        ScriptedPeer::send(connection, "5\r\nhello\r\n0\r\n\r\n");
    });
    const auto outcome =
        requested({.timeout = 5s, .socket = peer.path(), .method = "POST", .path = "/x", .body = "{\"a\":1}"});
    EXPECT_EQ(outcome.body, "hello");
    EXPECT_EQ(outcome.error, "");
    ASSERT_EQ(peer.requests().size(), 1U);
    // Time-out and socket path are left out here because they do not appear in the bytes sent.
    EXPECT_EQ(peer.requests()[0], SocketHTTP::encodeRequest({.method = "POST", .path = "/x", .body = "{\"a\":1}"}));
}

TEST(SocketHTTPExchange, BadPeersGetTheirErrorsAndKeepNoDescriptor)
{
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // The limit covers head and body together: this body fills it exactly, and the "y" that
    // overLimit adds goes one byte past it.
    const std::string bigBody(SocketHTTP::maximumResponseSize - head.size(), 'x');
    // Returns without writing, after which the peer closes; the client then parses an empty
    // answer.
    ScriptedPeer closes([](int, const std::string&) {});
    // Waits without limit, so the client's own time-out of 1 s has to end the exchange.
    ScriptedPeer silent([](int connection, const std::string&) { ScriptedPeer::waitForClose(connection); });
    ScriptedPeer exactlyAtLimit(
        [&](int connection, const std::string&) { ScriptedPeer::send(connection, head + bigBody); });
    // Keeps the connection open, so that only a client that stops at the limit ends the exchange.
    // Once all is sent the client is a socket buffer away from the end; a client that read on
    // would wait forever, so the peer gives up after a while, and the case fails instead of hanging.
    std::atomic<bool> refusedBeforeTheEnd = false;
    ScriptedPeer overLimit([&](int connection, const std::string&) {
        ScriptedPeer::send(connection, head + bigBody + "y");
        refusedBeforeTheEnd = ScriptedPeer::waitForClose(connection, 30s);
    });
    test::TemporaryFolder folder;

    struct Case {
        std::string socket;
        // Empty for the one case that must succeed, which then has to return a body as long as
        // bigBody.
        std::string error;
        // None but for the silent peer: a large answer under a sanitizer on a busy machine may
        // pause for longer than any limit that keeps the test quick.
        std::chrono::seconds timeout = 0s;
    };
    const Case cases[] = {
        {closes.path(), "Ungültige HTTP-Antwort."},
        {silent.path(), "Runtime-Antwort abgebrochen oder Zeitlimit überschritten.", 1s},
        {overLimit.path(), "Antwort überschreitet 64 MiB; bitte CLI verwenden."},
        {exactlyAtLimit.path(), ""},
        {folder / "missing.sock", "Runtime nicht erreichbar: No such file or directory"},
        {folder.path() + "/" + std::string(120, 'a'), "Socket-Pfad ist zu lang."},
    };
    // Counted after the peers are built, since their listening sockets stay open throughout. A
    // descriptor leaked by any case keeps the later count above this one.
    const auto before = test::openDescriptors();
    for (const auto& c : cases) {
        const auto outcome = requested({.timeout = c.timeout, .socket = c.socket, .method = "GET", .path = "/_ping"});
        EXPECT_EQ(outcome.error, c.error) << c.socket;
        // Comparing sizes keeps a mismatch from printing some 64 MiB of text.
        EXPECT_EQ(outcome.body.size(), c.error.empty() ? bigBody.size() : 0U);
    }
    // A peer may still be closing its end of the last connection.
    EXPECT_TRUE(test::waitUntil([&] { return test::openDescriptors() == before; }));
    // The peer closes its connection only after the script has stored this flag, so once the wait
    // above has succeeded the value is final.
    EXPECT_TRUE(refusedBeforeTheEnd);
}

// A stream that goes on for as long as it likes (think of a followed log) must not hold up
// other requests, and a time-out of 0 waits without limit.
TEST(SocketHTTPExchange, AnEndlessAnswerHoldsUpNoOtherRequest)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    ScriptedPeer endless([&](int connection, const std::string&) {
        ScriptedPeer::send(connection, "HTTP/1.1 200 OK\r\n\r\nfirst line\n");
        // The predicate also covers a release that comes before this session starts to wait.
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        ScriptedPeer::send(connection, "last line\n");
    });
    ScriptedPeer quick(
        [](int connection, const std::string&) { ScriptedPeer::send(connection, "HTTP/1.1 200 OK\r\n\r\nok"); });

    // Sized once and not changed afterwards: the coroutines keep references to its elements and to
    // streamsDone.
    std::vector<Outcome> streams(8);
    int streamsDone = 0;
    std::vector<QCoro::Task<>> running;
    for (auto& stream : streams) {
        // The lambda captures nothing, because captures would die with the temporary lambda while
        // the coroutine is still suspended. Parameters live in the coroutine's frame, so the path
        // is passed by value.
        running.push_back([](std::string socket, Outcome& into, int& done) -> QCoro::Task<> {
            into.body =
                co_await SocketHTTP::request({.timeout = 0s, .socket = socket, .method = "GET", .path = "/logs"});
            ++done;
        }(endless.path(), stream, streamsDone));
    }
    // All eight streams must have reached the peer before the quick requests start, or these would
    // prove nothing.
    test::waitUntil([&] { return endless.requests().size() == streams.size(); });
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(requested({.timeout = 5s, .socket = quick.path(), .method = "GET", .path = "/"}).body, "ok");
    // Shows that the streams were still open while the quick answers came in.
    EXPECT_EQ(streamsDone, 0);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Each coroutine stores its body before it counts itself, so at 8 every body is there.
    test::waitUntil([&] { return streamsDone == 8; });
    for (const auto& stream : streams)
        EXPECT_EQ(stream.body, "first line\nlast line\n");
}

// At namespace scope because a signal handler is a plain function pointer and cannot capture;
// atomic because the handler runs on the client's thread while the test's thread reads it.
std::atomic<int> signalsSeen = 0;

// Signals that interrupt a waiting read (a child's end reported to the process, say) neither end
// the answer early nor fail it.
TEST(SocketHTTPExchange, InterruptedReadsAreRetried)
{
    struct sigaction action{};
    action.sa_handler = [](int) { ++signalsSeen; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: every blocking call that the signal hits returns EINTR
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> firstHalfSent = false;
    std::atomic<bool> interruptedEnough = false;
    // Sends 5 of the 10 announced bytes and holds back the rest, so the client still has to read
    // while the signals hit it.
    ScriptedPeer slow([&](int connection, const std::string&) {
        ScriptedPeer::send(connection, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
        firstHalfSent = true;
        while (!interruptedEnough)
            std::this_thread::yield();
        ScriptedPeer::send(connection, "world");
    });

    Outcome outcome;
    std::atomic<bool> finished = false;
    std::thread client([&] {
        outcome = outcomeOf([&] {
            // The blocking call is used directly so that the read happens on this very thread, the
            // one pthread_kill aims at.
            return SocketHTTP::exchange({.timeout = 30s, .socket = slow.path(), .method = "GET", .path = "/"});
        });
        finished = true;
    });
    while (!firstHalfSent)
        std::this_thread::yield();
    const int before = signalsSeen;
    // Counts signals handled, not sent, since pending signals of the same kind merge into one.
    // `finished` ends the loop if the exchange returns early, which would otherwise never reach
    // 200.
    while (signalsSeen - before < 200 && !finished) {
        ::pthread_kill(client.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    // Has to come before the join: until then the peer withholds "world" and the client cannot
    // finish.
    interruptedEnough = true;
    client.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.body, "helloworld");
}

} // namespace
} // namespace qb
