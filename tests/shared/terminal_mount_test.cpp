/*
 * Checks the messages that ask for terminal mounts and the framing that carries them over a unix
 * socket. A frame is a four-byte length followed by a JSON body; write and read convert whole
 * records, while writeFrame and readFrame move the bare body. The tests hold both ends of a
 * connected pair, so they can inspect the bytes sent, feed in hand-made frames, or let one end
 * fall silent, close or be interrupted by signals. Failures are compared by their exact text.
 */
#include "shared/terminal_mount.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/failure.h"
#include "tests/support/failure_text.h"

extern char** environ;

namespace qb {
namespace {

using test::failureOf;

using namespace std::chrono_literals;

// The same text covers a peer that stays silent until the timeout and one that ends the stream in
// the middle of a frame.
constexpr const char* noAnswer = "Quillbarrow antwortet nicht auf die Mount-Anfrage.";
constexpr const char* invalidFrame = "Ungültige Terminal-Mount-Anfrage.";

// Both ends of a connected unix stream socket, closed at the end of the test.
struct SocketPair {
    int local = -1;
    int peer = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::system_error(errno, std::generic_category(), "socketpair");
        local = fds[0];
        peer = fds[1];
    }
    ~SocketPair()
    {
        closePeer();
        ::close(local);
    }
    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        // Resetting to -1 lets a test close the peer early: the destructor calls this again and
        // must not close a number that may by then belong to another descriptor.
        peer = -1;
    }
    // Expects the socket to take everything in one call, so it suits short messages that fit its
    // buffer. A failed ASSERT leaves only this function, and the test itself goes on.
    void send(std::string_view bytes) const
    {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // What has arrived at the peer and is waiting there.
    std::string pending() const
    {
        std::string bytes(1 << 16, '\0');
        // Does not wait: with nothing there, or after an error, the result is an empty string.
        // What is returned has been consumed.
        const ssize_t n = ::recv(peer, bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
};

// The length prefix with the highest byte first: 10 becomes 00 00 00 0A.
std::string header(std::uint32_t length)
{
    return {static_cast<char>(length >> 24U), static_cast<char>((length >> 16U) & 0xFFU),
            static_cast<char>((length >> 8U) & 0xFFU), static_cast<char>(length & 0xFFU)};
}

TEST(TerminalMount, RecordsTravelInOneFrameEach)
{
    const TerminalMountRequest request{
        .binds = {{.source = "/home/anna/a b", .readOnly = true}, {.source = "/srv/ä", .readOnly = false}}};
    const TerminalMountReply reply{.success = false, .error = "Freigabe abgelehnt."};
    SocketPair pair;
    TerminalMountIO::write(request, pair.local);
    TerminalMountIO::write(reply, pair.local);
    const std::string wire = pair.pending();

    // The companion's request carries no "requireBridge"; the length prefix is big-endian.
    const std::string body = json::write(request.toJson());
    EXPECT_EQ(wire.substr(0, 4 + body.size()), header(static_cast<std::uint32_t>(body.size())) + body);
    EXPECT_THAT(body, testing::Not(testing::HasSubstr("requireBridge")));

    // pending took the bytes out of the first pair, so they are sent again through a new one. Both
    // frames arrive back to back, and reading the request must stop exactly at its end or the
    // reply could not be read.
    SocketPair back;
    back.send(wire);
    EXPECT_EQ(TerminalMountIO::read<TerminalMountRequest>(back.local), request);
    EXPECT_EQ(TerminalMountIO::read<TerminalMountReply>(back.local), reply);
}

TEST(TerminalMount, DecodesWhatPeersMaySend)
{
    struct Case {
        const char* body;
        std::optional<TerminalMountRequest> request;
    };
    // No expected request means that decoding must throw. "binds" is required, as are both fields
    // of each bind, while "requireBridge" may be absent or null and is then false. A second JSON
    // value inside the same frame is refused, although the length covers it.
    const Case cases[] = {
        {R"({"binds":[]})", TerminalMountRequest{}},
        {R"({"requireBridge":null,"binds":[],"other":1})", TerminalMountRequest{}},
        {R"({"binds":[{"readOnly":false,"source":"/x"}],"requireBridge":true})",
         TerminalMountRequest{.binds = {{.source = "/x"}}, .requireBridge = true}},
        {R"({})", std::nullopt},
        {R"({"binds":[{"source":"/x"}]})", std::nullopt},
        {R"({"binds":[{"source":"/x","readOnly":"yes"}]})", std::nullopt},
        {R"({"binds":[],"requireBridge":1})", std::nullopt},
        {R"({"binds":[]} {})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        SocketPair pair;
        pair.send(header(static_cast<std::uint32_t>(std::strlen(body))) + body);
        if (expected)
            EXPECT_EQ(TerminalMountIO::read<TerminalMountRequest>(pair.local), *expected) << body;
        else
            EXPECT_THROW(TerminalMountIO::read<TerminalMountRequest>(pair.local), json::Error) << body;
    }

    const std::pair<const char*, TerminalMountReply> replies[] = {
        {R"({"success":true})", {.success = true}},
        {R"({"success":false})", {.success = false}},
        {R"({"error":"nein","success":false})", {.success = false, .error = "nein"}},
    };
    for (const auto& [body, expected] : replies) {
        SocketPair pair;
        pair.send(header(static_cast<std::uint32_t>(std::strlen(body))) + body);
        EXPECT_EQ(TerminalMountIO::read<TerminalMountReply>(pair.local), expected) << body;
    }
}

TEST(TerminalMount, BodyOfExactlyTheLimitTravelsAndOneByteMoreIsRefused)
{
    const std::string largest(TerminalMountIO::maximumMessageSize, 'x');
    SocketPair pair;
    std::string received;
    // The largest body can exceed what the socket buffers, and the writer would then block until
    // someone reads, hence the second thread. An exception leaving a thread ends the process, so
    // failureOf turns it into text there.
    std::thread reader(
        [&] { EXPECT_EQ(failureOf([&] { received = TerminalMountIO::readFrame(pair.peer); }), "(no failure)"); });
    TerminalMountIO::writeFrame(largest, pair.local);
    reader.join();
    EXPECT_EQ(received, largest);

    EXPECT_EQ(failureOf([&] { TerminalMountIO::writeFrame(largest + "x", pair.local); }),
              "Terminal-Mount-Anfrage ist zu gross.");
    EXPECT_EQ(pair.pending(), ""); // refused before anything was sent
}

TEST(TerminalMount, BadOrCutFramesFailWithoutReadingFurther)
{
    struct Case {
        std::string wire;
        const char* failure;
        std::string left; // what the reader must not have consumed
    };
    // A length of zero or above the limit is refused after the four header bytes, leaving the body
    // unread. The last two frames are cut: two bytes of header, and 8 bytes of body where 10 were
    // announced. The two zero bytes need an explicit count, since a plain literal would end at the
    // first.
    const Case cases[] = {
        {header(0) + "{}", invalidFrame, "{}"},
        {header(TerminalMountIO::maximumMessageSize + 1) + "{}", invalidFrame, "{}"},
        {header(0xFFFFFFFFU) + "{}", invalidFrame, "{}"},
        {std::string("\0\0", 2), noAnswer, ""},
        {header(10) + R"({"binds")", noAnswer, ""},
    };
    for (const auto& [wire, failure, left] : cases) {
        SocketPair pair;
        // The peer then shuts its sending side, so a cut frame meets the end of the stream.
        // Without that the reader would wait for the missing bytes, as no timeout is set on this
        // pair.
        pair.send(wire);
        ::shutdown(pair.peer, SHUT_WR);
        EXPECT_EQ(failureOf([&] { TerminalMountIO::read<TerminalMountRequest>(pair.local); }), failure);
        std::string rest(16, '\0');
        const ssize_t n = ::recv(pair.local, rest.data(), rest.size(), MSG_DONTWAIT);
        EXPECT_EQ(rest.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), left);
    }
}

TEST(TerminalMount, AddressCountsBytesNotCharacters)
{
    // The longest path accepted is 103 bytes, and 104 are refused. The 52 umlauts take two bytes
    // each in UTF-8, which also makes 104, so a count of characters would wrongly let them pass.
    const std::string longest(103, 'a');
    const auto address = TerminalMountIO::address(longest);
    EXPECT_EQ(address.address.sun_family, AF_UNIX);
    EXPECT_EQ(std::string(address.address.sun_path), longest);

    std::string umlauts;
    for (int i = 0; i < 52; ++i)
        umlauts += "ä";
    for (const auto& path : {std::string(104, 'a'), umlauts})
        EXPECT_EQ(failureOf([&] { TerminalMountIO::address(path); }), "Terminal-Mount-Socket-Pfad ist zu lang.");
}

TEST(TerminalMount, ConfiguredSocketsTimeOutCloseOnExecAndNeverRaiseSigpipe)
{
    SocketPair pair;
    // The read below ends only because of this timeout, since the peer is open and sends nothing.
    TerminalMountIO::configure(pair.local, 1s);
    EXPECT_EQ(failureOf([&] { TerminalMountIO::readFrame(pair.local); }), noAnswer); // the peer stays silent

    // A child started with exec does not inherit the descriptor.
    const std::string probe = "test ! -e /proc/self/fd/" + std::to_string(pair.local);
    const char* argv[] = {"/bin/sh", "-c", probe.c_str(), nullptr};
    pid_t child = 0;
    // No file actions are passed, so nothing but the close-on-exec flag can close the descriptor
    // in the child. The shell exits with 0 when that number is not open there.
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Writing to a closed peer is an error, not the end of this process.
    pair.closePeer();
    EXPECT_EQ(failureOf([&] { TerminalMountIO::writeFrame("{}", pair.local); }),
              "Verbindung zur Quillbarrow-App unterbrochen.");
}

// Counts the signals actually handled, in whichever thread they arrive. It is atomic because the
// handler and the interrupting loop use it at the same time.
std::atomic<int> interruptions{0};
void countInterruption(int)
{
    interruptions.fetch_add(1);
}

// Interrupts `thread` by signals until it has seen a few, as long as `busy` holds.
void interruptWhile(pthread_t thread, const std::atomic<bool>& busy)
{
    // Counting from the present value gives each call five interruptions of its own. Signals sent
    // in quick succession can merge into one, so the loop counts those handled and not those sent.
    const int before = interruptions.load();
    while (busy.load() && interruptions.load() < before + 5) {
        ::pthread_kill(thread, SIGUSR1);
        std::this_thread::yield();
    }
}

TEST(TerminalMount, SignalsNeverEndATransfer)
{
    struct sigaction action{};
    action.sa_handler = countInterruption; // no SA_RESTART: blocked calls return EINTR
    struct sigaction previous{};
    ::sigaction(SIGUSR1, &action, &previous);

    const std::string body(TerminalMountIO::maximumMessageSize, 'y');
    SocketPair pair;
    std::atomic<bool> busy{true};
    std::string received;
    std::thread reader([&] {
        EXPECT_EQ(failureOf([&] { received = TerminalMountIO::readFrame(pair.peer); }), "(no failure)");
        // Ends the interrupting loops if the transfer finishes before five signals were handled;
        // without it they could wait for a count that no longer rises.
        busy = false;
    });
    std::thread writer(
        [&] { EXPECT_EQ(failureOf([&] { TerminalMountIO::writeFrame(body, pair.local); }), "(no failure)"); });
    interruptWhile(reader.native_handle(), busy);
    interruptWhile(writer.native_handle(), busy);
    // The threads are joined only after the last signal was sent, because their handles must stay
    // valid until then. The old handler returns after both joins, since the default action of
    // SIGUSR1 ends the process.
    writer.join();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(received, body);
}

} // namespace
} // namespace qb
