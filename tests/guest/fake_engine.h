/*
 * One thread accepts connections and starts another for each, which reads a request, records it,
 * calls the handler and writes the reply until the client leaves or the handler keeps the
 * connection. A single mutex covers the recorded requests, the open descriptors and the threads.
 * The handler runs outside that mutex and may be called from several connections at once, so it
 * must guard its own state.
 */
#pragma once

// A Docker Engine for the guest's tests: a unix socket whose connections are served one thread
// each, request after request (keep-alive), by a handler that answers each request or takes the
// connection over. It records every request as it arrived.

#include "channel/unique_fd.h"
#include "guest/blocking_stream.h"
#include "guest/streams.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qb::test {

class FakeEngine {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    struct Seen {
        std::string method, target, body;
        int connection = 0; // which connection it came on, counted from 1
    };
    // The raw answer to write, or nothing when the handler has taken the connection (`fd`) over.
    using Handler = std::function<std::optional<std::string>(const Request& request, int fd)>;

    FakeEngine(std::string path, Handler handler) : path_(std::move(path)), handler_(std::move(handler))
    {
        listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        (void)::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        (void)::listen(listener_.get(), 64);
        acceptor_ = std::thread([this] { acceptAll(); });
    }
    // The order matters. Shutting down the listener wakes accept4, and once the acceptor is joined
    // no connection can be added. Shutting down the open ones then ends blocked reads. The threads
    // are joined without the mutex, because serve() takes it once more before it returns.
    ~FakeEngine()
    {
        (void)::shutdown(listener_.get(), SHUT_RDWR);
        acceptor_.join();
        std::vector<std::thread> served;
        {
            std::scoped_lock lock(mutex_);
            for (const int fd : open_)
                (void)::shutdown(fd, SHUT_RDWR);
            served.swap(served_);
        }
        for (auto& thread : served)
            thread.join();
    }

    std::vector<Seen> seen() const
    {
        std::scoped_lock lock(mutex_);
        return seen_;
    }

    // `head` holds extra header lines, each ending in \r\n. The length lets a keep-alive client
    // find the end: a body of "{}" gives Content-Length: 2.
    static std::string answer(unsigned status, const std::string& body, const std::string& head = "")
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" + head +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    void acceptAll()
    {
        for (int number = 1;; ++number) {
            UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection)
                return;
            // Held across both additions, so the new thread cannot remove its descriptor before it
            // is fully registered.
            std::scoped_lock lock(mutex_);
            open_.push_back(connection.get());
            served_.emplace_back(
                [this, number, fd = std::move(connection)]() mutable { serve(std::move(fd), number); });
        }
    }

    void serve(UniqueFd fd, int number)
    {
        guest::BlockingStream stream(fd.get());
        // Outlives the single request, as a read may already have taken in bytes of the next one.
        // The parser is new each time, since it handles one message.
        boost::beast::flat_buffer buffer;
        for (;;) {
            boost::beast::http::request_parser<boost::beast::http::string_body> parser;
            // 1 GiB, far above Beast's default, so that large uploads get through.
            parser.body_limit(std::uint64_t{1} << 30);
            boost::system::error_code error;
            boost::beast::http::read(stream, buffer, parser, error);
            if (error)
                break;
            const auto& request = parser.get();
            {
                // Recorded before the handler runs: a client that has its answer is sure to find
                // its request in seen().
                std::scoped_lock lock(mutex_);
                seen_.push_back(
                    {std::string(request.method_string()), std::string(request.target()), request.body(), number});
            }
            const auto reply = handler_(request, fd.get());
            // The descriptor closes when this function returns, so a handler that takes it over
            // must finish its work before returning nothing.
            if (!reply)
                break;
            if (!guest::sendAll(fd.get(), *reply))
                break;
        }
        // Removed while the descriptor is still open; the destructor therefore never shuts down a
        // number that has been reused.
        std::scoped_lock lock(mutex_);
        std::erase(open_, fd.get());
    }

    std::string path_;
    Handler handler_;
    UniqueFd listener_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::vector<int> open_;
    std::vector<std::thread> served_;
};

} // namespace qb::test
