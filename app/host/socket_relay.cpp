#include "app/host/socket_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <future>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "app/host/accept_loop.h"
#include "app/host/descriptor.h"
#include "app/host/io_pool.h"
#include "app/host/socket_address.h"
#include "app/host/stream_splice.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

namespace asio = boost::asio;

constexpr int backlog = 32;
// As large as the peers' socket buffers take in one call; measured against 64 KiB, it carries a
// third more on one stream.
constexpr std::size_t bufferSize = 262'144;

[[noreturn]] void throwOpenFailure(int error)
{
    throw AppFailure(localized("Lokaler Socket konnte nicht geöffnet werden: ") +
                     std::system_category().message(error));
}

} // namespace

struct SocketRelay::Core {
    IOPool pool;
    Connect connect;
    std::shared_ptr<AcceptLoop> acceptLoop; // on the pool's control loop

    mutable std::mutex lock;
    bool stopped = false;                                                      // under lock
    std::uint64_t nextSession = 0;                                             // under lock
    std::unordered_map<std::uint64_t, std::shared_ptr<StreamSplice>> sessions; // under lock
    // IOPool::next is taken under lock too.

    void accepted(const std::weak_ptr<Core>& self, UniqueFd client);
    static void didConnect(const std::weak_ptr<Core>& self, UniqueFd client, UniqueFd guest);
    void startSession(UniqueFd client, UniqueFd guest);
    void endSession(std::uint64_t id);
};

std::unique_ptr<SocketRelay> SocketRelay::unixSocket(std::string path)
{
    return std::unique_ptr<SocketRelay>(new SocketRelay(std::move(path), false));
}

std::unique_ptr<SocketRelay> SocketRelay::loopbackTCP()
{
    return std::unique_ptr<SocketRelay>(new SocketRelay({}, true));
}

SocketRelay::SocketRelay(std::string path, bool tcp) : path_(std::move(path)), tcp_(tcp) {}

SocketRelay::~SocketRelay()
{
    if (!core_)
        return;
    stop();
    core_->pool.join();
    // A completion that still holds the core keeps it; its work is dropped, its descriptors closed.
}

void SocketRelay::start(Connect connect)
{
    UniqueFd listener(openListener());
    auto core = std::make_shared<Core>();
    core->connect = std::move(connect);
    const std::weak_ptr<Core> weak = core;
    Core* raw = core.get();
    core->acceptLoop = AcceptLoop::start(core->pool.control(), std::move(listener),
                                         [raw, weak](UniqueFd client) { raw->accepted(weak, std::move(client)); });
    core_ = std::move(core);
    core_->pool.start();
}

int SocketRelay::openListener()
{
    UniqueFd socket(::socket(tcp_ ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw AppFailure(localized("Socket konnte nicht erstellt werden."));
    if (tcp_) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket.get(), backlog) != 0)
            throwOpenFailure(errno);
        socklen_t length = sizeof address;
        if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throwOpenFailure(errno);
        port_ = ntohs(address.sin_port);
        return socket.release();
    }
    const sockaddr_un address = unixSocketAddress(path_);
    ::unlink(path_.c_str());
    // The mode is set before the socket listens, so nobody can connect while it is still open
    // to others.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throwOpenFailure(errno);
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(socket.get(), backlog) != 0) {
        const int error = errno;
        ::unlink(path_.c_str());
        throwOpenFailure(error);
    }
    return socket.release();
}

void SocketRelay::stop()
{
    if (!core_)
        return;
    {
        const std::lock_guard guard(core_->lock);
        if (std::exchange(core_->stopped, true))
            return;
    }
    // The accept loop lets go of the listener before it is closed, so that a descriptor number
    // reused by a later socket is never accepted on.
    std::promise<void> closed;
    asio::post(core_->pool.control(), [this, &closed] {
        core_->acceptLoop->close();
        core_->acceptLoop.reset();
        closed.set_value();
    });
    closed.get_future().wait();
    {
        const std::lock_guard guard(core_->lock);
        for (auto& [id, session] : core_->sessions)
            session->shutdown();
    }
    core_->pool.release(); // the threads end once the last session has
    if (!tcp_)
        ::unlink(path_.c_str());
}

std::size_t SocketRelay::openSessions() const
{
    if (!core_)
        return 0;
    const std::lock_guard guard(core_->lock);
    return core_->sessions.size();
}

void SocketRelay::Core::accepted(const std::weak_ptr<Core>& self, UniqueFd client)
{
    auto pending = std::make_shared<UniqueFd>(std::move(client));
    connect([self, pending](int guest) { didConnect(self, std::move(*pending), UniqueFd(guest)); });
}

void SocketRelay::Core::didConnect(const std::weak_ptr<Core>& self, UniqueFd client, UniqueFd guest)
{
    if (const auto core = self.lock(); core && guest && client)
        core->startSession(std::move(client), std::move(guest));
    // Otherwise both are closed here, and the client sees its connection end.
}

void SocketRelay::Core::startSession(UniqueFd client, UniqueFd guest)
{
    const std::lock_guard guard(lock);
    if (stopped)
        return;
    const std::uint64_t id = nextSession++;
    sessions.emplace(id,
                     StreamSplice::start(pool.next(), std::move(client), std::move(guest),
                                         {.bufferSize = bufferSize, .onFailure = StreamSplice::OnFailure::endDirection},
                                         [this, id] { endSession(id); }));
}

void SocketRelay::Core::endSession(std::uint64_t id)
{
    const std::lock_guard guard(lock);
    sessions.erase(id);
}

} // namespace qb
