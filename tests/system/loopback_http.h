/*
 * Runs an accept loop on its own thread, so a test can go on while its requests are served one
 * after another. Each connection is read up to the blank line that ends the headers, noted in a
 * mutex-guarded list, passed to the handler and answered. The port is settled before the
 * constructor returns, and destruction ends the loop and joins the thread.
 */
#pragma once

// A plain HTTP server on 127.0.0.1 for what the guest fetches from the host in a test: one request
// per connection, answered by the test's own function. A TLS handshake gets 400, since only plain
// HTTP is served.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel/unique_fd.h"

namespace qb::test {

class LoopbackHttpServer {
public:
    struct Answer {
        // A handler that returns a default Answer thus reports an unknown path.
        std::string status = "404 Not Found";
        std::string headers; // each line ended by "\r\n"
        std::string body;
    };
    // Answers one request by its method and path.
    using Handler = std::function<Answer(const std::string& method, const std::string& path)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it
        // back for port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_.get(), 16) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the loopback server cannot listen");
        port_ = ntohs(address.sin_port);
        // Started last, since serve() uses the listener and the other members at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer()
    {
        // The flag must be set before the shutdown: that wakes a blocked accept4, and the loop
        // then has to see it to end, or join would wait forever.
        stopping_ = true;
        (void)::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "METHOD path" of every request so far.
    std::vector<std::string> requested() const
    {
        const std::scoped_lock lock(mutex_);
        return requested_;
    }

private:
    void serve()
    {
        while (!stopping_) {
            const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client)
                answer(client.get());
        }
    }

    void answer(int client)
    {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(got));
            // 0x16 opens a TLS handshake record, which need not contain a blank line, so waiting
            // for one could block.
            if (head[0] == '\x16') {
                send(client, "HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
                return;
            }
        }
        const auto method = head.substr(0, head.find(' '));
        const auto start = head.find(' ') + 1;
        // For "GET /a HTTP/1.1", start is 4 and the next space is at 6, giving "/a".
        const auto path = head.substr(start, head.find(' ', start) - start);
        {
            // Recorded before the reply, so a client that has its answer finds its request in
            // requested(). The lock is released before the handler runs, which may therefore call
            // requested() itself.
            const std::scoped_lock lock(mutex_);
            requested_.push_back(method + " " + path);
        }
        // Runs on the server's thread: state shared with the test needs its own synchronisation,
        // and an escaping exception would terminate the process.
        const Answer reply = handler_(method, path);
        std::string bytes = "HTTP/1.1 " + reply.status + "\r\nConnection: close\r\n" + reply.headers +
                            "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        // A HEAD reply still carries the length of the body it leaves out.
        if (method != "HEAD")
            bytes += reply.body;
        send(client, bytes);
    }

    static void send(int client, const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            // One call may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a
            // client that hung up into an error instead of a SIGPIPE.
            const auto n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
        (void)::shutdown(client, SHUT_WR);
    }

    Handler handler_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
    std::thread thread_;
};

} // namespace qb::test
