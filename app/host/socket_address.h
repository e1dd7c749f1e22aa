#pragma once

// The unix socket address of a path, as the relays bind it and the HTTP client connects to it.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string_view>

namespace qb {

// The longest path that a unix socket address holds, its zero byte included. It is the path
// field of the smallest address record among the platforms the app runs on, and it holds on
// every platform, so that a socket folder that works on one works on all.
inline constexpr std::size_t unixSocketPathCapacity = 104;

// The address of `path`, passed with sizeof(sockaddr_un). Throws AppFailure "Socket-Pfad ist zu
// lang." when the path's bytes and their zero byte exceed unixSocketPathCapacity.
sockaddr_un unixSocketAddress(std::string_view path);

} // namespace qb
