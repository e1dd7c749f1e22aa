// The host end of the channel reading whatever a guest might send. The input is the byte stream
// from the guest; the host has two streams of its own open and listens on the mount port, so that
// answers, data, credit and half-closes all meet a state they can break.

#include "channel/multiplexer.h"
#include "channel/wire.h"

#include <boost/asio/io_context.hpp>

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace qb;
using namespace qb::channel;

std::pair<UniqueFd, UniqueFd> streamPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        __builtin_trap();
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void drain(int fd)
{
    char scratch[65536];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    boost::asio::io_context io;
    auto [hostPort, guestPort] = streamPair();
    std::vector<UniqueFd> users;
    auto mux = Multiplexer::create(
        io, std::move(hostPort), Role::Host,
        [&users](const PeerOpen& request, const Multiplexer::Reply& reply) {
            if (request.dial || request.port != ports::mounts) {
                reply({});
                return;
            }
            auto [user, channelEnd] = streamPair();
            reply({std::move(channelEnd)});
            users.push_back(std::move(user));
        },
        [](const std::string&) {}, Limits{8, 8, 4096});
    mux->start();
    for (int i = 0; i < 2; ++i) {
        auto [user, channelEnd] = streamPair();
        (void)::send(user.get(), "request", 7, MSG_NOSIGNAL);
        mux->open(PeerOpen{ports::control, false, {}}, std::move(channelEnd), [](std::optional<std::string>) {});
        users.push_back(std::move(user));
    }
    io.poll();

    std::size_t offset = 0;
    while (offset < size && !mux->ended()) {
        const auto sent = ::send(guestPort.get(), data + offset, size - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
            offset += static_cast<std::size_t>(sent);
        else if (sent < 0 && errno != EAGAIN)
            break;
        io.poll();
        drain(guestPort.get());
        for (const auto& user : users)
            drain(user.get());
    }
    (void)::shutdown(guestPort.get(), SHUT_WR);
    io.run(); // the port's end of stream ends the channel
    if (!mux->ended())
        __builtin_trap();
    return 0;
}
