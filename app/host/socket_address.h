#pragma once

// The unix socket address of a path, as the relays bind it and the HTTP client connects to it.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string_view>

namespace qb {

// The longest path that a unix socket address holds, its zero byte included: the whole path
// field of this platform's address record (108 bytes on Linux).
inline constexpr std::size_t unixSocketPathCapacity = sizeof(sockaddr_un::sun_path);

// The address of `path`, passed with sizeof(sockaddr_un). Throws AppFailure "Socket-Pfad ist zu
// lang." when the path's bytes and their zero byte exceed unixSocketPathCapacity.
sockaddr_un unixSocketAddress(std::string_view path);

} // namespace qb
