#pragma once

// The guest's requests to the host for host folders: one TerminalMountRequest on a stream of the
// host's port 2378, one TerminalMountReply back, as the terminal companion asks the app.

#include "channel/guest_channel.h"
#include "shared/terminal_mount.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

namespace qb::guest {

// The host's reply on a connected stream. A stream that breaks gives a reply that says so: the
// folders are not known to be there.
TerminalMountReply converse(int stream, const TerminalMountRequest& request, std::chrono::seconds timeout);

// Asks the host over `channel`, which runs on `io`; blocks, and must not run on `io`'s thread.
// Nothing when the host does not listen for such requests (an app without them, or none yet).
std::optional<TerminalMountReply> askHost(boost::asio::io_context& io, channel::GuestChannel& channel,
                                          const TerminalMountRequest& request);

} // namespace qb::guest
