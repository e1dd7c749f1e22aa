// The host end against a guest that breaks the protocol: the test writes the guest's frames by
// hand. Every fault must end the channel cleanly, and nothing else may.

#include "channel/host_channel.h"
#include "channel/multiplexer.h"
#include "channel/wire.h"
#include "tests/channel/stream_io.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <future>
#include <mutex>
#include <vector>

namespace qb::channel {
namespace {

using namespace std::chrono_literals;

// The length in the header is taken from the payload, so frames built here agree with themselves.
// Cases that need a false length or padding alter the bytes afterwards.
std::string frame(FrameType type, std::uint32_t stream, std::vector<std::byte> payload = {})
{
    const auto header = encodeHeader({type, stream, static_cast<std::uint32_t>(payload.size())});
    std::string bytes(reinterpret_cast<const char*>(header.data()), header.size());
    bytes.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    return bytes;
}

// Packs the values one after another, four bytes each with the low byte first: 0x64636261 becomes
// the bytes "abcd".
std::vector<std::byte> u32s(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::byte> bytes(values.size() * 4);
    std::size_t at = 0;
    for (const auto value : values) {
        putU32(bytes.data() + at, value);
        at += 4;
    }
    return bytes;
}

// The version is a 16-bit field, but written as a 32-bit word it also fills the two zero bytes
// after it. SetUp compares the host's own greeting with this string, so both ends send the same
// one.
std::string hello()
{
    auto payload = u32s({helloMagic, version});
    return frame(FrameType::Hello, 0, payload);
}

// Bytes 0 and 1 hold the port, 2 and 3 stay zero, and 4 to 7 hold the window. The port is written
// over the first zero word.
std::vector<std::byte> openPayload(std::uint16_t port, std::uint32_t window)
{
    auto payload = u32s({0, window});
    putU16(payload.data(), port);
    return payload;
}

// A host channel whose guest is the test.
class RawGuest : public ::testing::Test {
protected:
    // The table tests call this again for each case, which replaces both the socket pair and the
    // host.
    void SetUp() override
    {
        int port[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port), 0);
        guest_ = UniqueFd(port[1]);
        host_ = std::make_unique<HostChannel>(UniqueFd(port[0]), [this](const std::string& reason) {
            std::scoped_lock lock(mutex_);
            reason_ = reason;
        });
        // The host greets without waiting for the guest. Reading its Hello here means that the
        // next bytes a test receives begin with a later frame.
        ASSERT_EQ(test::receiveExactly(guest_.get(), headerSize + 8), hello());
    }

    // The host may end the channel while the bytes are under way: that is what some cases test.
    void send(const std::string& bytes) { (void)test::sendAll(guest_.get(), bytes); }

    // Opens a stream from the host and accepts it as the guest, with `window`.
    std::pair<UniqueFd, std::uint32_t> acceptedStream(std::uint32_t window = 1024)
    {
        // Uses the callback form of connect because this thread has to play the guest: a blocking
        // call would wait for the Accept that is sent further down.
        std::promise<Connection> result;
        host_->connect(ports::control, [&](Connection c) { result.set_value(std::move(c)); });
        const auto open = test::receiveExactly(guest_.get(), headerSize + 8);
        const auto header = decodeHeader(reinterpret_cast<const std::byte*>(open.data()));
        EXPECT_TRUE(header && header->type == FrameType::Open);
        // The host chooses the stream's number, so it is read from the Open. The 0 only lets the
        // helper run on after a failed expectation.
        const auto id = header ? header->stream : 0;
        // The window is the number of bytes the host may send before it needs credit.
        send(frame(FrameType::Accept, id, u32s({window})));
        auto connection = result.get_future().get();
        EXPECT_TRUE(connection) << connection.failure;
        return {std::move(connection.stream), id};
    }

    std::optional<std::string> endReason()
    {
        std::scoped_lock lock(mutex_);
        return reason_;
    }

    bool ends()
    {
        // Polls, since the host handles the bytes on its own time after they were written.
        return test::holdsSoon([this] { return host_->ended(); }) && endReason().has_value();
    }

    UniqueFd guest_;
    std::unique_ptr<HostChannel> host_;
    std::mutex mutex_;
    std::optional<std::string> reason_;
};

TEST_F(RawGuest, MalformedFramesEndTheChannel)
{
    std::string oversized = frame(FrameType::Data, 1);
    // Overwrites the length at offset 8 of the header, after the type, the padding and the stream.
    // No payload follows, so the host has to reject the frame by its header alone.
    putU32(reinterpret_cast<std::byte*>(oversized.data()) + 8, maxPayload + 1);
    std::string padded = hello();
    // Byte 2 lies in the padding between the type and the stream number, which must be zero.
    padded[2] = 'x';
    // Where greet is set, a valid Hello goes first so that the fault under test is not hidden by a
    // missing greeting. The other cases are faults in the greeting itself or in its absence.
    // Streams opened by the guest have even numbers, so an Open with 3 uses one of the host's.
    const struct {
        const char* what;
        std::string bytes;
        bool greet;
    } cases[] = {
        {"a frame before Hello", frame(FrameType::Close, 1), false},
        {"another version", frame(FrameType::Hello, 0, u32s({helloMagic, 99})), false},
        {"unknown type", std::string("\x2a\0\0\0\1\0\0\0\0\0\0\0", 12), true},
        {"padding", padded, false},
        {"oversized length", oversized, true},
        {"hello on a stream", frame(FrameType::Hello, 5, u32s({helloMagic, version})), false},
        {"data on stream 0", frame(FrameType::Data, 0, u32s({1})), true},
        {"unknown stream", frame(FrameType::Data, 9, u32s({1})), true},
        {"open with a host id", frame(FrameType::Open, 3, openPayload(1, 1024)), true},
        {"open with no window", frame(FrameType::Open, 2, openPayload(ports::mounts, 0)), true},
        {"dial from the guest",
         frame(FrameType::Dial, 2,
               [] {
                   // An address byte follows the port and the window, so the frame looks like a
                   // dial and its direction is the fault.
                   auto p = openPayload(1, 1024);
                   p.push_back(std::byte{'a'});
                   return p;
               }()),
         true},
        {"accept of nothing", frame(FrameType::Accept, 7, u32s({1024})), true},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.greet)
            send(hello());
        send(c.bytes);
        EXPECT_TRUE(ends()) << c.what;
        EXPECT_FALSE(host_->connect(ports::control, 1s)) << c.what;
    }
}

TEST_F(RawGuest, FlowControlFaultsEndTheChannel)
{
    // Each case acts on a stream that has just been accepted with a window of 1024. The host has
    // sent nothing on it, so the window is still full and even a credit of 1 exceeds it.
    const struct {
        const char* what;
        std::function<std::string(std::uint32_t id)> bytes;
    } cases[] = {
        {"credit beyond the window", [](std::uint32_t id) { return frame(FrameType::Credit, id, u32s({1})); }},
        {"zero credit", [](std::uint32_t id) { return frame(FrameType::Credit, id, u32s({0})); }},
        {"data beyond the window",
         [](std::uint32_t id) {
             // More than the window and the user's socket buffers together, with no credit read.
             std::string flood;
             for (int i = 0; i < 48; ++i)
                 flood += frame(FrameType::Data, id, std::vector<std::byte>(maxPayload));
             return flood;
         }},
        {"data after end",
         [](std::uint32_t id) { return frame(FrameType::End, id) + frame(FrameType::Data, id, u32s({1})); }},
        {"a second close", [](std::uint32_t id) { return frame(FrameType::Close, id) + frame(FrameType::Close, id); }},
        {"a second accept", [](std::uint32_t id) { return frame(FrameType::Accept, id, u32s({1024})); }},
    };
    for (const auto& c : cases) {
        SetUp();
        send(hello());
        // A connect before the host has handled the Hello would be refused, so the stream is
        // opened only after this.
        ASSERT_TRUE(test::holdsSoon([this] { return host_->ready(); }));
        auto [stream, id] = acceptedStream();
        send(c.bytes(id));
        EXPECT_TRUE(ends()) << c.what;
        // The end of the channel must also reach the user's own descriptor, or a reader there
        // would wait for ever.
        EXPECT_TRUE(test::seesEnd(stream.get())) << c.what;
    }
}

// The machine tells a guest that powered off from one that never came up by this.
TEST_F(RawGuest, AGuestThatHasGoneWasGreetedButIsNotReady)
{
    EXPECT_FALSE(host_->greeted());
    send(hello());
    ASSERT_TRUE(test::holdsSoon([this] { return host_->ready(); }));
    EXPECT_TRUE(host_->greeted());
    guest_.reset();
    EXPECT_TRUE(ends());
    // ready() falls with the channel while greeted() stays set. Not ready but greeted means the
    // guest came and went; neither means it has not come up.
    EXPECT_FALSE(host_->ready());
    EXPECT_TRUE(host_->greeted());
}

TEST_F(RawGuest, WellBehavedFramesKeepItGoing)
{
    send(hello());
    ASSERT_TRUE(test::holdsSoon([this] { return host_->ready(); }));
    // With a window of 4, the 8 bytes written below have to arrive as two frames: "abcd" uses up
    // the window, and "efgh" waits for the credit of 4.
    auto [stream, id] = acceptedStream(4);
    // The host may send 4 bytes, then waits for credit.
    ASSERT_TRUE(test::sendAll(stream.get(), "abcdefgh"));
    EXPECT_EQ(test::receiveExactly(guest_.get(), headerSize + 4), frame(FrameType::Data, id, [] {
                  std::vector<std::byte> p(4);
                  std::memcpy(p.data(), "abcd", 4);
                  return p;
              }()));
    send(frame(FrameType::Credit, id, u32s({4})));
    EXPECT_EQ(test::receiveExactly(guest_.get(), headerSize + 4).substr(headerSize), "efgh");
    // Gives back what "efgh" used, which fills the window to 4 again and no further.
    send(frame(FrameType::Credit, id, u32s({4})));
    // The guest's data reaches the user, and the user's credit comes back.
    send(frame(FrameType::Data, id, u32s({0x64636261})));
    EXPECT_EQ(test::receiveExactly(stream.get(), 4), "abcd");
    EXPECT_EQ(test::receiveExactly(guest_.get(), headerSize + 4), frame(FrameType::Credit, id, u32s({4})));
    // Half-close from the guest, then from the user, ends the stream.
    send(frame(FrameType::End, id));
    EXPECT_TRUE(test::seesEnd(stream.get()));
    (void)::shutdown(stream.get(), SHUT_WR);
    // The user's half-close becomes an End. Both directions are then finished, so the host's Close
    // follows at once.
    EXPECT_EQ(test::receiveExactly(guest_.get(), 2 * headerSize),
              frame(FrameType::End, id) + frame(FrameType::Close, id));
    // Answers the host's Close. One from each side is the normal finish, not the second close that
    // counts as a fault.
    send(frame(FrameType::Close, id));
    EXPECT_FALSE(host_->ended());
}

TEST_F(RawGuest, TooManyGuestStreamsAreRefusedNotFatal)
{
    // Two descriptors a stream: the limit's streams fit the usual soft limit of 1024 descriptors.
    send(hello());
    host_->listen(ports::mounts, [](UniqueFd) {});
    std::string opens;
    const std::uint32_t limit = Limits{}.peerStreams;
    // Guest streams take even numbers from 2, and the loop opens one more than allowed: a limit of
    // 3 would give 2, 4, 6 and 8, with 8 the one to refuse.
    for (std::uint32_t id = 2; id <= 2 * (limit + 1); id += 2)
        opens += frame(FrameType::Open, id, openPayload(ports::mounts, 1024));
    send(opens);
    // An accept (12 + 4 bytes) for each the limit allows, then one refusal.
    const auto answers = test::receiveExactly(guest_.get(), limit * (headerSize + 4) + headerSize + 8);
    // Skips the accepts, which all have the same size, to reach the header of the last answer.
    const auto last = decodeHeader(reinterpret_cast<const std::byte*>(answers.data()) + limit * (headerSize + 4));
    // If the header cannot be decoded, a default one takes its place and the checks below fail
    // without reading an empty optional.
    const auto refusal = last.value_or(FrameHeader{});
    EXPECT_EQ(refusal.type, FrameType::Refuse);
    EXPECT_EQ(refusal.stream, 2 * (limit + 1));
    EXPECT_FALSE(host_->ended());
}

} // namespace
} // namespace qb::channel
