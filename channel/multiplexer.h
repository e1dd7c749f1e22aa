#pragma once

// The core that both ends of the channel share: it frames the streams onto the serial port and
// keeps each stream's flow control. It runs on one Asio io_context and is used only from that
// context's thread, so it needs no locks; the two ends (host_channel.h, guest_channel.h) post onto
// it from elsewhere.
//
// Every stream has a local side: a connected stream socket on this machine (one end of a
// socketpair, a socket to a service, a TCP connection). What the local side writes becomes Data,
// its half-close becomes End, and Data from the peer is written to it as fast as it reads; credit
// goes back only for bytes it has taken, so a local reader that stops stalls only its own stream.
//
// Every frame from the peer is checked against the stream's state: an unknown id, a frame the
// state does not allow, data beyond the window or credit beyond it ends the channel. Memory stays
// bounded by the number of streams times the window.

#include "channel/unique_fd.h"
#include "channel/wire.h"

#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qb::channel {

enum class Role { Host, Guest };

// What the peer asks for when it opens a stream.
struct PeerOpen {
    std::uint16_t port = 0;
    bool dial = false;   // connect to `address`:`port` rather than to a service
    std::string address; // numeric, as the peer sent it; only with `dial`
};

// How this side answers a peer's Open: a connected local socket accepts, nothing refuses.
struct Answer {
    UniqueFd local;
    RefuseReason reason = RefuseReason::NoService;
    int error = 0;
};

struct Limits {
    std::size_t peerStreams = 256; // streams the peer may hold open at once; more are refused
    std::size_t ownStreams = 4096; // streams this side may open at once
    std::uint32_t window = defaultWindow;
};

// The text of a refusal, as the opener reports it.
std::string describeRefusal(RefuseReason reason, int error);

class Multiplexer : public std::enable_shared_from_this<Multiplexer> {
public:
    using Reply = std::function<void(Answer)>;
    // Decides about a stream the peer opens; `Reply` must be called exactly once, on the context's
    // thread, now or later.
    using OpenHandler = std::function<void(const PeerOpen&, Reply)>;
    // The end of an own Open: nothing on success, else the reason.
    using Opened = std::function<void(std::optional<std::string> failure)>;
    using Ended = std::function<void(const std::string& reason)>;

    static std::shared_ptr<Multiplexer> create(boost::asio::io_context& io, UniqueFd port, Role role,
                                               OpenHandler onOpen, Ended onEnd, Limits limits = {});
    ~Multiplexer();

    // Called on the context whenever peerReady() changes; set it before start().
    void onReadyChanged(std::function<void(bool)> changed) { readyChanged_ = std::move(changed); }
    // Sends Hello and starts reading the port.
    void start();
    // Opens a stream to the peer whose local side is `local`; `done` runs once on the context.
    void open(const PeerOpen& target, UniqueFd local, Opened done);
    // Ends the channel: every stream's local side is closed and pending opens fail.
    void stop(const std::string& reason);

    bool peerReady() const { return peerReady_; }
    bool ended() const { return ended_; }

    struct Stream;

private:
    Multiplexer(boost::asio::io_context& io, UniqueFd port, Role role, OpenHandler onOpen, Ended onEnd, Limits limits);

    void readPort();
    void portRead(const boost::system::error_code& error, std::size_t bytes);
    void parseFrames();
    bool handleFrame(const FrameHeader& header, const std::byte* payload);
    bool handleHello(const std::byte* payload);
    void sayHello(std::uint16_t flags);
    bool handleOpen(const FrameHeader& header, const std::byte* payload);
    bool handleAnswer(const FrameHeader& header, const std::byte* payload);
    bool handleData(Stream& stream, const std::byte* payload, std::uint32_t length);
    bool handleCredit(Stream& stream, std::uint32_t increment);
    bool handleEnd(Stream& stream);
    bool handleClose(Stream& stream);
    void answer(const std::shared_ptr<Stream>& stream, Answer answer);
    void violation(const std::string& what);

    void queueControl(FrameType type, std::uint32_t stream, const std::byte* payload = nullptr,
                      std::uint32_t length = 0);
    void flush();
    void written(const boost::system::error_code& error);

    void attach(Stream& stream, UniqueFd local);
    void readLocal(const std::shared_ptr<Stream>& stream);
    void localRead(const std::shared_ptr<Stream>& stream, const boost::system::error_code& error, std::size_t bytes);
    void writeLocal(const std::shared_ptr<Stream>& stream);
    void passed(Stream& stream, std::size_t bytes);
    void finishIfDone(Stream& stream);
    void abandon(Stream& stream);
    void sendClose(Stream& stream);
    void forget(Stream& stream);
    void resetStreams(const std::string& reason);
    void setPeerReady(bool ready);
    std::optional<std::uint32_t> allocateId();

    boost::asio::io_context& io_;
    boost::asio::posix::stream_descriptor port_;
    boost::asio::steady_timer retry_;
    Role role_;
    OpenHandler onOpen_;
    Ended onEnd_;
    std::function<void(bool)> readyChanged_;
    Limits limits_;

    std::unordered_map<std::uint32_t, std::shared_ptr<Stream>> streams_;
    std::size_t peerStreams_ = 0;
    std::size_t ownStreams_ = 0;
    std::uint32_t nextId_;
    // The streams of this side that the last restart of the peer ended. A peer that restarted
    // twice can still answer one of them, having heard of it through its first restart's Hello.
    std::unordered_set<std::uint32_t> forgotten_;
    bool peerReady_ = false;
    bool helloSeen_ = false;
    bool ended_ = false;
    bool started_ = false;

    // Reading the port.
    std::vector<std::byte> in_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    bool reading_ = false;
    bool readPaused_ = false;

    // Writing the port: control frames go first, then at most one Data frame per stream, in turn.
    std::vector<std::byte> control_;
    std::vector<std::byte> writingControl_;
    std::deque<std::shared_ptr<Stream>> dataQueue_;
    std::vector<std::shared_ptr<Stream>> writingData_;
    bool writing_ = false;
};

} // namespace qb::channel
