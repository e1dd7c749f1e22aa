#pragma once

// Blocking helpers for the channel's tests: whole writes, reads to the end, and a wait for a
// condition.

#include "channel/unique_fd.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qb::test {

inline bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to end of stream (or an error).
inline std::string receiveAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(got));
    }
}

inline std::string receiveExactly(int fd, std::size_t size)
{
    std::string all;
    char buffer[65536];
    while (all.size() < size) {
        const auto got = ::recv(fd, buffer, std::min(sizeof buffer, size - all.size()), 0);
        if (got <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
}

// Whether `fd` reaches end of stream within the limit, discarding data before it.
inline bool seesEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const auto got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

inline bool holdsSoon(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Fills `fd` without blocking until nothing more fits; returns the number of bytes taken.
inline std::size_t fill(int fd)
{
    std::string chunk(65536, 'x');
    std::size_t total = 0;
    for (;;) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 200) <= 0)
            return total;
        const auto sent = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0)
            return total;
        total += static_cast<std::size_t>(sent);
    }
}

} // namespace qb::test
