/*
 * Takes clients from a listening socket in bounded turns and hands each descriptor to a callback.
 * acceptConnections() drains the backlog until it is empty, then wait() arms a readiness wait that
 * leads back to it. A turn can also end in a posted continuation, a timer pause or a full state
 * that only resume() leaves, so at most one continuation is pending. The flags have no lock, which
 * is why everything after start() belongs on the executor.
 */
#include "app/host/accept_loop.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <utility>

namespace qb {
namespace {

namespace asio = boost::asio;

// Clients taken in one turn before other work of the executor runs.
constexpr int clientsPerTurn = 64;

bool outOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Errors that concern one client or one call, not the listener.
bool passing(int error)
{
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM || error == ENETDOWN ||
           error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH ||
           error == EOPNOTSUPP || error == ENETUNREACH;
}

} // namespace

struct AcceptLoop::Private {};

std::shared_ptr<AcceptLoop> AcceptLoop::start(asio::any_io_executor executor, UniqueFd listener, OnClient onClient,
                                              HasRoom hasRoom)
{
    auto loop =
        std::make_shared<AcceptLoop>(Private{}, executor, std::move(listener), std::move(onClient), std::move(hasRoom));
    // post never runs its handler inside the call, so no client is delivered from within start()
    // on this thread.
    asio::post(executor, [loop] { loop->acceptConnections(); });
    return loop;
}

AcceptLoop::AcceptLoop(Private, asio::any_io_executor executor, UniqueFd listener, OnClient onClient, HasRoom hasRoom)
    : listener_(executor, listener.release())
    , pause_(executor)
    , onClient_(std::move(onClient))
    , hasRoom_(std::move(hasRoom))
{
    // Without this, accept4 would block the executor's thread once the backlog is empty instead of
    // returning EAGAIN.
    listener_.non_blocking(true);
}

void AcceptLoop::close()
{
    if (closed_)
        return;
    // Set before cancelling, because a handler already queued with a success code still runs and
    // must see the flag.
    closed_ = true;
    pause_.cancel();
    boost::system::error_code ignored;
    listener_.close(ignored); // cancels the pending wait first, then closes
    onClient_ = nullptr;
    hasRoom_ = nullptr;
}

void AcceptLoop::resume()
{
    // Clearing the flag here makes a second resume() do nothing, so no second chain of accepts
    // starts beside the first.
    if (closed_ || !std::exchange(full_, false))
        return;
    acceptConnections();
}

void AcceptLoop::wait()
{
    listener_.async_wait(asio::posix::descriptor_base::wait_read,
                         [self = shared_from_this()](const boost::system::error_code& error) {
                             if (self->closed_ || error == asio::error::operation_aborted)
                                 return;
                             self->acceptConnections();
                         });
}

void AcceptLoop::acceptConnections()
{
    for (int taken = 0; !closed_; ++taken) {
        // Failed calls that are retried count too: after 64 passes the rest is posted behind work
        // already queued.
        if (taken == clientsPerTurn) {
            asio::post(listener_.get_executor(), [self = shared_from_this()] { self->acceptConnections(); });
            return;
        }
        if (hasRoom_ && !hasRoom_()) {
            // No handler holds the loop in this state, so the owner's pointer must keep it alive.
            full_ = true; // no wait is pending: the clients stay in the backlog until resume()
            return;
        }
        const int client = ::accept4(listener_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
            onClient_(UniqueFd(client));
            continue;
        }
        const int error = errno;
        if (passing(error))
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return wait();
        if (outOfResources(error)) {
            // The waiting client keeps the listener readable, so a readiness wait would complete
            // at once; the timer spaces the retries instead.
            pause_.expires_after(backOff);
            pause_.async_wait([self = shared_from_this()](const boost::system::error_code& cancelled) {
                if (!cancelled && !self->closed_)
                    self->acceptConnections();
            });
            return;
        }
        return; // The listener itself failed (it was shut down or closed): nothing more to accept.
    }
}

} // namespace qb
