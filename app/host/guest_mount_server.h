#pragma once

// GuestMountServer answers the guest service's requests to share host folders. The guest
// connects to port 2378 of the VM's channel and sends the same request that the terminal
// companion sends; the machine's listener for that port hands every connection here. The
// server serves at most 32 at a time, reads one request from each, lets the runtime's prepare
// operation do the work on the main thread, and writes one reply. It decides nothing about
// shares itself.

#include <cstddef>
#include <memory>

#include "app/host/mount_conversation.h"

namespace qb {

class GuestMountServer {
public:
    static constexpr std::size_t maximumConnections = 32;

    // `timeout` bounds every read and write of a connection.
    explicit GuestMountServer(MountPrepare prepare, std::chrono::seconds timeout = std::chrono::seconds(5));
    // Stops. Connections still being served are finished as after stop().
    ~GuestMountServer();
    GuestMountServer(const GuestMountServer&) = delete;
    GuestMountServer& operator=(const GuestMountServer&) = delete;

    // The machine's listener calls this, on any thread, for every connection the guest opens:
    // a connected stream socket. Answers false, having closed the socket unread, when the
    // server has stopped or serves 32 connections already.
    bool acceptConnection(UniqueFd connection);

    // Any thread. Refuses every later connection; open ones fail their next read or write and
    // are released. There is no way back: a new VM run makes a new server.
    void stop();

    // Connections being served.
    std::size_t served() const { return conversations_->served(); }

private:
    std::shared_ptr<MountConversations> conversations_;
};

} // namespace qb
