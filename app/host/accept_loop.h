#pragma once

// Accepts the clients of one listening socket on an executor until it is closed. Every client
// arrives close-on-exec and non-blocking. Passing failures (an interrupted call, a client that
// gave up before it was taken, a spurious wake-up) are retried; when descriptors or memory run
// out, accepting pauses briefly instead of spinning, and then goes on.
//
// A loop may be given a room check: while it says no, nothing is accepted, so that clients wait
// in the listen backlog, until resume() is called.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "app/host/descriptor.h"

namespace qb {

class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
public:
    using OnClient = std::function<void(UniqueFd client)>;
    // Whether another client may be taken now. Runs on the executor.
    using HasRoom = std::function<bool()>;

    // How long accepting pauses when descriptors or memory have run out.
    static constexpr std::chrono::milliseconds backOff{100};

    // Starts accepting on `listener`, which must listen already. `onClient` runs on `executor`.
    static std::shared_ptr<AcceptLoop> start(boost::asio::any_io_executor executor, UniqueFd listener,
                                             OnClient onClient, HasRoom hasRoom = {});

    // On the executor only. Stops accepting and closes the listener; `onClient` is not called
    // again. The descriptor is closed only after the loop has let go of it.
    void close();

    // On the executor only. Goes on accepting after the room check said no; does nothing while
    // the loop is accepting or closed. Whoever makes room calls it after making it.
    void resume();

    struct Private;
    AcceptLoop(Private, boost::asio::any_io_executor executor, UniqueFd listener, OnClient onClient, HasRoom hasRoom);

private:
    void wait();
    void acceptConnections();

    boost::asio::posix::stream_descriptor listener_;
    boost::asio::steady_timer pause_;
    OnClient onClient_;
    HasRoom hasRoom_;
    bool closed_ = false;
    bool full_ = false; // the room check said no; only resume() goes on
};

} // namespace qb
