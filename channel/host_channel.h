#pragma once

// The host end of the channel to the guest.
//
// It owns the serial port's descriptor (the unix socket of the VM's chardev) and one thread that
// runs the port and every stream with Asio. Each stream reaches its user as a connected AF_UNIX
// SOCK_STREAM descriptor, one end of a socketpair: what the user writes goes to the guest, what the
// guest sends can be read, shutdown(SHUT_WR) becomes a half-close that the guest side sees as end
// of stream, and close gives the stream up. Blocking or non-blocking use of that descriptor is the
// user's choice.
//
// The host trusts nothing the guest sends: a frame that breaks the protocol ends the channel. Then
// every stream's descriptor sees end of stream, pending connects fail and new ones fail at once.
//
// Callbacks run on the channel's thread and must not block; the blocking forms wait on the
// caller's thread.

#include "channel/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qb::channel {

struct Connection {
    UniqueFd stream;     // valid on success
    std::string failure; // why not, otherwise
    explicit operator bool() const { return stream.valid(); }
};

class HostChannel {
public:
    using Connected = std::function<void(Connection)>;
    using Accepted = std::function<void(UniqueFd stream)>;
    using Ended = std::function<void(const std::string& reason)>;

    // Starts serving `port` at once. `ended` runs once when the channel ends for any reason other
    // than this object's destruction.
    explicit HostChannel(UniqueFd port, Ended ended = {});
    ~HostChannel(); // ends the channel and joins its thread
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    // Whether the guest end has announced itself. Until then every connect fails at once.
    bool ready() const;
    // Whether it has announced itself at some time, though it may have gone since.
    bool greeted() const;
    bool ended() const;

    // Opens a stream to a service of the guest (see ports in channel/wire.h).
    void connect(std::uint16_t guestPort, Connected done);
    Connection connect(std::uint16_t guestPort, std::chrono::milliseconds timeout);

    // Opens a stream to a TCP address as the guest reaches it: the guest connects to `address`
    // (numeric IPv4 or IPv6) and `port` itself.
    void dial(const std::string& address, std::uint16_t port, Connected done);
    Connection dial(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

    // Streams that the guest opens to `hostPort` are handed to `accepted`; without a listener
    // they are refused. A later call replaces the listener.
    void listen(std::uint16_t hostPort, Accepted accepted);
    void stopListening(std::uint16_t hostPort);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace qb::channel
