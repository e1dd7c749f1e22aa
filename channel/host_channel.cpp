/*
 * Runs a Multiplexer in the host role on a private io_context with a thread of its own, and hands
 * streams to users as one end of a socketpair. Opens are posted to that thread, so the multiplexer
 * needs no lock. Streams from the guest are matched there against the listener map, which callers
 * change from their own threads and which a mutex therefore guards. The state flags are atomics
 * for the same reason. The blocking calls wrap the asynchronous ones in a wait on a condition
 * variable.
 */
#include "channel/host_channel.h"

#include "channel/multiplexer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace qb::channel {

namespace asio = boost::asio;

namespace {

// A connected pair of stream sockets: first for the user, second for the channel.
std::optional<std::pair<UniqueFd, UniqueFd>> streamPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return std::nullopt;
    return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

} // namespace

struct HostChannel::State {
    asio::io_context io;
    // Keeps run() from returning while no operation is pending; the destructor lets go of it.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::shared_ptr<Multiplexer> mux;
    std::thread thread;
    std::atomic<bool> ready{false};
    std::atomic<bool> greeted{false};
    std::atomic<bool> ended{false};
    Ended onEnded;

    std::mutex mutex;
    std::map<std::uint16_t, Accepted> listeners;

    void accept(const PeerOpen& request, const Multiplexer::Reply& reply)
    {
        // The listener is copied under the lock and called without it, so it may itself call
        // listen() or stopListening().
        Accepted accepted;
        {
            std::scoped_lock lock(mutex);
            if (!request.dial) {
                if (const auto found = listeners.find(request.port); found != listeners.end())
                    accepted = found->second;
            }
        }
        if (!accepted) {
            reply({});
            return;
        }
        auto pair = streamPair();
        if (!pair) {
            reply({UniqueFd(), RefuseReason::Unreachable, errno});
            return;
        }
        reply({std::move(pair->second)});
        accepted(std::move(pair->first));
    }

    void open(PeerOpen target, Connected done)
    {
        auto pair = streamPair();
        if (!pair) {
            done({UniqueFd(), "No socket pair: " + std::system_category().message(errno)});
            return;
        }
        // Both ends sit in shared pointers to keep the lambdas copyable, as std::function requires
        // of what it stores. If the open fails, the user's end closes when the last lambda goes.
        auto user = std::make_shared<UniqueFd>(std::move(pair->first));
        asio::post(io,
                   [this, target = std::move(target), channelEnd = std::make_shared<UniqueFd>(std::move(pair->second)),
                    user, done = std::move(done)]() mutable {
                       mux->open(target, std::move(*channelEnd),
                                 [user, done = std::move(done)](std::optional<std::string> failure) {
                                     if (failure)
                                         done({UniqueFd(), std::move(*failure)});
                                     else
                                         done({std::move(*user), {}});
                                 });
                   });
    }
};

HostChannel::HostChannel(UniqueFd port, Ended ended) : state_(std::make_shared<State>())
{
    State& state = *state_;
    state.onEnded = std::move(ended);
    // The callbacks hold State by reference: a shared pointer would form a cycle through mux and
    // keep State alive for good. The references stay valid because the destructor joins the thread
    // and drops the multiplexer first.
    state.mux = Multiplexer::create(
        state.io, std::move(port), Role::Host,
        [&state](const PeerOpen& request, const Multiplexer::Reply& reply) { state.accept(request, reply); },
        [&state](const std::string& reason) {
            // The flags change before the user's callback runs, so it already sees ended() as
            // true.
            state.ended = true;
            state.ready = false;
            if (state.onEnded)
                state.onEnded(reason);
        });
    state.mux->onReadyChanged([&state](bool ready) {
        if (ready)
            state.greeted = true;
        state.ready = ready;
    });
    state.thread = std::thread([&state] {
        // A write to a closed port must fail with EPIPE, not kill the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        state.mux->start();
        state.io.run();
    });
}

// Must not run on the channel's own thread, for instance inside a callback, because a thread
// cannot join itself.
HostChannel::~HostChannel()
{
    State& state = *state_;
    // stop() has to run on the loop's thread. Clearing onEnded first keeps the user's callback
    // from hearing of a deliberate close, and without the work guard run() returns once the
    // cancelled handlers are done.
    asio::post(state.io, [&state] {
        state.onEnded = nullptr;
        state.mux->stop("The channel was closed.");
        state.work.reset();
    });
    state.thread.join();
    // The io_context still owns handlers that hold the multiplexer; run them out.
    state.io.restart();
    state.io.poll();
    state.mux.reset();
}

bool HostChannel::ready() const
{
    return state_->ready;
}

bool HostChannel::greeted() const
{
    return state_->greeted;
}

bool HostChannel::ended() const
{
    return state_->ended;
}

void HostChannel::connect(std::uint16_t guestPort, Connected done)
{
    state_->open(PeerOpen{guestPort, false, {}}, std::move(done));
}

void HostChannel::dial(const std::string& address, std::uint16_t port, Connected done)
{
    state_->open(PeerOpen{port, true, address}, std::move(done));
}

namespace {

// Waits for an asynchronous open. A stream that arrives after the time-out is closed again when
// the shared state goes.
Connection waitFor(const std::function<void(HostChannel::Connected)>& start, std::chrono::milliseconds timeout)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Connection> result;
    };
    auto shared = std::make_shared<Shared>();
    start([shared](Connection connection) {
        std::scoped_lock lock(shared->mutex);
        shared->result = std::move(connection);
        shared->changed.notify_all();
    });
    // Taken after start() returns, because the callback may run inside start() and locks the same
    // mutex.
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_for(lock, timeout, [&] { return shared->result.has_value(); });
    auto result = std::exchange(shared->result, std::nullopt);
    return result ? std::move(result).value() : Connection{UniqueFd(), "The guest did not answer in time."};
}

} // namespace

// Called on the channel's thread, this would time out: the posted open needs that same thread to
// run.
Connection HostChannel::connect(std::uint16_t guestPort, std::chrono::milliseconds timeout)
{
    return waitFor([&](Connected done) { connect(guestPort, std::move(done)); }, timeout);
}

Connection HostChannel::dial(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout)
{
    return waitFor([&](Connected done) { dial(address, port, std::move(done)); }, timeout);
}

void HostChannel::listen(std::uint16_t hostPort, Accepted accepted)
{
    std::scoped_lock lock(state_->mutex);
    state_->listeners[hostPort] = std::move(accepted);
}

// A listener that accept() has already copied may still be called after this returns.
void HostChannel::stopListening(std::uint16_t hostPort)
{
    std::scoped_lock lock(state_->mutex);
    state_->listeners.erase(hostPort);
}

} // namespace qb::channel
