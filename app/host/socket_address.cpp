/*
 * Builds a unix socket address and refuses a path that does not fit: 103 bytes pass, 104 throw.
 */
#include "app/host/socket_address.h"

#include <cstring>

#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

sockaddr_un unixSocketAddress(std::string_view path)
{
    static_assert(sizeof(sockaddr_un::sun_path) >= unixSocketPathCapacity);
    if (path.size() + 1 > unixSocketPathCapacity)
        throw AppFailure(localized("Socket-Pfad ist zu lang."));
    // Zeroed first, so the copied path ends in a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

} // namespace qb
