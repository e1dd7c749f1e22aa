/*
 * Answers the peer's requests for streams over one multiplexed port, and opens streams to the peer
 * in turn. Every stream ends in a socket descriptor: answer obtains one by dialling an address, by
 * connecting to a unix socket or by making a socket pair for a handler in this process, and passes
 * it to the multiplexer through the reply. forward and serve only fill the tables that answer
 * looks up, so a port has to be entered before its first request arrives. Dialling finishes later
 * on the io_context, while the other answers are given within the call.
 */
#include "channel/guest_channel.h"

#include "channel/multiplexer.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace qb::channel {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Limits how long a dialled address may leave the peer waiting for its reply.
constexpr auto dialTimeout = std::chrono::seconds(10);

// A connected unix stream socket to `path`, or the error number.
std::pair<UniqueFd, int> connectUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave one byte free, as the terminator comes from the zeroed struct.
    if (path.size() >= sizeof address.sun_path)
        return {UniqueFd(), ENAMETOOLONG};
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {UniqueFd(), errno};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {UniqueFd(), errno};
    return {std::move(fd), 0};
}

} // namespace

UniqueFd openPortDevice(const std::string& path)
{
    // O_NONBLOCK keeps reads and writes from stalling the event loop, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal. The result of a failed open is
    // wrapped unchecked, so the caller has to test the descriptor.
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

GuestChannel::GuestChannel(asio::io_context& io, UniqueFd port, std::function<void(const std::string&)> ended) : io_(io)
{
    // The request handler holds a plain this, so the multiplexer must not call it once the channel
    // is gone.
    mux_ = Multiplexer::create(
        io, std::move(port), Role::Guest,
        [this](const PeerOpen& request, Multiplexer::Reply reply) { answer(request, std::move(reply)); },
        std::move(ended));
}

GuestChannel::~GuestChannel()
{
    // After an explicit stop this calls the multiplexer's stop a second time, so that has to bear
    // being repeated.
    stop();
}

// A second call for the same port replaces the path.
void GuestChannel::forward(std::uint16_t port, std::string unixSocket)
{
    forwarded_[port] = std::move(unixSocket);
}

void GuestChannel::serve(std::uint16_t port, Accepted accepted)
{
    served_[port] = std::move(accepted);
}

void GuestChannel::start()
{
    mux_->start();
}

void GuestChannel::stop()
{
    mux_->stop("The guest service stopped.");
}

void GuestChannel::answer(const PeerOpen& request, std::function<void(Answer)> reply)
{
    // A request to dial never consults the tables, even if its port is in one of them.
    if (request.dial) {
        dial(request, std::move(reply));
        return;
    }
    // Forwarded ports come first, so a port entered in both tables goes to the unix socket and its
    // handler is not called.
    if (const auto found = forwarded_.find(request.port); found != forwarded_.end()) {
        auto [fd, error] = connectUnix(found->second);
        if (!fd)
            reply({UniqueFd(), RefuseReason::Unreachable, error});
        else
            reply({std::move(fd)});
        return;
    }
    const auto found = served_.find(request.port);
    if (found == served_.end()) {
        // An unknown port gets a default Answer, unlike the failures around it, which give
        // Unreachable and an error number.
        reply({});
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        reply({UniqueFd(), RefuseReason::Unreachable, errno});
        return;
    }
    // One end goes to the multiplexer and the other to the handler, which runs second and so
    // starts on an answered stream. found is used after the reply, so the reply must not erase the
    // entry.
    reply({UniqueFd(fds[0])});
    found->second(UniqueFd(fds[1]));
}

void GuestChannel::dial(const PeerOpen& request, std::function<void(Answer)> reply)
{
    error_code invalid;
    // Only numeric addresses are accepted, as make_address resolves no names: "localhost" is
    // refused with EINVAL, and so is port 0.
    const auto address = asio::ip::make_address(request.address, invalid);
    if (invalid || request.port == 0) {
        reply({UniqueFd(), RefuseReason::Unreachable, EINVAL});
        return;
    }
    // Large enough for either family. length carries the size of the one in use, which connect
    // needs.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.is_v4()) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(request.port);
        const auto bytes = address.to_v4().to_bytes();
        // to_bytes gives network order already, so the address is copied as it is and only the
        // port needs htons.
        std::memcpy(&v4.sin_addr, bytes.data(), bytes.size());
        length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(request.port);
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(&v6.sin6_addr, bytes.data(), bytes.size());
        // A link-local IPv6 address is ambiguous without its interface, which the scope names.
        v6.sin6_scope_id = static_cast<std::uint32_t>(address.to_v6().scope_id());
        length = sizeof v6;
    }
    UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        reply({UniqueFd(), RefuseReason::Unreachable, errno});
        return;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        reply({std::move(fd)});
        return;
    }
    // EINPROGRESS is the normal result of a non-blocking connect. Any other error is final.
    if (errno != EINPROGRESS) {
        reply({UniqueFd(), RefuseReason::Unreachable, errno});
        return;
    }
    // Wait for the connection without blocking the other streams, at most dialTimeout.
    struct Pending {
        // Shared by the timer and the socket handler, and freed when both are done with it. The
        // first to run sets done, so the reply is made once. The flag is a plain bool, so the two
        // handlers must not run at the same time.
        explicit Pending(asio::io_context& io, int fd) : socket(io, fd), timer(io) {}
        asio::posix::stream_descriptor socket;
        asio::steady_timer timer;
        std::function<void(Answer)> reply;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>(io_, fd.release());
    pending->reply = std::move(reply);
    pending->timer.expires_after(dialTimeout);
    pending->timer.async_wait([pending](const error_code& error) {
        // Cancelling the timer also calls this handler, with an error, and then there is nothing
        // to do.
        if (error || pending->done)
            return;
        // Set before the close, because closing cancels the socket wait, whose handler then finds
        // done set and leaves.
        pending->done = true;
        pending->socket.close();
        pending->reply({UniqueFd(), RefuseReason::Unreachable, ETIMEDOUT});
    });
    pending->socket.async_wait(asio::posix::descriptor_base::wait_write, [pending](const error_code& error) {
        if (pending->done)
            return;
        pending->done = true;
        pending->timer.cancel();
        // Writable means that the attempt has ended, not that it succeeded. SO_ERROR holds the
        // outcome: a closed port is reported as writable and gives ECONNREFUSED here.
        int failure = error ? ECONNABORTED : 0;
        socklen_t size = sizeof failure;
        if (!error)
            (void)::getsockopt(pending->socket.native_handle(), SOL_SOCKET, SO_ERROR, &failure, &size);
        if (failure != 0) {
            pending->socket.close();
            pending->reply({UniqueFd(), RefuseReason::Unreachable, failure});
            return;
        }
        // release takes the descriptor out of the asio object without closing it, so it outlives
        // pending.
        pending->reply({UniqueFd(pending->socket.release())});
    });
}

bool GuestChannel::hostReady() const
{
    return mux_->peerReady();
}

// If the socket pair cannot be made, done is called before this function returns.
void GuestChannel::connect(std::uint16_t hostPort, HostChannel::Connected done)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        done({UniqueFd(), "No socket pair: " + std::system_category().message(errno)});
        return;
    }
    // The caller's end waits in the callback until the multiplexer reports the result, and is
    // handed over only if the stream was opened.
    auto user = std::make_shared<UniqueFd>(fds[0]);
    mux_->open(PeerOpen{hostPort, false, {}}, UniqueFd(fds[1]),
               [user, done = std::move(done)](std::optional<std::string> failure) {
                   if (failure)
                       done({UniqueFd(), std::move(*failure)});
                   else
                       done({std::move(*user), {}});
               });
}

} // namespace qb::channel
