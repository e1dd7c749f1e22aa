#pragma once

// Connections of the guest service to its neighbours, and the byte pump between two of them.

#include "channel/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::guest {

// A blocking stream socket connected to the unix socket `path`, or nothing (errno says why).
UniqueFd connectUnix(const std::string& path);
// A blocking stream socket connected to `port` on the loopback address, or nothing.
UniqueFd connectLoopback(std::uint16_t port);

// Sends all of `bytes`; false when the socket failed first.
bool sendAll(int fd, std::string_view bytes);

// Copies bytes both ways until both directions have ended; blocks. The end of one direction
// reaches the other side as a half-close, so each side may go on sending after the other is done.
// An error in one direction ends both.
void pump(UniqueFd a, UniqueFd b);

// Copies from `from` to `to` until `from` ends, then half-closes `to`. False when a read or write
// failed: then both are shut down, so that whatever copies the other way stops too.
bool copyUntilEnd(int from, int to);

} // namespace qb::guest
