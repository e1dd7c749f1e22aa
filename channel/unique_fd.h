#pragma once

// An owned file descriptor, closed when it goes out of scope. The one holder of descriptors in
// every program: it sits here, in the lowest layer, which uses nothing else of ours, so that the
// channel, the guest, the platform layer, the host services and the companion can all hold their
// descriptors the same way. Header only, no Qt.

#include <unistd.h>

#include <utility>

namespace qb {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what is held, if anything, and holds `fd` instead (-1: nothing).
    void reset(int fd = -1) noexcept
    {
        const int old = std::exchange(fd_, fd);
        if (old >= 0)
            (void)::close(old); // After EINTR the descriptor is gone on Linux: never retry a close.
    }

private:
    int fd_ = -1;
};

} // namespace qb
