/*
 * Listens on TCP ports and joins accepted clients to connections that the dial function opens to
 * the destination. Public calls post to the control loop, where apply compares the wanted ports
 * with the open listeners. A client passes through accepted, dial, connectCompleted and
 * startPumps, which hands both sockets to a StreamSplice on a loop of the pool. Callbacks from
 * other threads post back to the control loop, so the listener and session maps need no lock. They
 * name a session by its id, since it may be gone by then.
 */
#include "app/host/tcp_port_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QtCore/QtGlobal>

#include <cerrno>
#include <map>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/host/accept_loop.h"
#include "app/host/descriptor.h"
#include "app/host/io_pool.h"
#include "app/host/stream_splice.h"

namespace qb {
namespace {

namespace asio = boost::asio;

constexpr int backlog = 128;
// Four times the splice's default. A session that is busy both ways asks for two of these, 524,288
// bytes, so 512 such sessions may ask for 256 MiB.
constexpr std::size_t bufferSize = 262'144;

void setOption(int fd, int level, int name)
{
    const int on = 1;
    ::setsockopt(fd, level, name, &on, sizeof on);
}

void logToApplication(const std::string& line)
{
    qWarning("%s", line.c_str());
}

} // namespace

struct TCPPortForwarder::Core {
    // The forwarder's own state (listeners, sessions, timers) is used on the pool's control loop
    // only; each session pumps on a loop of the pool, so that many streams use many threads.
    IOPool pool;
    // The pool is declared above so that it exists here and is destroyed last, after the timers
    // and listeners that use its executors.
    IOPool::Executor control = pool.control();
    Dial dial;
    Options options;

    // Everything below is used on the forwarder's thread only.
    struct Session {
        std::uint16_t port = 0;
        UniqueFd client;                           // while connecting
        std::optional<asio::steady_timer> timeout; // while connecting
        std::shared_ptr<StreamSplice> splice;      // once connected
    };

    std::string key; // destination, listen address and target port of the open listeners
    std::map<std::uint16_t, std::shared_ptr<AcceptLoop>> listeners;
    std::unordered_map<std::uint64_t, Session> sessions;
    // Ids are counted up and not reused, so a late timer or dial completion for a closed session
    // finds nothing instead of hitting a newer one.
    std::uint64_t nextSession = 0;

    void apply(const std::string& destination, const std::string& listenAddress, const std::set<std::uint16_t>& ports,
               std::optional<std::uint16_t> targetPort, const OnListening& onListening,
               const std::weak_ptr<Core>& self);
    void listen(std::uint16_t port, const std::string& listenAddress, const std::string& destination,
                std::uint16_t destinationPort, const std::weak_ptr<Core>& self);
    void accepted(std::uint16_t port, const std::string& destination, std::uint16_t destinationPort, UniqueFd client,
                  const std::weak_ptr<Core>& self);
    void connectCompleted(std::uint64_t id, UniqueFd upstream);
    // Copies both directions between the client and the VM until both have ended.
    void startPumps(std::uint64_t id, Session& session, UniqueFd upstream);
    void removeSession(std::uint64_t id);
    void closeSession(std::uint64_t id);
    void closeAll();
};

TCPPortForwarder::TCPPortForwarder(Dial dial, Options options) : core_(std::make_shared<Core>())
{
    core_->dial = std::move(dial);
    core_->options = std::move(options);
    if (!core_->options.log)
        core_->options.log = logToApplication;
    core_->pool.start();
}

TCPPortForwarder::~TCPPortForwarder()
{
    // Posted work holds plain pointers to the core, so the thread must have ended before the core
    // can go.
    core_->pool.join();
    // The listeners and sessions close with the core; a completion that still holds it only
    // delays that.
}

void TCPPortForwarder::update(std::string destination, std::string listenAddress, std::set<std::uint16_t> ports,
                              std::optional<std::uint16_t> targetPort, OnListening onListening)
{
    // The plain pointer serves the control loop. The weak one travels on to the dial callbacks,
    // which may come after the forwarder is gone and must not keep the core alive meanwhile.
    asio::post(core_->control, [core = core_.get(), self = std::weak_ptr<Core>(core_),
                                destination = std::move(destination), listenAddress = std::move(listenAddress),
                                ports = std::move(ports), targetPort, onListening = std::move(onListening)] {
        core->apply(destination, listenAddress, ports, targetPort, onListening, self);
    });
}

void TCPPortForwarder::stop()
{
    asio::post(core_->control, [core = core_.get()] {
        core->closeAll();
        core->key.clear();
    });
}

void TCPPortForwarder::Core::apply(const std::string& destination, const std::string& listenAddress,
                                   const std::set<std::uint16_t>& ports, std::optional<std::uint16_t> targetPort,
                                   const OnListening& onListening, const std::weak_ptr<Core>& self)
{
    // A missing target port is written as 0, so going from none to 8080 changes the key and
    // reopens the listeners, whose callbacks hold the old destination port.
    const std::string wanted = destination + "|" + listenAddress + "|" + std::to_string(targetPort.value_or(0));
    if (wanted != key) {
        closeAll(); // listeners opened under one key are never reused under another
        key = wanted;
    }
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (ports.contains(it->first)) {
            ++it;
            continue;
        }
        const std::uint16_t port = it->first;
        it->second->close();
        it = listeners.erase(it);
        // The ids are gathered first: closeSession erases from the map, which would invalidate the
        // iterator of a loop over it.
        std::vector<std::uint64_t> served;
        for (const auto& [id, session] : sessions) {
            if (session.port == port)
                served.push_back(id);
        }
        for (const auto id : served)
            closeSession(id);
    }
    if (!destination.empty()) {
        for (const std::uint16_t port : ports) {
            if (!listeners.contains(port))
                listen(port, listenAddress, destination, targetPort.value_or(port), self);
        }
    }
    if (onListening) {
        // Built from the listeners, not from the request: if 80 and 443 are wanted and 443 is
        // taken, the callback receives 80 alone.
        std::set<std::uint16_t> open;
        for (const auto& [port, listener] : listeners)
            open.insert(port);
        onListening(open);
    }
}

void TCPPortForwarder::Core::listen(std::uint16_t port, const std::string& listenAddress,
                                    const std::string& destination, std::uint16_t destinationPort,
                                    const std::weak_ptr<Core>& self)
{
    const bool ipv6 = listenAddress.find(':') != std::string::npos;
    UniqueFd socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return; // tried again at the next update
    setOption(socket.get(), IPPROTO_TCP, TCP_NODELAY);
    // Lets bind succeed while earlier connections of this port still linger in TIME_WAIT, as after
    // a quick close and reopen.
    setOption(socket.get(), SOL_SOCKET, SO_REUSEADDR);
    sockaddr_storage storage{};
    socklen_t length = 0;
    int bound = -1;
    if (ipv6) {
        // The IPv6 listener takes IPv6 clients only, so it can share its port with the IPv4 one.
        setOption(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY);
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        if (::inet_pton(AF_INET6, listenAddress.c_str(), &address.sin6_addr) != 1)
            return;
        length = sizeof address;
    } else {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // inet_pton reports malformed text by returning 0 without setting errno, so errno is set
        // for the log line; bound stays -1 and bind is skipped.
        if (::inet_pton(AF_INET, listenAddress.c_str(), &address.sin_addr) != 1)
            errno = EINVAL;
        else
            bound = 0;
        length = sizeof address;
    }
    if (ipv6 || bound == 0)
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&storage), length);
    if (bound != 0 || ::listen(socket.get(), backlog) != 0) {
        // Saved before the string work below, which may change errno.
        const int error = errno;
        options.log("TCP forwarding port " + std::to_string(port) + ": " + std::system_category().message(error));
        return;
    }
    listeners.emplace(port, AcceptLoop::start(control, std::move(socket),
                                              [this, port, destination, destinationPort, self](UniqueFd client) {
                                                  accepted(port, destination, destinationPort, std::move(client), self);
                                              }));
}

void TCPPortForwarder::Core::accepted(std::uint16_t port, const std::string& destination, std::uint16_t destinationPort,
                                      UniqueFd client, const std::weak_ptr<Core>& self)
{
    if (sessions.size() >= maximumSessions)
        return; // closed at once
    setNoDelay(client.get());
    const std::uint64_t id = nextSession++;
    Session& session = sessions[id];
    session.port = port;
    session.client = std::move(client);
    session.timeout.emplace(control, options.connectTimeout);
    session.timeout->async_wait([this, id](const boost::system::error_code& error) {
        // A time-out that fell due while the connection came in may still run after it: it
        // closes only a session that is still connecting.
        const auto it = sessions.find(id);
        if (!error && it != sessions.end() && !it->second.splice)
            closeSession(id);
    });
    // dial may call back at once or from another thread. The result is posted in both cases, so
    // connectCompleted runs after this function has returned. The descriptor gets an owner in the
    // callback's first line, so it is closed if the core is gone.
    dial(destination, destinationPort, [self, id](int upstream) {
        UniqueFd socket(upstream);
        if (const auto core = self.lock()) {
            asio::post(core->control, [raw = core.get(), id, socket = std::move(socket)]() mutable {
                raw->connectCompleted(id, std::move(socket));
            });
        }
    });
}

void TCPPortForwarder::Core::connectCompleted(std::uint64_t id, UniqueFd upstream)
{
    const auto it = sessions.find(id);
    if (it == sessions.end() || it->second.splice)
        return; // closed meanwhile (or a second completion): the connection is dropped
    if (!upstream)
        return closeSession(id);
    startPumps(id, it->second, std::move(upstream));
}

void TCPPortForwarder::Core::startPumps(std::uint64_t id, Session& session, UniqueFd upstream)
{
    // Cancels the wait. An expiry that is already queued still runs, but finds the splice set and
    // leaves the session alone.
    session.timeout.reset();
    setNoDelay(upstream.get());
    // The end of the splice is reported on its own loop, so the removal is posted to the control
    // loop, which owns the map. With closeBoth an error on one side, such as a reset, closes the
    // other too instead of leaving it half open.
    session.splice = StreamSplice::start(pool.next(), std::move(session.client), std::move(upstream),
                                         {.bufferSize = bufferSize, .onFailure = StreamSplice::OnFailure::closeBoth},
                                         [this, id] { asio::post(control, [this, id] { removeSession(id); }); });
}

void TCPPortForwarder::Core::removeSession(std::uint64_t id)
{
    sessions.erase(id); // nothing when it was closed already
}

// A session still connecting holds a client, a connected one a splice. Closing the splice makes it
// report its end; the removal posted for that finds the id gone and does nothing.
void TCPPortForwarder::Core::closeSession(std::uint64_t id)
{
    const auto it = sessions.find(id);
    if (it == sessions.end())
        return;
    if (it->second.client)
        ::shutdown(it->second.client.get(), SHUT_RDWR);
    if (it->second.splice)
        it->second.splice->close();
    sessions.erase(it);
}

void TCPPortForwarder::Core::closeAll()
{
    for (auto& [port, listener] : listeners)
        listener->close();
    listeners.clear();
    // closeSession erases the entry it is given, so the map shrinks with each turn and the loop
    // ends.
    while (!sessions.empty())
        closeSession(sessions.begin()->first);
}

} // namespace qb
