/*
 * Small helpers that change one setting each by a system call and report no failure: when a call
 * fails, the setting stays as it was.
 */
#include "app/host/descriptor.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qb {

void makeCloseOnExecNonBlocking(int fd) noexcept
{
    // F_SETFD replaces the whole flag set, so the current flags are read first and the bit is
    // added; for an invalid descriptor the read gives -1 and nothing is set.
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    if (descriptorFlags >= 0)
        ::fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC);
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags >= 0)
        ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK);
}

void makeBlocking(int fd) noexcept
{
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags >= 0 && (statusFlags & O_NONBLOCK) != 0)
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
}

void setNoDelay(int fd) noexcept
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void raiseDescriptorLimit() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace qb
