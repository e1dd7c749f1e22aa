#pragma once

// TCPPortForwarder makes the TCP ports that containers publish on the VM's own address
// available on a host address too: it listens on each port and copies every accepted
// connection, byte for byte in both directions, to the same port (or one fixed target port) of
// the VM. The runtime owns two for its whole life, one with IPv4 listeners and one with IPv6
// listeners; the synchronisation tells each which ports to serve.
//
// The host may have no route to the VM's address (under NAT it has none), so connections to
// the VM are opened by a dial function handed in at creation. All work of a forwarder, its
// listeners and its sessions runs on one thread of its own; every socket is non-blocking.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qb {

struct TCPPortForwarderOptions {
    // A session whose connection to the VM has not been made by then is closed.
    std::chrono::milliseconds connectTimeout{10'000};
    // Receives "TCP forwarding port <port>: <reason>" for a port that cannot be listened on. By
    // default the line goes to the application's log.
    std::function<void(const std::string& line)> log{};
};

class TCPPortForwarder {
public:
    // Opens a stream connection to `port` of the VM address `host`. It must call `done` exactly
    // once, at once or later, on any thread: with a connected stream socket, whose ownership
    // passes to the forwarder, or with -1 when the connection failed or was refused. Shutting
    // down the socket's sending side must reach the VM as the end of that direction.
    using Dial = std::function<void(const std::string& host, std::uint16_t port, std::function<void(int)> done)>;
    using OnListening = std::function<void(const std::set<std::uint16_t>& ports)>;

    using Options = TCPPortForwarderOptions;

    // A forwarder carries at most this many connections at a time; a further client is closed
    // at once.
    static constexpr std::size_t maximumSessions = 512;

    explicit TCPPortForwarder(Dial dial, Options options = {});
    // Closes everything and waits until the forwarder's thread has ended.
    ~TCPPortForwarder();
    TCPPortForwarder(const TCPPortForwarder&) = delete;
    TCPPortForwarder& operator=(const TCPPortForwarder&) = delete;

    // Any thread; queues the change and returns. Listens on `ports` at `listenAddress` (numeric
    // IPv4 or IPv6) and forwards each to `targetPort`, or to the same port without one, at
    // `destination`. Listeners and sessions are kept while destination, listen address and
    // target port stay the same; a port that is left out closes with its sessions; a change of
    // any of the three closes everything first. A port that cannot be listened on is logged
    // and tried again at the next update. With an empty destination nothing listens.
    // `onListening` then receives, on the forwarder's thread, the ports really listened on.
    void update(std::string destination, std::string listenAddress, std::set<std::uint16_t> ports,
                std::optional<std::uint16_t> targetPort = std::nullopt, OnListening onListening = {});

    // Any thread; queues closing every listener and session and returns. `onListening` is not
    // called: the caller clears what it published.
    void stop();

private:
    struct Core;

    std::shared_ptr<Core> core_;
};

} // namespace qb
