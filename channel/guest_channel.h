#pragma once

// The guest end of the channel: it runs on the guest service's io_context, over the virtio-serial
// port /dev/virtio-ports/<portName>, and answers the streams that the host opens.
//
// A port is served in one of two ways: forwarded to a unix socket (each stream becomes one
// connection to it, refused when nothing listens there), or handed to a callback as a connected
// socket whose far end is the stream. Dials from the host connect to the numeric TCP address they
// name, as this machine reaches it. Everything here runs on the io_context's thread.

#include "channel/host_channel.h"
#include "channel/unique_fd.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qb::channel {

class Multiplexer;
struct PeerOpen;
struct Answer;

class GuestChannel {
public:
    using Accepted = std::function<void(UniqueFd stream)>;

    // `ended` runs once, on the io_context, when the channel ends (a broken frame, a failed port).
    GuestChannel(boost::asio::io_context& io, UniqueFd port, std::function<void(const std::string&)> ended = {});
    ~GuestChannel();
    GuestChannel(const GuestChannel&) = delete;
    GuestChannel& operator=(const GuestChannel&) = delete;

    // Declare the services before start().
    void forward(std::uint16_t port, std::string unixSocket);
    void serve(std::uint16_t port, Accepted accepted);
    void start();
    void stop();

    // Whether the host has announced itself; until then connect fails at once.
    bool hostReady() const;
    // Opens a stream to a port that the host listens on.
    void connect(std::uint16_t hostPort, HostChannel::Connected done);

private:
    void answer(const PeerOpen& request, std::function<void(Answer)> reply);
    void dial(const PeerOpen& request, std::function<void(Answer)> reply);

    boost::asio::io_context& io_;
    std::shared_ptr<Multiplexer> mux_;
    std::map<std::uint16_t, std::string> forwarded_;
    std::map<std::uint16_t, Accepted> served_;
};

// Opens `path` as a read-write, non-blocking, close-on-exec descriptor: the guest's port device.
UniqueFd openPortDevice(const std::string& path);

} // namespace qb::channel
