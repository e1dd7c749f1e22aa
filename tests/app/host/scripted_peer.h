#pragma once

// A unix socket server for the HTTP client's tests: it accepts connections on its own thread,
// reads each request head (and the body its Content-Length announces), keeps what it read, and
// answers with the test's script.

#include "tests/support/temporary_folder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qb::test {

class ScriptedPeer {
public:
    // Given the connection and the request read from it; writes the answer and returns. The peer
    // closes the connection afterwards.
    using Script = std::function<void(int connection, const std::string& request)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            throw std::runtime_error("cannot listen");
        thread_ = std::thread([this] { serve(); });
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer()
    {
        stopping_ = true;
        wakeAcceptor();
        thread_.join();
        for (auto& session : sessions_)
            session.join();
        ::close(listener_);
    }

    std::string path() const { return folder_ / "peer.sock"; }

    std::vector<std::string> requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    // Writes all of `bytes`, or as much as the client takes before it closes.
    static void send(int connection, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Blocks until the client closes its end, or until it has been silent for `limit` (0: none).
    // True when the client closed it.
    static bool waitForClose(int connection, std::chrono::seconds limit = std::chrono::seconds(0))
    {
        const timeval wait{.tv_sec = static_cast<time_t>(limit.count()), .tv_usec = 0};
        (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        ssize_t received = 0;
        while ((received = ::recv(connection, &byte, 1, 0)) > 0) {
        }
        return received == 0;
    }

private:
    void wakeAcceptor() const
    {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path().c_str(), sizeof address.sun_path - 1);
        (void)::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(client);
    }

    void serve()
    {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            if (stopping_) {
                ::close(connection);
                return;
            }
            sessions_.emplace_back([this, connection] {
                const auto request = readRequest(connection);
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                script_(connection, request);
                ::close(connection);
            });
        }
    }

    static std::string readRequest(int connection)
    {
        std::string request;
        char buffer[4096];
        for (;;) {
            const auto headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto lengthAt = request.find("Content-Length: ");
                const auto length = lengthAt == std::string::npos ? 0 : std::stoul(request.substr(lengthAt + 16));
                if (request.size() >= headEnd + 4 + length)
                    return request;
            }
            const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0)
                return request;
            request.append(buffer, static_cast<std::size_t>(received));
        }
    }

    TemporaryFolder folder_;
    Script script_;
    int listener_ = -1;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> sessions_; // touched by the accepting thread and, once it ended, the destructor
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The number of descriptors this process has open.
inline std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace qb::test
