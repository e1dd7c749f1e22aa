#pragma once

// Copies bytes both ways between two connected stream sockets until both directions have ended.
// The end of one direction is passed on as a half-close (shutdown SHUT_WR of the other side),
// while the other direction goes on: a client that sends a request and half-closes still
// receives the whole answer.
//
// The sockets are non-blocking and served by readiness notifications on one executor (a strand
// or a one-thread loop), so one thread serves any number of splices. The bytes move through a
// pipe inside the kernel (splice), or through a buffer where a socket cannot splice. An idle
// direction holds neither; a busy one yields to others after a bounded amount of bytes, so that
// a long stream never starves a short request. The executor's threads must block SIGPIPE, as
// those of IOPool do: splice cannot be told to fail without the signal.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "app/host/descriptor.h"

namespace qb {

class StreamSplice : public std::enable_shared_from_this<StreamSplice> {
public:
    enum class OnFailure {
        endDirection, // a failed read or write ends that direction as at end of stream
        closeBoth,    // a failed read or write closes the splice at once
    };
    struct Options {
        std::size_t bufferSize = 65'536; // of the pipe or buffer of a busy direction
        OnFailure onFailure = OnFailure::endDirection;
        // A busy direction hands on about this many bytes, then lets other work of its executor
        // run before it goes on.
        std::size_t turnBytes = 1 << 20;
    };

    // Takes both descriptors, makes them non-blocking and starts copying. `finished` runs on
    // `executor` once, when both directions have ended or the splice was closed; it does not run
    // when the executor's context is destroyed first (then the descriptors are simply closed).
    static std::shared_ptr<StreamSplice> start(boost::asio::any_io_executor executor, UniqueFd first, UniqueFd second,
                                               Options options, std::function<void()> finished);

    // Any thread. Shuts both sockets down in both directions; the pumps see their streams end
    // and the splice finishes as usual.
    void shutdown();
    // Any thread. Closes both sockets at once and finishes.
    void close();

    struct Private;
    StreamSplice(Private, boost::asio::any_io_executor executor, UniqueFd first, UniqueFd second, Options options,
                 std::function<void()> finished);
    ~StreamSplice();
    StreamSplice(const StreamSplice&) = delete;
    StreamSplice& operator=(const StreamSplice&) = delete;

private:
    struct Direction;

    void pump(Direction& direction);
    ssize_t fill(Direction& direction) const;  // reads once into the buffer or pipe
    ssize_t drain(Direction& direction) const; // writes once from there
    void waitFor(Direction& direction, boost::asio::posix::stream_descriptor& socket,
                 boost::asio::posix::descriptor_base::wait_type what);
    void endOfStream(Direction& direction);
    void failed(Direction& direction);
    void closeNow();

    boost::asio::any_io_executor executor_;
    boost::asio::posix::stream_descriptor first_;
    boost::asio::posix::stream_descriptor second_;
    Options options_;
    std::function<void()> finished_;
    std::unique_ptr<Direction> forward_;  // first to second
    std::unique_ptr<Direction> backward_; // second to first
    bool closed_ = false;
};

} // namespace qb
