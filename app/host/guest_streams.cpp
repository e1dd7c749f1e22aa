/*
 * A request is posted to the main thread, where a coroutine awaits the stream and then calls the
 * completion on that same thread; the dialling adapter binds host and port and reuses the
 * connecting one.
 */
#include "app/host/guest_streams.h"

#include "platform/async/main_thread.h"

namespace qb {
namespace {

// Both functions come by value: the coroutine's frame must keep them across the wait.
QCoro::Task<> deliver(std::function<QCoro::Task<UniqueFd>()> open, std::function<void(int)> done)
{
    UniqueFd stream;
    try {
        stream = co_await open();
    } catch (...) {
        stream.reset(); // no stream: the completion learns it from -1
    }
    // Ownership passes with the bare number, so the completion has to close it.
    done(stream.release());
}

} // namespace

SocketRelay::Connect connectOnMainThread(std::function<QCoro::Task<UniqueFd>()> open)
{
    return [open = std::move(open)](std::function<void(int)> done) {
        async::postToMainThread([open, done = std::move(done)] { auto running = deliver(open, done); });
    };
}

TCPPortForwarder::Dial dialOnMainThread(std::function<QCoro::Task<UniqueFd>(std::string host, std::uint16_t port)> dial)
{
    return [dial = std::move(dial)](const std::string& host, std::uint16_t port, std::function<void(int)> done) {
        connectOnMainThread([dial, host, port] { return dial(host, port); })(std::move(done));
    };
}

} // namespace qb
