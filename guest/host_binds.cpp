#include "guest/host_binds.h"

#include "channel/wire.h"
#include "shared/failure.h"

#include <boost/asio/post.hpp>

#include <future>
#include <memory>

namespace qb::guest {

namespace {

constexpr auto connectLimit = std::chrono::seconds(30);
// Sharing a folder with a running VM takes the host a while, and it may ask the user first.
constexpr auto replyLimit = std::chrono::seconds(300);

} // namespace

TerminalMountReply converse(int stream, const TerminalMountRequest& request, std::chrono::seconds timeout)
{
    TerminalMountIO::configure(stream, timeout);
    try {
        TerminalMountIO::write(request, stream);
        return TerminalMountIO::read<TerminalMountReply>(stream);
    } catch (const std::exception& error) {
        return {.success = false, .error = describe(error)};
    }
}

std::optional<TerminalMountReply> askHost(boost::asio::io_context& io, channel::GuestChannel& channel,
                                          const TerminalMountRequest& request)
{
    auto connected = std::make_shared<std::promise<channel::Connection>>();
    auto future = connected->get_future();
    boost::asio::post(io, [&channel, connected] {
        if (!channel.hostReady()) {
            connected->set_value({UniqueFd(), "The host has not announced itself."});
            return;
        }
        channel.connect(channel::ports::mounts,
                        [connected](channel::Connection connection) { connected->set_value(std::move(connection)); });
    });
    if (future.wait_for(connectLimit) != std::future_status::ready)
        return std::nullopt;
    const auto connection = future.get();
    if (!connection)
        return std::nullopt;
    return converse(connection.stream.get(), request, replyLimit);
}

} // namespace qb::guest
