#include "app/host/terminal_mount_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <optional>

#include "app/host/accept_loop.h"
#include "shared/failure.h"

namespace qb {
namespace {

namespace asio = boost::asio;

// While 8 connections are served nothing more is accepted, and further companions wait here
// for their turn, each bounded by its own time-out.
constexpr int backlog = 64;

// Whether the connecting process runs as the app's own user.
bool fromOwnUser(int connection)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::getuid();
}

} // namespace

// The accept loop, on a thread of its own.
struct TerminalMountServer::Listener {
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::shared_ptr<AcceptLoop> acceptLoop;
    std::thread thread;

    ~Listener()
    {
        if (thread.joinable()) {
            std::promise<void> closed;
            asio::post(io, [this, &closed] {
                acceptLoop->close();
                closed.set_value();
            });
            closed.get_future().wait(); // the loop has let go; the listener is closed
            work.reset();
            io.stop();
            thread.join();
        }
    }
};

TerminalMountServer::TerminalMountServer(std::string path, std::chrono::seconds timeout)
    : path_(std::move(path))
    , timeout_(timeout)
{
}

TerminalMountServer::~TerminalMountServer()
{
    stop();
}

void TerminalMountServer::start(MountPrepare prepare)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw AppFailure("Terminal-Mount-Socket konnte nicht erstellt werden.");
    const UnixSocketAddress address = TerminalMountIO::address(path_);
    TerminalMountIO::configure(socket.get(), std::chrono::seconds(0));
    ::unlink(path_.c_str());
    if (::bind(socket.get(), address.get(), address.length) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
        ::listen(socket.get(), backlog) != 0) {
        ::unlink(path_.c_str());
        throw AppFailure("Terminal-Mount-Socket konnte nicht geöffnet werden.");
    }

    listener_ = std::make_unique<Listener>();
    // The conversations stop telling before the listener goes (stop()), so it outlives every call.
    conversations_ = std::make_shared<MountConversations>(
        MountConversations::Rules{
            .maximumConnections = maximumConnections, .tooManyBinds = "Zu viele Terminal-Mounts.", .timeout = timeout_},
        std::move(prepare),
        [listener = listener_.get()] { asio::post(listener->io, [loop = listener->acceptLoop] { loop->resume(); }); });
    listener_->acceptLoop = AcceptLoop::start(
        listener_->io.get_executor(), std::move(socket),
        [conversations = conversations_](UniqueFd connection) {
            // A foreign peer is refused before it can take a slot.
            if (fromOwnUser(connection.get()))
                conversations->admit(std::move(connection));
        },
        [conversations = conversations_] { return conversations->hasRoom(); });
    listener_->thread = std::thread([io = &listener_->io] { io->run(); });
}

void TerminalMountServer::stop()
{
    {
        const std::lock_guard guard(lock_);
        if (std::exchange(stopped_, true) || !listener_)
            return;
    }
    conversations_->stop();
    listener_.reset();
    ::unlink(path_.c_str());
}

std::size_t TerminalMountServer::served() const
{
    return conversations_ ? conversations_->served() : 0;
}

} // namespace qb
