// Load and peers for bench/relay.sh: an upstream that stands in for the guest's services, the
// relay and the forwarder as separate processes, and clients that measure throughput,
// connection rate and idle connections.
//
//   relay_bench free-ports COUNT
//   relay_bench upstream unix:PATH|tcp:PORT      sinks a stream and answers "y" at its end;
//                                               a stream starting with "e" is echoed instead
//   relay_bench relay LISTEN_PATH UPSTREAM_PATH
//   relay_bench forwarder LISTEN_PORT UPSTREAM_PORT
//   relay_bench throughput TARGET STREAMS MIB_PER_STREAM   prints MB/s
//   relay_bench rate TARGET CONNECTIONS PARALLEL           prints connections per second, or fails
//                                                          with the count of each way they failed
//   relay_bench idle TARGET COUNT                          holds COUNT echoed connections until
//                                                          standard input ends

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/host/descriptor.h"
#include "app/host/socket_relay.h"
#include "app/host/tcp_port_forwarder.h"

namespace {

using qb::UniqueFd;
using Clock = std::chrono::steady_clock;

// The size of each read buffer and the largest single send. Throughput runs send 4 chunks per MiB,
// since 4 * 262,144 = 1,048,576.
constexpr std::size_t chunk = 262'144;

// Throws for text that is no number and for numbers outside 1 to 65535, so no caller has to check
// the result.
std::uint16_t portOf(const std::string& text)
{
    const long value = std::stol(text);
    // The range is checked while the value is still a long: narrowed first, 70000 would turn into
    // port 4464 and pass. 0 is refused because binding to it means "pick any port".
    if (value < 1 || value > 65535)
        throw std::out_of_range("port " + text);
    return static_cast<std::uint16_t>(value);
}

// Throws std::length_error when the path does not fit.
sockaddr_un unixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the last byte must stay zero: the copy
    // below brings no terminator and relies on the zeroed struct for it. With Linux's 108 bytes
    // the longest path is 107.
    if (path.size() >= sizeof address.sun_path)
        throw std::length_error(path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Port 0 is allowed here, unlike in portOf: freePorts binds to it so that the kernel chooses.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// "unix:PATH" or "tcp:PORT" on 127.0.0.1.
UniqueFd connectTo(const std::string& target)
{
    // A target without the "unix:" prefix is taken as "tcp:PORT", and its first four characters
    // are cut off unread.
    if (target.starts_with("unix:")) {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = unixAddress(target.substr(5));
        // A failed socket or connect comes back as an empty descriptor, so that callers can count
        // or report it. A bad path or port still throws, from unixAddress or portOf.
        if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return {};
        return socket;
    }
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = loopback(portOf(target.substr(4)));
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return socket;
}

// Takes the same target forms as connectTo, but throws when it cannot bind, because a server mode
// has nothing to do without its listener.
UniqueFd listenOn(const std::string& target)
{
    if (target.starts_with("unix:")) {
        // A socket file left by an earlier run would make bind fail with EADDRINUSE, so the path
        // is unlinked first.
        const std::string path = target.substr(5);
        ::unlink(path.c_str());
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = unixAddress(path);
        if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind " + path);
        ::listen(socket.get(), 1024);
        return socket;
    }
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // SO_REUSEADDR lets a new run bind the port while connections of the last run are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const auto address = loopback(portOf(target.substr(4)));
    if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bind " + target);
    ::listen(socket.get(), 1024);
    return socket;
}

// Returns true only when the whole count was handed to the kernel. The sockets block, so a slow
// reader holds the caller here, and that is how back-pressure reaches the measured senders.
bool sendAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        // send may take fewer bytes than asked, so the loop moves on by what it took. MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of a signal.
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads to the end of the peer's direction; returns what the last read brought.
std::string drain(int fd)
{
    std::string last;
    std::vector<char> buffer(chunk);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // An orderly end and a read error both finish the loop and give the same result. A caller
        // that must tell them apart has to clear errno before the call and look at it afterwards,
        // as failureOf does.
        if (got <= 0)
            return last;
        last.assign(buffer.data(), static_cast<std::size_t>(got));
    }
}

// Runs on a thread of its own and owns the connection, which closes on every return. The first
// byte alone picks the mode: throughput sends 's' and rate sends "x", so both are sunk, while idle
// sends "e" and is echoed.
void serveUpstream(UniqueFd connection)
{
    std::vector<char> buffer(chunk);
    ssize_t got = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    if (got > 0 && buffer[0] == 'e') {
        do {
            if (!sendAll(connection.get(), buffer.data(), static_cast<std::size_t>(got)))
                return;
            got = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
        } while (got > 0);
        return;
    }
    // The loop ends when the client shuts down its sending side. The other direction is still open
    // then, so the "y" can reach the client, and it tells that the upstream has read the stream to
    // its end.
    while (got > 0)
        got = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    sendAll(connection.get(), "y", 1);
}

// Gives every connection a detached thread and returns only when accept fails for a reason that
// retrying would not cure.
int upstream(const std::string& target)
{
    UniqueFd listener = listenOn(target);
    for (;;) {
        const int connection = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // A signal, or a client that gave up before it was accepted, says nothing about the
            // listener, so accepting goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // When descriptors run out, the waiting connection stays in the queue and accept would
            // fail again at once. The short sleep keeps this loop from spinning until other
            // connections close.
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return 1;
        }
        std::thread(serveUpstream, UniqueFd(connection)).detach();
    }
}

// pause returns after a signal handler has run, so it is called in a loop. The objects of the
// calling function live as long as the process, as their destructors are never reached.
[[noreturn]] void waitForever()
{
    for (;;)
        ::pause();
}

// The relay's and the forwarder's way to the upstream; a connection it cannot make is told, so
// that a failed round says on whose side it failed.
int dialUpstream(const std::string& target)
{
    UniqueFd socket = connectTo(target);
    if (!socket)
        std::fprintf(stderr, "relay_bench: upstream %s: %s\n", target.c_str(), std::strerror(errno));
    // Ownership leaves this function with the raw number: the UniqueFd here no longer closes it.
    return socket.release();
}

// The dial runs inside the callback, so done is called before the callback returns. The path is
// captured by value, which keeps the callback independent of this function's arguments.
int relay(const std::string& listenPath, const std::string& upstreamPath)
{
    auto relay = qb::SocketRelay::unixSocket(listenPath);
    relay->start([upstreamPath](const std::function<void(int)>& done) { done(dialUpstream("unix:" + upstreamPath)); });
    waitForever();
}

// Uses only the port it is handed: the address argument of the callback is ignored and the dial
// goes to 127.0.0.1.
int forwarder(std::uint16_t listenPort, std::uint16_t upstreamPort)
{
    qb::TCPPortForwarder forwarder([](const std::string&, std::uint16_t port, const std::function<void(int)>& done) {
        done(dialUpstream("tcp:" + std::to_string(port)));
    });
    forwarder.update("127.0.0.1", "127.0.0.1", {listenPort}, upstreamPort);
    waitForever();
}

// Each stream has a connection and a sending thread. The printed rate is the payload of all
// streams over the time from the first thread's start to the last answer.
int throughput(const std::string& target, int streams, long mebibytes)
{
    // The upper bound of 2^20 MiB is 1 TiB for each stream, which the shift by 20 below turns into
    // 2^40 bytes.
    if (streams < 1 || mebibytes < 1 || mebibytes > (1L << 20))
        throw std::out_of_range("streams and MiB must be positive");
    const std::size_t perStream = static_cast<std::size_t>(mebibytes) << 20;
    std::atomic<int> failures = 0;
    std::vector<UniqueFd> sockets;
    // All connections are made before the clock starts, so connecting is not measured. It also
    // comes before any thread exists: a throw while joinable threads were alive would end the
    // process.
    for (int i = 0; i < streams; ++i) {
        sockets.push_back(connectTo(target));
        if (!sockets.back())
            throw std::runtime_error("connect " + target);
    }
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (auto& socket : sockets) {
        // The descriptor number is copied into each thread and the vector keeps ownership, so
        // sockets must stay unchanged until the joins are done.
        senders.emplace_back([&, fd = socket.get()] {
            std::vector<char> buffer(chunk, 's');
            for (std::size_t sent = 0; sent < perStream; sent += chunk) {
                if (!sendAll(fd, buffer.data(), std::min(chunk, perStream - sent))) {
                    ++failures;
                    return;
                }
            }
            ::shutdown(fd, SHUT_WR);
            // Waiting for "y" after the shutdown keeps the clock running until the upstream has
            // read everything. Without it, bytes still in socket buffers would count as delivered.
            if (drain(fd) != "y")
                ++failures;
        });
    }
    for (auto& sender : senders)
        sender.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures > 0)
        throw std::runtime_error(target + ": " + std::to_string(failures.load()) + " streams failed");
    // MB here means 10^6 bytes although the input is in MiB: 4 streams of 256 MiB in 2 s are
    // 1,073,741,824 bytes, printed as 536.9.
    std::printf("%.1f\n", static_cast<double>(perStream) * streams / seconds / 1e6);
    return 0;
}

// Why a connection of `rate` failed: the step and its errno, or the answer that came instead of "y".
std::string failureOf(const std::string& target)
{
    UniqueFd socket = connectTo(target);
    if (!socket)
        return std::string("connect: ") + std::strerror(errno);
    if (!sendAll(socket.get(), "x", 1))
        return std::string("send: ") + std::strerror(errno);
    if (::shutdown(socket.get(), SHUT_WR) != 0)
        return std::string("shutdown: ") + std::strerror(errno);
    // recv leaves errno alone at an orderly end, so clearing it first makes a later non-zero value
    // mean a failed read.
    errno = 0;
    const std::string answer = drain(socket.get());
    // An empty string means success. The answer is checked before errno, so a "y" counts even if
    // the connection ends with an error after it.
    if (answer == "y")
        return {};
    if (errno != 0)
        return std::string("read: ") + std::strerror(errno);
    return answer.empty() ? "closed without an answer" : "wrong answer";
}

// Prints a rate only if every connection succeeded, as a mix of fast failures and real round trips
// would not be comparable.
int rate(const std::string& target, int connections, int parallel)
{
    if (connections < 1 || parallel < 1)
        throw std::out_of_range("connections and parallel must be positive");
    std::atomic<int> next = 0;
    std::mutex mutex;
    std::map<std::string, int> failures;
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < parallel; ++i) {
        workers.emplace_back([&] {
            // The shared counter hands out the work, so exactly the asked number of connections is
            // tried whatever the speed of each worker. With 1000 connections and 8 workers it ends
            // at 1008, since each worker takes one number too many before it stops.
            while (next++ < connections) {
                if (const std::string failure = failureOf(target); !failure.empty()) {
                    const std::lock_guard lock(mutex);
                    // Equal texts share one entry, so a thousand refused connections become one
                    // count.
                    ++failures[failure];
                }
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The workers have been joined, so the map is read without the lock.
    if (!failures.empty()) {
        std::string counts;
        int total = 0;
        for (const auto& [failure, count] : failures) {
            // The map is sorted by text, which gives for example "1 closed without an answer, 3
            // connect: Connection refused" with a total of 4.
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + failure;
            total += count;
        }
        throw std::runtime_error(target + ": " + std::to_string(total) + " connections failed (" + counts + ")");
    }
    std::printf("%.0f\n", connections / seconds);
    return 0;
}

int idle(const std::string& target, int count)
{
    std::vector<UniqueFd> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(connectTo(target));
        char echoed = 0;
        // A connection counts only once its byte has come back. connect alone succeeds as soon as
        // the nearest listener has queued it, while the echo shows that the whole way to the
        // upstream is up.
        if (!sockets.back() || !sendAll(sockets.back().get(), "e", 1) ||
            ::recv(sockets.back().get(), &echoed, 1, 0) != 1)
            throw std::runtime_error("idle connection " + std::to_string(i));
    }
    std::puts("ready");
    // Output to a pipe is held in a buffer, so without the flush a waiting reader would not see
    // "ready" while this process goes on.
    std::fflush(stdout);
    std::string ignored;
    // Lines are read and dropped until input ends. Returning then closes the held connections.
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}

int freePorts(int count)
{
    // The probes stay bound until the function returns, so the kernel cannot give out the same
    // port twice in one call.
    std::vector<UniqueFd> probes;
    for (int i = 0; i < count; ++i) {
        probes.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        auto address = loopback(0);
        socklen_t length = sizeof address;
        if (!probes.back() ||
            ::bind(probes.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(probes.back().get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no free port");
        std::printf("%u\n", ntohs(address.sin_port));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is dropped, so args[0] is the mode and the sizes tested below include it:
    // "relay" with its two paths makes 3.
    const std::vector<std::string> args(argv + 1, argv + argc);
    ::signal(SIGPIPE, SIG_IGN);
    qb::raiseDescriptorLimit();
    try {
        // Numbers are parsed inside the try block, so a malformed one is reported with status 1
        // like a failed run. An unknown mode or a wrong number of arguments falls through to
        // status 2.
        const std::string mode = args.empty() ? "" : args[0];
        if (mode == "free-ports" && args.size() == 2)
            return freePorts(std::stoi(args[1]));
        if (mode == "upstream" && args.size() == 2)
            return upstream(args[1]);
        if (mode == "relay" && args.size() == 3)
            return relay(args[1], args[2]);
        if (mode == "forwarder" && args.size() == 3)
            return forwarder(portOf(args[1]), portOf(args[2]));
        if (mode == "throughput" && args.size() == 4)
            return throughput(args[1], std::stoi(args[2]), std::stol(args[3]));
        if (mode == "rate" && args.size() == 4)
            return rate(args[1], std::stoi(args[2]), std::stoi(args[3]));
        if (mode == "idle" && args.size() == 3)
            return idle(args[1], std::stoi(args[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay_bench: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "relay_bench: unknown command (see the head of relay_bench.cpp)\n");
    return 2;
}
