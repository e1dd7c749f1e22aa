/*
 * Carries many byte streams over one port as frames, with a credit window for each stream and
 * direction. Incoming bytes go from readPort through parseFrames and handleFrame to a handler for
 * the frame type; data reaches the local socket at once or waits in the stream's inbound queue.
 * The other way, readLocal fills one Data frame, flush writes it together with waiting control
 * frames, and written starts the next read. A stream stays in the table until both sides have sent
 * Close, or until it is refused or reset. Nothing is locked, so calls must come from one thread.
 */
#include "channel/multiplexer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qb::channel {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t inCapacity = std::size_t{4} * (headerSize + maxPayload);
// Control frames are small; when the peer stops taking them, stop reading what makes more.
constexpr std::size_t controlHighWater = std::size_t{1} << 20;
// The wide gap to the high mark keeps reading from being switched off and on again with every few
// frames.
constexpr std::size_t controlLowWater = std::size_t{64} << 10;
// flush adds a Data frame while the batch is below this, so one port write may exceed it by up to
// one frame. Control frames are not held back by it.
constexpr std::size_t batchBytes = std::size_t{1} << 20;
constexpr auto reconnectPause = std::chrono::milliseconds(100);

// The host opens streams with odd ids and the guest with even ones, so both can pick ids without
// asking. Id 7 is the host's own: 7 % 2 == 1 is true and so is the role test. For the guest the
// role test is false, and 7 belongs to the peer.
bool ownId(Role role, std::uint32_t id)
{
    return (id % 2 == 1) == (role == Role::Host);
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

std::string describeRefusal(RefuseReason reason, int error)
{
    switch (reason) {
    case RefuseReason::NoService:
        return "Nothing listens on that port.";
    case RefuseReason::TooMany:
        return "Too many streams are open.";
    case RefuseReason::Unreachable:
        return error > 0 ? "Connection failed: " + std::system_category().message(error) : "Connection failed.";
    }
    return "The stream was refused.";
}

// The table, the data queue and handlers in flight share ownership, so a stream can outlive its
// place in the table. Late handlers check gone and localClosed before they go on.
struct Multiplexer::Stream {
    // A stream of this side goes from Opening to Open when the peer accepts it; one of the peer's
    // goes from Answering to Open when the local handler replies with a socket.
    enum class State { Opening, Answering, Open };

    Stream(asio::io_context& io, std::uint32_t streamId, bool fromPeer) : id(streamId), peer(fromPeer), local(io) {}

    std::uint32_t id;
    bool peer; // opened by the peer
    State state = State::Opening;
    asio::generic::stream_protocol::socket local;
    bool localClosed = false;
    Opened opened; // own opens, until answered

    // Local to peer.
    std::uint32_t sendWindow = 0;     // the peer's window
    // Stays between 0 and sendWindow. At 0 the local socket is not read, so a fast writer is held
    // back by its own socket buffer.
    std::uint32_t sendCredit = 0;     // what may still be sent
    // Held in turn by a local read (reading) and by the queue or the port write (dataQueued); the
    // two flags are never set together.
    std::unique_ptr<std::byte[]> out; // header and payload of the one Data frame in turn
    std::uint32_t outLength = 0;
    bool reading = false;
    bool dataQueued = false;
    bool endSent = false;

    // Peer to local.
    std::uint32_t recvWindow = 0;
    // While data flows, recvFree + inboundBytes + owed equals recvWindow.
    std::uint32_t recvFree = 0; // what the peer may still send
    std::uint32_t owed = 0;     // passed on, not yet credited
    std::deque<std::vector<std::byte>> inbound;
    std::size_t inboundHead = 0; // bytes of inbound.front() already written
    std::size_t inboundBytes = 0;
    bool writing = false;
    bool endReceived = false;
    bool localShut = false;

    bool closeSent = false;
    bool closeReceived = false;
    bool gone = false; // no longer in the table
};

std::shared_ptr<Multiplexer> Multiplexer::create(asio::io_context& io, UniqueFd port, Role role, OpenHandler onOpen,
                                                 Ended onEnd, Limits limits)
{
    // A shared pointer must own the object before start(), because the handlers keep it alive
    // through shared_from_this().
    return std::shared_ptr<Multiplexer>(
        new Multiplexer(io, std::move(port), role, std::move(onOpen), std::move(onEnd), limits));
}

Multiplexer::Multiplexer(asio::io_context& io, UniqueFd port, Role role, OpenHandler onOpen, Ended onEnd, Limits limits)
    : io_(io)
    , port_(io, port.release())
    , retry_(io)
    , role_(role)
    , onOpen_(std::move(onOpen))
    , onEnd_(std::move(onEnd))
    , limits_(limits)
    , nextId_(role == Role::Host ? 1 : 2)
    , in_(inCapacity)
{
    port_.non_blocking(true);
}

Multiplexer::~Multiplexer() = default;

void Multiplexer::start()
{
    if (started_)
        return;
    started_ = true;
    sayHello(0);
    readPort();
}

// Flags of 0 ask a peer that is already running for a Hello in return; helloAnswers marks that
// return. Hello travels on stream 0, an id that allocateId never hands out.
void Multiplexer::sayHello(std::uint16_t flags)
{
    std::byte hello[8]{};
    putU32(hello, helloMagic);
    putU16(hello + 4, version);
    putU16(hello + 6, flags);
    queueControl(FrameType::Hello, 0, hello, sizeof hello);
    flush();
}

// Reading and checking the peer's frames.

void Multiplexer::readPort()
{
    // One read at a time: the code below may move the buffer's content, which would pull it from
    // under a read in flight.
    if (reading_ || ended_ || readPaused_)
        return;
    if (inStart_ == inEnd_) {
        inStart_ = inEnd_ = 0;
    } else if (in_.size() - inEnd_ < headerSize + maxPayload) {
        // What is left is the start of an incomplete frame. Moving it to the front makes room for
        // the rest; while a largest frame still fits behind it, the copy is saved.
        std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
    }
    reading_ = true;
    port_.async_read_some(
        asio::buffer(in_.data() + inEnd_, in_.size() - inEnd_),
        [self = shared_from_this()](const error_code& error, std::size_t bytes) { self->portRead(error, bytes); });
}

void Multiplexer::portRead(const error_code& error, std::size_t bytes)
{
    reading_ = false;
    if (ended_)
        return;
    if (error == asio::error::eof && role_ == Role::Guest) {
        // The host side of the port is not connected (yet, or any more). What was open belongs to
        // a host that is gone; wait for the next one, which says Hello.
        resetStreams("The host went away.");
        setPeerReady(false); // a new host says Hello and is answered with one
        // The first part of a frame from the lost host must not be joined to the next host's
        // bytes.
        inStart_ = inEnd_ = 0;
        retry_.expires_after(reconnectPause);
        retry_.async_wait([self = shared_from_this()](const error_code& waited) {
            // An error here means that stop() cancelled the timer.
            if (!waited)
                self->readPort();
        });
        return;
    }
    if (error) {
        stop(error == asio::error::eof ? "The guest closed the channel." : "The channel failed: " + error.message());
        return;
    }
    inEnd_ += bytes;
    parseFrames();
    if (ended_)
        return;
    // control_ holds what waits behind the write in progress. Reading on would produce more
    // answers and credits than the peer takes, so it rests until written() finds the queue below
    // the low mark.
    if (control_.size() > controlHighWater)
        readPaused_ = true;
    else
        readPort();
}

void Multiplexer::parseFrames()
{
    while (!ended_ && inEnd_ - inStart_ >= headerSize) {
        const auto header = decodeHeader(in_.data() + inStart_);
        if (!header) {
            violation("a malformed frame header");
            return;
        }
        if (inEnd_ - inStart_ < headerSize + header->length)
            return;
        // Points into in_, which stays in place until the next readPort; handlers copy what they
        // keep.
        const std::byte* payload = in_.data() + inStart_ + headerSize;
        inStart_ += headerSize + header->length;
        if (!handleFrame(*header, payload))
            return;
    }
}

void Multiplexer::violation(const std::string& what)
{
    stop("The peer broke the channel protocol: " + what + ".");
}

// Returns whether parsing may go on. False means that the channel has ended, so the bytes left in
// the buffer are not looked at.
bool Multiplexer::handleFrame(const FrameHeader& header, const std::byte* payload)
{
    if (header.type == FrameType::Hello)
        return handleHello(payload);
    if (!peerReady_) {
        // A guest that has just started may find what the host sent to the one before it; the
        // host forgets those streams when it hears this guest's Hello.
        if (role_ == Role::Guest)
            return true;
        violation("a frame before Hello");
        return false;
    }
    if (header.type == FrameType::Open || header.type == FrameType::Dial)
        return handleOpen(header, payload);

    const auto found = streams_.find(header.stream);
    if (found == streams_.end()) {
        // The host trusts nothing but answers to streams that a restart of the guest ended; the
        // guest lets pass what a restarted host may still have had in flight for streams that no
        // longer exist.
        if (role_ == Role::Guest || forgotten_.contains(header.stream))
            return true;
        violation("a frame for an unknown stream");
        return false;
    }
    Stream& stream = *found->second;
    switch (header.type) {
    case FrameType::Accept:
    case FrameType::Refuse:
        return handleAnswer(header, payload);
    case FrameType::Data:
        return handleData(stream, payload, header.length);
    case FrameType::Credit:
        return handleCredit(stream, getU32(payload));
    case FrameType::End:
        return handleEnd(stream);
    case FrameType::Close:
        return handleClose(stream);
    default:
        break;
    }
    violation("an unexpected frame");
    return false;
}

bool Multiplexer::handleHello(const std::byte* payload)
{
    const std::uint16_t flags = getU16(payload + 6);
    if (getU32(payload) != helloMagic || getU16(payload + 4) != version || (flags & ~helloAnswers) != 0) {
        stop("The peer speaks another version of the channel.");
        return false;
    }
    if (helloSeen_) {
        // The peer restarted: whatever it had open is gone. A new peer takes no frame before it
        // has heard that this side is here.
        resetStreams("The peer restarted.");
        // This must follow resetStreams, which empties the control queue and would drop the Hello.
        // A Hello that is itself an answer gets none, or the two sides would answer each other
        // without end.
        if ((flags & helloAnswers) == 0)
            sayHello(helloAnswers);
    }
    helloSeen_ = true;
    setPeerReady(true);
    return true;
}

bool Multiplexer::handleOpen(const FrameHeader& header, const std::byte* payload)
{
    if (ownId(role_, header.stream)) {
        violation("an Open with an id of this side");
        return false;
    }
    if (header.type == FrameType::Dial && role_ == Role::Host) {
        violation("a Dial from the guest");
        return false;
    }
    if (streams_.contains(header.stream)) {
        violation("an Open for a stream in use");
        return false;
    }
    // The payload is the port in bytes 0 and 1, two zero bytes, the window in bytes 4 to 7 and,
    // for a Dial, the address from byte 8 on.
    const std::uint32_t window = getU32(payload + 4);
    if (window == 0 || window > maxWindow || getU16(payload + 2) != 0) {
        violation("an Open with a bad window");
        return false;
    }
    // Streams still waiting for their answer count too. The refused id never enters the table, so
    // no Close follows for it.
    if (peerStreams_ >= limits_.peerStreams) {
        std::byte refusal[8]{};
        putU32(refusal, static_cast<std::uint32_t>(RefuseReason::TooMany));
        queueControl(FrameType::Refuse, header.stream, refusal, sizeof refusal);
        flush();
        return true;
    }
    PeerOpen request;
    request.port = getU16(payload);
    if (header.type == FrameType::Dial) {
        request.dial = true;
        request.address.assign(reinterpret_cast<const char*>(payload + 8), header.length - 8);
    }
    auto stream = std::make_shared<Stream>(io_, header.stream, true);
    stream->state = Stream::State::Answering;
    stream->sendWindow = window;
    stream->sendCredit = window;
    // The stream is entered and counted before onOpen_ runs, because the handler may reply at once
    // and a refusal then takes it out again.
    streams_.emplace(header.stream, stream);
    ++peerStreams_;
    // A reply that is kept for long does not keep the multiplexer alive; if it comes too late, it
    // is dropped.
    std::weak_ptr<Multiplexer> weakSelf = shared_from_this();
    onOpen_(request, [weakSelf, stream](Answer reply) {
        if (auto self = weakSelf.lock())
            self->answer(stream, std::move(reply));
    });
    return true;
}

void Multiplexer::answer(const std::shared_ptr<Stream>& stream, Answer reply)
{
    if (stream->gone || ended_)
        return; // reset meanwhile; the local side closes with `reply`
    if (!reply.local) {
        std::byte refusal[8]{};
        putU32(refusal, static_cast<std::uint32_t>(reply.reason));
        // The field is unsigned, so a negative error is sent as 0, which describeRefusal reads as
        // no error given.
        putU32(refusal + 4, static_cast<std::uint32_t>(std::max(reply.error, 0)));
        queueControl(FrameType::Refuse, stream->id, refusal, sizeof refusal);
        forget(*stream);
        flush();
        return;
    }
    attach(*stream, std::move(reply.local));
    stream->state = Stream::State::Open;
    std::byte window[4]{};
    putU32(window, stream->recvWindow);
    queueControl(FrameType::Accept, stream->id, window, sizeof window);
    flush();
    // Started after the Accept is queued. flush puts control frames ahead of data, so the peer
    // sees the Accept before the first Data.
    readLocal(stream);
}

bool Multiplexer::handleAnswer(const FrameHeader& header, const std::byte* payload)
{
    const auto stream = streams_.at(header.stream);
    if (stream->peer || stream->state != Stream::State::Opening) {
        violation("an answer to no Open");
        return false;
    }
    auto opened = std::move(stream->opened);
    if (header.type == FrameType::Refuse) {
        const auto reason = getU32(payload);
        const auto error = getU32(payload + 4);
        if (reason < 1 || reason > 3 || error > 4095) {
            violation("a Refuse with an unknown reason");
            return false;
        }
        error_code ignored;
        stream->local.close(ignored);
        stream->localClosed = true;
        // The stream leaves the table before the callback runs, so its slot is free by then. No
        // Close is exchanged for a refused stream.
        forget(*stream);
        if (opened)
            opened(describeRefusal(static_cast<RefuseReason>(reason), static_cast<int>(error)));
        return true;
    }
    const std::uint32_t window = getU32(payload);
    if (window == 0 || window > maxWindow) {
        violation("an Accept with a bad window");
        return false;
    }
    stream->state = Stream::State::Open;
    stream->sendWindow = window;
    stream->sendCredit = window;
    if (opened)
        opened(std::nullopt);
    // The callback may have stopped the channel, which marks the stream as gone.
    if (!stream->gone)
        readLocal(stream);
    return !ended_;
}

bool Multiplexer::handleData(Stream& stream, const std::byte* payload, std::uint32_t length)
{
    if (stream.state != Stream::State::Open) {
        violation("data before the stream was answered");
        return false;
    }
    if (stream.closeSent)
        return true; // in flight before our Close arrived
    if (stream.endReceived) {
        violation("data after End");
        return false;
    }
    // This check bounds memory: a local reader that stands still makes this side hold at most one
    // window of data for the stream.
    if (length > stream.recvFree) {
        violation("data beyond the window");
        return false;
    }
    stream.recvFree -= length;
    if (stream.closeReceived)
        return true; // impossible after a well-behaved Close; dropped
    std::size_t taken = 0;
    // The shortcut is open only while nothing is queued or being written; otherwise the new bytes
    // would overtake older ones.
    if (!stream.writing && stream.inboundBytes == 0) {
        // Most of the time the local reader keeps up: hand the bytes over at once.
        const auto written = ::send(stream.local.native_handle(), payload, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            abandon(stream);
            return true;
        }
        taken = written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    // If a payload of 1000 bytes arrives and the socket takes 600, the last 400 are copied to
    // inbound, inboundBytes becomes 400 and passed() accounts for the 600.
    if (taken < length) {
        stream.inbound.emplace_back(payload + taken, payload + length);
        stream.inboundBytes += length - taken;
    }
    // Called after inboundBytes is up to date, because passed() grants credit at once when nothing
    // is left waiting.
    if (taken > 0)
        passed(stream, taken);
    if (stream.inboundBytes > 0 && !stream.writing)
        writeLocal(streams_.at(stream.id));
    return true;
}

bool Multiplexer::handleCredit(Stream& stream, std::uint32_t increment)
{
    if (stream.state != Stream::State::Open || increment == 0) {
        violation("a Credit out of place");
        return false;
    }
    // The peer may have sent this before our End or Close reached it; there is nothing more to
    // send, so the credit is moot.
    if (stream.closeSent || stream.endSent)
        return true;
    // The sum is made in 64 bits so that it cannot wrap. With a credit of 10 and an increment of
    // 4294967295, a 32-bit sum would be 9 and pass.
    if (std::uint64_t{stream.sendCredit} + increment > stream.sendWindow) {
        violation("credit beyond the window");
        return false;
    }
    stream.sendCredit += increment;
    // Takes up reading again if it had stopped for lack of credit; otherwise it changes nothing.
    readLocal(streams_.at(stream.id));
    return true;
}

bool Multiplexer::handleEnd(Stream& stream)
{
    if (stream.state != Stream::State::Open || stream.endReceived || stream.closeReceived) {
        violation("an End out of place");
        return false;
    }
    // Bytes may still wait in inbound. The local side learns of the end when they are written,
    // through the finishIfDone call in writeLocal's handler.
    stream.endReceived = true;
    if (!stream.closeSent)
        finishIfDone(stream);
    return true;
}

bool Multiplexer::handleClose(Stream& stream)
{
    if (stream.state != Stream::State::Open || stream.closeReceived) {
        violation("a Close out of place");
        return false;
    }
    stream.closeReceived = true;
    // Both Closes have now passed and the id is free. Otherwise our own Close waits until the
    // queued bytes have reached the local socket.
    if (stream.closeSent)
        forget(stream);
    else
        finishIfDone(stream);
    return true;
}

// Writing frames to the port.

void Multiplexer::queueControl(FrameType type, std::uint32_t stream, const std::byte* payload, std::uint32_t length)
{
    const auto header = encodeHeader({type, stream, length});
    control_.insert(control_.end(), header.begin(), header.end());
    if (length > 0)
        control_.insert(control_.end(), payload, payload + length);
}

void Multiplexer::flush()
{
    if (writing_ || ended_)
        return;
    // The port write in progress uses writingControl_ and writingData_, so they are touched only
    // when none is running. New frames gather in control_ and dataQueue_ meanwhile.
    writingControl_.clear();
    std::swap(writingControl_, control_);
    writingData_.clear();
    std::size_t bytes = writingControl_.size();
    while (!dataQueue_.empty() && bytes < batchBytes) {
        auto stream = std::move(dataQueue_.front());
        dataQueue_.pop_front();
        if (stream->gone || stream->closeSent) {
            stream->dataQueued = false; // given up; its data must not follow its Close
            continue;
        }
        bytes += headerSize + stream->outLength;
        // Moving the pointer here keeps the stream, and with it the frame's bytes, alive until the
        // write is done.
        writingData_.push_back(std::move(stream));
    }
    if (bytes == 0)
        return;
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(writingData_.size() + 1);
    if (!writingControl_.empty())
        buffers.emplace_back(asio::buffer(writingControl_));
    for (const auto& stream : writingData_)
        buffers.emplace_back(stream->out.get(), headerSize + stream->outLength);
    writing_ = true;
    asio::async_write(port_, buffers,
                      [self = shared_from_this()](const error_code& error, std::size_t) { self->written(error); });
}

void Multiplexer::written(const error_code& error)
{
    writing_ = false;
    if (ended_)
        return;
    if (error) {
        stop("The channel failed: " + error.message());
        return;
    }
    auto done = std::move(writingData_);
    writingData_.clear();
    for (const auto& stream : done) {
        // The frame buffer is free again, so the stream may read its next piece. Since one stream
        // has at most one frame queued, busy streams take turns.
        stream->dataQueued = false;
        readLocal(stream);
    }
    if (readPaused_ && control_.size() < controlLowWater) {
        readPaused_ = false;
        readPort();
    }
    // Sends what was queued while the last write was running.
    flush();
}

// The local side of each stream.

void Multiplexer::attach(Stream& stream, UniqueFd local)
{
    // Each end of a socket pair has its own status flags, so the user's end stays as it was.
    setNonBlocking(local.get());
    // The descriptor may be a unix or a TCP socket, and Asio wants to know the family. AF_UNIX
    // stands if the query fails.
    int family = AF_UNIX;
    socklen_t size = sizeof family;
    (void)::getsockopt(local.get(), SOL_SOCKET, SO_DOMAIN, &family, &size);
    error_code ignored;
    // A socket rather than a plain descriptor: its writes never raise SIGPIPE.
    stream.local.assign(asio::generic::stream_protocol(family, 0), local.release(), ignored);
    stream.recvWindow = limits_.window;
    stream.recvFree = limits_.window;
}

void Multiplexer::readLocal(const std::shared_ptr<Stream>& stream)
{
    Stream& s = *stream;
    // Callers may call this whenever something has changed; it starts a read only if the stream is
    // open in this direction, its buffer is free and credit is left.
    if (s.gone || s.state != Stream::State::Open || s.reading || s.dataQueued || s.endSent || s.closeSent ||
        s.closeReceived || s.localClosed || s.sendCredit == 0)
        return;
    if (!s.out)
        s.out = std::make_unique<std::byte[]>(headerSize + maxPayload);
    s.reading = true;
    // Reading no more than the credit means that a Data frame never has to be split or held back.
    // The payload lands behind the space for its header, which localRead fills in.
    const std::size_t size = std::min(s.sendCredit, maxPayload);
    s.local.async_read_some(asio::buffer(s.out.get() + headerSize, size),
                            [self = shared_from_this(), stream](const error_code& error, std::size_t bytes) {
                                self->localRead(stream, error, bytes);
                            });
}

void Multiplexer::localRead(const std::shared_ptr<Stream>& stream, const error_code& error, std::size_t bytes)
{
    Stream& s = *stream;
    s.reading = false;
    if (ended_ || s.gone || s.localClosed || s.closeSent || s.closeReceived)
        return;
    if (error == asio::error::eof) {
        // The End cannot overtake data although control frames go first: no read starts while a
        // Data frame is queued or being written, so the last one is already out.
        s.endSent = true;
        queueControl(FrameType::End, s.id);
        flush();
        finishIfDone(s);
        return;
    }
    if (error) {
        abandon(s);
        return;
    }
    const auto length = static_cast<std::uint32_t>(bytes);
    const auto header = encodeHeader({FrameType::Data, s.id, length});
    std::copy(header.begin(), header.end(), s.out.get());
    s.outLength = length;
    s.sendCredit -= length;
    s.dataQueued = true;
    dataQueue_.push_back(stream);
    flush();
}

void Multiplexer::writeLocal(const std::shared_ptr<Stream>& stream)
{
    Stream& s = *stream;
    if (s.writing || s.inbound.empty() || s.localClosed)
        return;
    s.writing = true;
    // handleData may append to the deque during the write; push_back leaves references to its
    // elements valid.
    const auto& chunk = s.inbound.front();
    s.local.async_write_some(asio::buffer(chunk.data() + s.inboundHead, chunk.size() - s.inboundHead),
                             [self = shared_from_this(), stream](const error_code& error, std::size_t bytes) {
                                 Stream& w = *stream;
                                 w.writing = false;
                                 // After a reset or a failure inbound is empty, so front() below
                                 // must not be reached.
                                 if (self->ended_ || w.gone || w.localClosed)
                                     return;
                                 if (error) {
                                     self->abandon(w);
                                     return;
                                 }
                                 // A write may be partial. Of a chunk of 1000 bytes with 700
                                 // written, the head moves to 700 and the next write offers the
                                 // other 300.
                                 w.inboundHead += bytes;
                                 w.inboundBytes -= bytes;
                                 if (w.inboundHead == w.inbound.front().size()) {
                                     w.inbound.pop_front();
                                     w.inboundHead = 0;
                                 }
                                 self->passed(w, bytes);
                                 if (w.inboundBytes > 0)
                                     self->writeLocal(stream);
                                 else
                                     self->finishIfDone(w);
                             });
}

void Multiplexer::passed(Stream& stream, std::size_t bytes)
{
    stream.owed += static_cast<std::uint32_t>(bytes);
    if (stream.closeSent || stream.closeReceived || stream.endReceived)
        return;
    // Small amounts are gathered to save frames. With a window of 65536 the mark is 16384: 10000
    // bytes owed wait while more is queued, and 7000 more bring a Credit of 17000. An empty queue
    // settles the debt at once, so the peer cannot stall on it.
    if (stream.owed >= stream.recvWindow / 4 || stream.inboundBytes == 0) {
        std::byte increment[4]{};
        putU32(increment, stream.owed);
        queueControl(FrameType::Credit, stream.id, increment, sizeof increment);
        stream.recvFree += stream.owed;
        stream.owed = 0;
        flush();
    }
}

void Multiplexer::finishIfDone(Stream& stream)
{
    if (stream.closeSent || stream.gone)
        return;
    // A shutdown or close before this point would cut off bytes that the peer has sent and the
    // local side has not received.
    const bool drained = stream.inboundBytes == 0 && !stream.writing;
    if (stream.endReceived && drained && !stream.localShut && !stream.closeReceived) {
        stream.localShut = true;
        (void)::shutdown(stream.local.native_handle(), SHUT_WR);
    }
    // The peer's Close suffices alone. Without it, both directions must have ended; after just the
    // peer's End, the local side may still send.
    if (drained && (stream.closeReceived || (stream.endReceived && stream.endSent))) {
        error_code ignored;
        stream.local.close(ignored);
        stream.localClosed = true;
        sendClose(stream);
    }
}

// For a local socket that has failed: queued bytes have nowhere to go, so they are dropped and the
// peer gets a Close instead of an End.
void Multiplexer::abandon(Stream& stream)
{
    stream.inbound.clear();
    stream.inboundBytes = 0;
    error_code ignored;
    stream.local.close(ignored);
    stream.localClosed = true;
    sendClose(stream);
}

void Multiplexer::sendClose(Stream& stream)
{
    if (stream.closeSent)
        return;
    // The stream stays in the table until the peer's Close arrives, so that frames still under way
    // find it and are passed over instead of counting as frames for an unknown stream.
    stream.closeSent = true;
    queueControl(FrameType::Close, stream.id);
    if (stream.closeReceived)
        forget(stream);
    flush();
}

void Multiplexer::forget(Stream& stream)
{
    if (stream.gone)
        return;
    stream.gone = true;
    if (stream.peer)
        --peerStreams_;
    else
        --ownStreams_;
    // The table may hold the last reference, so the stream can be destroyed here; callers that
    // have just a plain reference must not use it afterwards.
    streams_.erase(stream.id);
}

void Multiplexer::resetStreams(const std::string& reason)
{
    // The table is moved out first, so a callback that changes streams_ does not disturb the loop
    // below.
    auto streams = std::move(streams_);
    streams_.clear();
    peerStreams_ = ownStreams_ = 0;
    // Queued frames name streams that the next peer does not know. Data frames in dataQueue_ need
    // no clearing, as flush skips streams that are gone.
    control_.clear();
    forgotten_.clear();
    for (auto& [id, stream] : streams) {
        // The host remembers its own ids because late answers to them may still arrive;
        // handleFrame lets those pass. The set covers the latest reset alone.
        if (ownId(role_, id))
            forgotten_.insert(id);
        stream->gone = true;
        error_code ignored;
        stream->local.close(ignored);
        stream->localClosed = true;
        stream->inbound.clear();
        stream->inboundBytes = 0;
        if (auto opened = std::move(stream->opened))
            opened(reason);
    }
}

// Opening and stopping.

void Multiplexer::setPeerReady(bool ready)
{
    // Reports changes only. A restart noticed through a second Hello, with the peer ready before
    // and after, causes no call.
    if (ready == peerReady_)
        return;
    peerReady_ = ready;
    if (readyChanged_)
        readyChanged_(ready);
}

std::optional<std::uint32_t> Multiplexer::allocateId()
{
    if (ownStreams_ >= limits_.ownStreams)
        return std::nullopt;
    // Steps of 2 keep the id odd or even across the wrap. The guest's 4294967294 is followed by 0,
    // which belongs to Hello and is skipped for 2; the host's 4294967295 is followed by 1.
    while (streams_.contains(nextId_) || nextId_ == 0)
        nextId_ += 2;
    const auto id = nextId_;
    nextId_ += 2;
    return id;
}

// On failure `done` runs before this returns and `local` closes with the call. Otherwise it runs
// when the peer answers or a reset ends the wait.
void Multiplexer::open(const PeerOpen& target, UniqueFd local, Opened done)
{
    if (ended_) {
        done("The channel has ended.");
        return;
    }
    if (!peerReady_) {
        done(role_ == Role::Host ? "The guest service is not running." : "The host is not connected.");
        return;
    }
    if (target.dial && (role_ != Role::Host || target.address.empty() || target.address.size() > maxAddressLength)) {
        done("That address cannot be dialled.");
        return;
    }
    const auto id = allocateId();
    if (!id) {
        done(describeRefusal(RefuseReason::TooMany, 0));
        return;
    }
    auto stream = std::make_shared<Stream>(io_, *id, false);
    attach(*stream, std::move(local));
    stream->opened = std::move(done);
    streams_.emplace(*id, stream);
    ++ownStreams_;

    // The vector starts zeroed, which leaves bytes 2 and 3 at the zero that handleOpen demands. A
    // dial to an address of 9 characters makes 8 + 9 = 17 bytes.
    std::vector<std::byte> payload(8 + (target.dial ? target.address.size() : 0));
    putU16(payload.data(), target.port);
    putU32(payload.data() + 4, stream->recvWindow);
    if (target.dial)
        std::memcpy(payload.data() + 8, target.address.data(), target.address.size());
    queueControl(target.dial ? FrameType::Dial : FrameType::Open, *id, payload.data(),
                 static_cast<std::uint32_t>(payload.size()));
    flush();
}

void Multiplexer::stop(const std::string& reason)
{
    if (ended_)
        return;
    // Opens that still wait for an answer fail here, with the reason for the end.
    resetStreams(reason);
    setPeerReady(false);
    // Closing the port and the timer completes their handlers later with an error; they see this
    // flag and return. Until they have run, they keep this object alive.
    ended_ = true;
    dataQueue_.clear();
    retry_.cancel();
    error_code ignored;
    port_.close(ignored);
    // Moved out so that whatever the callback holds is released after its one call.
    if (auto ended = std::move(onEnd_))
        ended(reason);
}

} // namespace qb::channel
