#pragma once

// The one fake guest of the tests: the guest service on port 2376 and the Docker Engine on port
// 2375 of a FakeMachine, as plain HTTP/1.1 over the machine's stream sockets. A test installs a
// handler per method and path (the path without its query) and reads back what was asked. Each
// connection is served on a thread of its own, so a handler may block, for example to hold a
// request open until the test releases it.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel/wire.h"
#include "tests/support/fake_machine.h"

namespace qb::test {

struct FakeRequest {
    std::uint16_t port = 0;
    std::string method;
    std::string target; // path with query
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
};

struct FakeResponse {
    int status = 200;
    std::string body = "{}";
};

class FakeGuest {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakeGuest() = default;
    FakeGuest(const FakeGuest&) = delete;
    FakeGuest& operator=(const FakeGuest&) = delete;
    ~FakeGuest()
    {
        release();
        std::vector<Answering> answering;
        {
            const std::lock_guard lock(mutex_);
            answering = std::move(answering_);
        }
        for (auto& each : answering)
            each.thread.join();
    }

    // Serves the guest's two HTTP ports of `machine` from now on.
    void attach(FakeMachine& machine)
    {
        for (const std::uint16_t port : {channel::ports::engine, channel::ports::control})
            machine.services[port] = [this, port](UniqueFd stream) { serve(port, std::move(stream)); };
    }

    // An answer for `method` and `path` on the engine or the guest service; replaces an earlier one.
    void on(std::uint16_t port, std::string method, std::string path, Handler handler)
    {
        const std::lock_guard lock(mutex_);
        handlers_[key(port, method, path)] = std::move(handler);
    }
    void onEngine(std::string method, std::string path, Handler handler)
    {
        on(channel::ports::engine, std::move(method), std::move(path), std::move(handler));
    }
    void onControl(std::string method, std::string path, Handler handler)
    {
        on(channel::ports::control, std::move(method), std::move(path), std::move(handler));
    }

    // A handler that blocks until release(), then answers `response`.
    Handler heldUntilReleased(FakeResponse response)
    {
        return [this, response](const FakeRequest&) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return response;
        };
    }
    void release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int held() const
    {
        const std::lock_guard lock(mutex_);
        return held_;
    }

    std::vector<FakeRequest> requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // Lets go of the requests so far, for a test that sends many.
    void forgetRequests()
    {
        const std::lock_guard lock(mutex_);
        requests_.clear();
    }
    // The requests for `path` (without query) so far.
    std::vector<FakeRequest> requests(const std::string& path) const
    {
        std::vector<FakeRequest> found;
        for (auto& request : requests())
            if (request.path() == path)
                found.push_back(request);
        return found;
    }

private:
    static std::string key(std::uint16_t port, const std::string& method, const std::string& path)
    {
        return std::to_string(port) + " " + method + " " + path;
    }

    void serve(std::uint16_t port, UniqueFd stream)
    {
        const std::lock_guard lock(mutex_);
        // The threads that have answered are joined as new ones start, so that a long run of
        // requests does not keep a stack for each.
        std::erase_if(answering_, [](Answering& each) {
            if (!*each.done)
                return false;
            each.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        answering_.push_back({std::thread([this, port, done, fd = std::make_shared<UniqueFd>(std::move(stream))] {
                                  answer(port, *fd);
                                  *done = true;
                              }),
                              done});
    }

    void answer(std::uint16_t port, UniqueFd& stream)
    {
        FakeRequest request;
        request.port = port;
        if (!read(stream.get(), request))
            return;
        Handler handler;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
            const auto found = handlers_.find(key(port, request.method, request.path()));
            if (found != handlers_.end())
                handler = found->second;
        }
        const FakeResponse response =
            handler ? handler(request) : FakeResponse{404, R"({"message":"not served by the fake guest"})"};
        const std::string raw =
            "HTTP/1.1 " + std::to_string(response.status) +
            " Fake\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(response.body.size()) +
            "\r\nConnection: close\r\n\r\n" + response.body;
        for (std::size_t sent = 0; sent < raw.size();) {
            const auto n = ::send(stream.get(), raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(stream.get(), SHUT_WR);
    }

    // One request: its head up to the blank line, then Content-Length bytes of body.
    static bool read(int fd, FakeRequest& request)
    {
        std::string raw;
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        char buffer[65536];
        while (headEnd == std::string::npos || raw.size() < headEnd + 4 + length) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            raw.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos)
                length = contentLength(raw.substr(0, headEnd));
        }
        const auto firstSpace = raw.find(' ');
        const auto secondSpace = raw.find(' ', firstSpace + 1);
        request.method = raw.substr(0, firstSpace);
        request.target = raw.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.body = raw.substr(headEnd + 4, length);
        return true;
    }

    static std::size_t contentLength(const std::string& head)
    {
        const std::string name = "\r\nContent-Length: ";
        const auto at = head.find(name);
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + name.size()));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<FakeRequest> requests_;
    struct Answering {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done; // set as its last step
    };
    std::vector<Answering> answering_;
    bool released_ = false;
    int held_ = 0;
};

} // namespace qb::test
