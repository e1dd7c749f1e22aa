#pragma once

// SocketRelay gives one of the guest's services a host endpoint: a unix socket in the socket
// folder, or a TCP port on 127.0.0.1 chosen by the system (for SMB). For every client that
// connects it asks its connect function for a new connection to the guest's port and copies
// bytes both ways until both directions have ended; the end of one direction reaches the other
// side as a half-close. It knows nothing of the protocol it carries.
//
// One relay serves one endpoint for one VM run: create, start once, stop once. The creator
// calls start and stop from one thread (the main thread in the app); the relay's own work runs
// on threads of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qb {

class SocketRelay {
public:
    // Opens a connection to the relay's guest port. It is given a completion and must call it
    // exactly once, at once or later, on any thread: with a connected stream socket, whose
    // ownership passes to the relay, or with -1 when no connection was made. Shutting down the
    // socket's sending side must reach the guest as the end of that direction. The relay calls
    // it on its own thread for every accepted client and never waits for the completion.
    using Connect = std::function<void(std::function<void(int guest)> done)>;

    // A relay on the unix socket `path`.
    static std::unique_ptr<SocketRelay> unixSocket(std::string path);
    // A relay on 127.0.0.1 with a port the system chooses; see port().
    static std::unique_ptr<SocketRelay> loopbackTCP();

    // Stops the relay if needed and waits until its threads have ended.
    ~SocketRelay();
    SocketRelay(const SocketRelay&) = delete;
    SocketRelay& operator=(const SocketRelay&) = delete;

    // Opens the listener and starts accepting. A stale file at a unix path is replaced; the new
    // socket has mode 0600 before it listens. Throws AppFailure "Socket konnte nicht erstellt
    // werden.", "Socket-Pfad ist zu lang." (nothing at the path touched) or "Lokaler Socket
    // konnte nicht geöffnet werden: " with the system's text; a failed start leaves nothing open.
    void start(Connect connect);

    // Stops accepting and closes the listener, then ends every session: their sockets are shut
    // down, so each client sees its connection end. A guest connection that arrives later is
    // closed. Removes the unix socket file. A relay is not started again. Not to be called from
    // within the connect function.
    void stop();

    const std::string& path() const { return path_; } // empty for the TCP relay
    bool tcp() const { return tcp_; }
    // The TCP relay's port after a successful start; 0 before and for unix relays.
    std::uint16_t port() const { return port_; }
    // Sessions whose pumps are still running.
    std::size_t openSessions() const;

private:
    struct Core;

    SocketRelay(std::string path, bool tcp);
    int openListener();

    const std::string path_;
    const bool tcp_;
    std::uint16_t port_ = 0;
    std::shared_ptr<Core> core_;
};

} // namespace qb
