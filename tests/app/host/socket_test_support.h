#pragma once

// Real sockets for the host service tests: blocking clients and small servers on threads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/host/descriptor.h"
#include "tests/support/event_loop.h"

namespace qb::test {

using namespace std::chrono_literals;

inline sockaddr_un unixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

inline UniqueFd connectUnix(const std::string& path)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = unixAddress(path);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return socket;
}

inline UniqueFd connectTCP(const std::string& host, std::uint16_t port)
{
    const bool ipv6 = host.find(':') != std::string::npos;
    UniqueFd socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int result = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        ::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    return result == 0 ? std::move(socket) : UniqueFd();
}

inline void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += static_cast<std::size_t>(sent);
    }
}

// Everything until the peer ends its direction; stops early after `limit` without news.
inline std::string readToEnd(int fd, std::chrono::milliseconds limit = 10s)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd wanted{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&wanted, 1, static_cast<int>(limit.count())) != 1)
            return bytes + "<silent>";
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether the peer ended the connection (within `limit`) without sending anything.
inline bool endsWithoutData(int fd, std::chrono::milliseconds limit = 10s)
{
    return readToEnd(fd, limit).empty();
}

// A listening socket whose connections are each served by `serve` on a thread of their own.
class TestServer {
public:
    using Serve = std::function<void(UniqueFd connection)>;

    static std::unique_ptr<TestServer> unixSocket(const std::string& path, Serve serve)
    {
        ::unlink(path.c_str());
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = unixAddress(path);
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return std::make_unique<TestServer>(std::move(socket), std::move(serve));
    }

    static std::unique_ptr<TestServer> loopbackTCP(Serve serve)
    {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return std::make_unique<TestServer>(std::move(socket), std::move(serve));
    }

    TestServer(UniqueFd socket, Serve serve) : socket_(std::move(socket)), serve_(std::move(serve))
    {
        ::listen(socket_.get(), 1024);
        accepter_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) {
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    // The descriptor is taken before a client is waited for: a test that uses up
                    // the table may meet this thread before its first wait.
                    if (errno == EMFILE || errno == ENFILE) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    return;
                }
                ++accepted_;
                const std::lock_guard guard(lock_);
                servers_.emplace_back([this, connection] { serve_(UniqueFd(connection)); });
            }
        });
    }

    ~TestServer()
    {
        ::shutdown(socket_.get(), SHUT_RDWR);
        accepter_.join();
        for (auto& server : servers_)
            server.join();
    }

    std::uint16_t port() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    int accepted() const { return accepted_; }

private:
    UniqueFd socket_;
    Serve serve_;
    std::atomic<int> accepted_ = 0;
    std::mutex lock_;
    std::vector<std::thread> servers_;
    std::thread accepter_;
};

// Serves like an HTTP server that reads its whole request first: waits for the end of the
// client's direction, then answers "answer:" and the request, and closes.
inline void answerAfterEnd(UniqueFd connection)
{
    const std::string request = readToEnd(connection.get());
    writeAll(connection.get(), "answer:" + request);
}

// Speaks first and ends its own direction, then reads the client's part to the end and echoes
// it back (it may still send after its end: it never does).
inline void greetFirst(UniqueFd connection)
{
    writeAll(connection.get(), "hello");
    ::shutdown(connection.get(), SHUT_WR);
    readToEnd(connection.get());
}

// Echoes every byte until the client ends, then ends too.
inline void echo(UniqueFd connection)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        writeAll(connection.get(), std::string(buffer, static_cast<std::size_t>(got)));
    }
}

} // namespace qb::test
