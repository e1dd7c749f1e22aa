#pragma once

// The settings that every descriptor of the host services gets; UniqueFd holds them.

#include "channel/unique_fd.h"

namespace qb {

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
