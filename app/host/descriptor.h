#pragma once

// Owning file descriptors and the socket settings that every descriptor of the host services gets.

#include <utility>

namespace qb {

// Owns one descriptor and closes it at the end of its life. -1 owns nothing.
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
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Makes `fd` close-on-exec and non-blocking. Sockets created here get both at creation; this is
// for descriptors handed in by others.
void makeCloseOnExecNonBlocking(int fd) noexcept;

// Makes `fd` blocking, for the calls that wait under a socket time-out instead.
void makeBlocking(int fd) noexcept;

// Sets TCP_NODELAY; a socket that is not TCP is left alone.
void setNoDelay(int fd) noexcept;

// Raises the soft limit of open descriptors to the hard limit, so that many relayed and
// forwarded connections do not run out of descriptors. Call once at start.
void raiseDescriptorLimit() noexcept;

} // namespace qb
