/*
 * Runs an accept loop on its own thread behind a Unix socket. The constructor binds and listens
 * before starting that thread, so clients can connect as soon as it returns. Connections are
 * served one at a time, and a request is stored under the mutex before its reply is written, so a
 * client that has its answer finds its request in the list. The destructor sets the stop flag,
 * wakes the accept, and joins before it closes the listener and removes the path.
 */
#pragma once

// The app's side of the terminal-mount socket for tests: it records every request and answers
// each with the reply it is given.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shared/terminal_mount.h"

namespace qb::test {

class FakeMountServer {
public:
    FakeMountServer(std::string path, TerminalMountReply reply) : path_(std::move(path)), reply_(std::move(reply))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = TerminalMountIO::address(path_);
        // bind fails if the path already exists, so servers sharing a path must follow one
        // another, each unlinking it at its end.
        if (listener_ < 0 || ::bind(listener_, address.get(), address.length) != 0 || ::listen(listener_, 8) != 0)
            throw std::system_error(errno, std::generic_category(), "fake mount server");
        thread_ = std::thread([this] { serve(); });
    }
    FakeMountServer(const FakeMountServer&) = delete;
    FakeMountServer& operator=(const FakeMountServer&) = delete;
    ~FakeMountServer()
    {
        // Set before the wake-up connection, so that the loop sees the flag when accept returns.
        stopping_ = true;
        // Wake the accept with one last connection.
        const int wake = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = TerminalMountIO::address(path_);
        if (wake >= 0)
            (void)::connect(wake, address.get(), address.length);
        thread_.join();
        ::close(wake);
        ::close(listener_);
        ::unlink(path_.c_str());
    }

    std::vector<TerminalMountRequest> requests() const
    {
        // Returns a copy made under the lock, because the serving thread may still be appending.
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve()
    {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (stopping_) {
                if (connection >= 0)
                    ::close(connection);
                return;
            }
            if (connection < 0)
                continue;
            TerminalMountIO::configure(connection, std::chrono::seconds(5));
            try {
                auto request = TerminalMountIO::read<TerminalMountRequest>(connection);
                {
                    const std::lock_guard lock(mutex_);
                    requests_.push_back(std::move(request));
                }
                TerminalMountIO::write(reply_, connection);
            } catch (const std::exception&) {
                // A broken client is the client's test to judge.
            }
            ::close(connection);
        }
    }

    std::string path_;
    TerminalMountReply reply_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<TerminalMountRequest> requests_;
    std::thread thread_;
};

} // namespace qb::test
