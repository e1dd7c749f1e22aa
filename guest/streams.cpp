#include "guest/streams.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace qb::guest {

UniqueFd connectUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

UniqueFd connectLoopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

bool sendAll(int fd, std::string_view bytes)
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

bool copyUntilEnd(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const auto got = ::recv(from, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0) {
            (void)::shutdown(to, SHUT_WR);
            return true;
        }
        if (got < 0)
            break;
        if (!sendAll(to, {buffer, static_cast<std::size_t>(got)}))
            break;
    }
    (void)::shutdown(from, SHUT_RDWR);
    (void)::shutdown(to, SHUT_RDWR);
    return false;
}

void pump(UniqueFd a, UniqueFd b)
{
    std::thread back([from = b.get(), to = a.get()] { (void)copyUntilEnd(from, to); });
    (void)copyUntilEnd(a.get(), b.get());
    back.join();
}

} // namespace qb::guest
