#pragma once

// The machine opens guest streams in coroutines on the main thread; the relays and the
// forwarders ask for them from their own threads with a completion. These adapters join the
// two: each request runs `open` on the main thread and hands its stream to the completion, or
// -1 when it throws.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/host/socket_relay.h"
#include "app/host/tcp_port_forwarder.h"
#include "channel/unique_fd.h"

namespace qb {

// For a relay: `open` connects to the relay's guest port (Machine::connect).
SocketRelay::Connect connectOnMainThread(std::function<QCoro::Task<UniqueFd>()> open);

// For a forwarder: `dial` reaches an address as the guest sees it (Machine::dial).
TCPPortForwarder::Dial
dialOnMainThread(std::function<QCoro::Task<UniqueFd>(std::string host, std::uint16_t port)> dial);

} // namespace qb
