// quillbarrow-guest: the guest service. It owns the guest end of the channel, starts the Docker
// Engine and serves the host's ports: the engine through its proxy (2375), the control protocol
// (2376), the SMB server of the volumes (2377) and the terminal (2379). It asks the host for
// host folders on the host's port 2378. Started by the guest's init, which restarts it whenever it
// ends.

#include "channel/guest_channel.h"
#include "channel/wire.h"
#include "guest/control_server.h"
#include "guest/engine.h"
#include "guest/engine_proxy.h"
#include "guest/host_binds.h"
#include "guest/network.h"
#include "guest/process.h"
#include "guest/service.h"
#include "guest/streams.h"
#include "guest/terminal.h"
#include "platform/files.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace qb;

constexpr auto portWait = std::chrono::milliseconds(100);

UniqueFd openPort()
{
    const std::string path = "/dev/virtio-ports/" + std::string(channel::portName);
    for (int attempt = 0;; ++attempt) {
        if (auto port = channel::openPortDevice(path))
            return port;
        if (attempt == 50)
            (void)std::fprintf(stderr, "quillbarrow-guest: waiting for %s\n", path.c_str());
        std::this_thread::sleep_for(portWait);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "dhcp-event")
        return guest::handleDhcpEvent(argv[2]);
    if (argc != 1) {
        (void)std::fprintf(stderr, "usage: quillbarrow-guest\n");
        return 2;
    }
    (void)::signal(SIGPIPE, SIG_IGN);
    files::createFolders("/run/quillbarrow", 0755);

    guest::Engine engine;
    engine.start();
    std::thread([&engine] {
        if (engine.waitUntilAnswering(std::chrono::minutes(5)))
            guest::mark("engine answers");
        else if (!engine.failure())
            guest::mark("engine did not start");
    }).detach();
    guest::GuestService service(engine);

    boost::asio::io_context io;
    int status = 0;
    bool stopping = false;
    // A channel that broke cannot be mended here: end, and init starts the service afresh.
    channel::GuestChannel channel(io, openPort(), [&](const std::string& reason) {
        if (stopping)
            return;
        (void)std::fprintf(stderr, "quillbarrow-guest: %s\n", reason.c_str());
        status = 1;
        io.stop();
    });
    guest::EngineProxy proxy(
        {.engineSocket = guest::engineSocket,
         .bridged = [&service] { return service.bridged(); },
         .ipv6 = [&service] { return service.ipv6(); },
         .askHost = [&io,
                     &channel](const TerminalMountRequest& request) { return guest::askHost(io, channel, request); },
         .shareMounts = [&service] { return service.shareMounts(); },
         .engineFailure = [&engine] { return engine.failure(); }});
    channel.serve(channel::ports::engine, [&proxy](UniqueFd stream) {
        std::thread([&proxy, stream = std::move(stream)]() mutable { proxy.serve(std::move(stream)); }).detach();
    });
    channel.serve(channel::ports::control, [&service](UniqueFd stream) {
        std::thread([&service, stream = std::move(stream)]() mutable {
            guest::serveControl(std::move(stream), service);
        }).detach();
    });
    channel.serve(channel::ports::smb, [](UniqueFd stream) {
        std::thread([stream = std::move(stream)]() mutable {
            if (auto server = guest::connectLoopback(guest::smbPort))
                guest::pump(std::move(stream), std::move(server));
        }).detach();
    });
    channel.serve(channel::ports::terminal, [](UniqueFd stream) {
        std::thread([stream = std::move(stream)]() mutable { guest::runTerminal(std::move(stream)); }).detach();
    });
    channel.start();
    guest::mark("guest service listening");

    boost::asio::signal_set stop(io, SIGTERM, SIGINT);
    stop.async_wait([&](const boost::system::error_code&, int) {
        stopping = true;
        channel.stop();
        io.stop();
    });
    io.run();
    return status;
}
