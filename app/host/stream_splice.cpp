/*
 * Copies bytes between two sockets both ways until both directions have ended or the pair is
 * closed. start() posts one pump() per direction to the executor; pump() alternates fill() and
 * drain() and, when a socket would block, leaves a wait through waitFor() that calls it again.
 * Bytes go through a kernel pipe where that works, else through a buffer. The directions share the
 * two sockets and closed_ without a lock, so their handlers must run on the executor one at a
 * time; shutdown() and close() therefore post their work.
 */
#include "app/host/stream_splice.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

namespace qb {
namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

// Buffers of directions that went idle, kept per thread for the next busy direction.
class BufferPool {
public:
    // Only a buffer of exactly this size is reused. A new one is left uninitialised, since recv
    // writes the bytes before they are sent on.
    std::unique_ptr<char[]> take(std::size_t size)
    {
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->first == size) {
                auto buffer = std::move(it->second);
                free_.erase(it);
                return buffer;
            }
        }
        return std::make_unique_for_overwrite<char[]>(size);
    }

    void give(std::size_t size, std::unique_ptr<char[]> buffer)
    {
        if (buffer && free_.size() < kept)
            free_.emplace_back(size, std::move(buffer));
    }

private:
    static constexpr std::size_t kept = 4;
    std::vector<std::pair<std::size_t, std::unique_ptr<char[]>>> free_;
};

BufferPool& pool()
{
    thread_local BufferPool buffers;
    return buffers;
}

// A pipe that carries one direction's bytes inside the kernel.
struct Pipe {
    UniqueFd out; // read end
    UniqueFd in;  // write end
    explicit operator bool() const { return bool(in); }
};

// Empty pipes of directions that went idle, kept per thread like the buffers.
class PipePool {
public:
    // An empty pipe of about `size` bytes, or none when no pipe can be made.
    Pipe take(std::size_t size)
    {
        if (!free_.empty()) {
            Pipe pipe = std::move(free_.back());
            free_.pop_back();
            return pipe;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        const int wanted = static_cast<int>(std::min<std::size_t>(size, std::numeric_limits<int>::max()));
        ::fcntl(ends[1], F_SETPIPE_SZ, wanted); // a smaller pipe only costs calls
        return {UniqueFd(ends[0]), UniqueFd(ends[1])};
    }

    // The pipe must be empty, or its bytes would come out in whichever connection takes it next.
    void give(Pipe pipe)
    {
        if (pipe && free_.size() < kept)
            free_.push_back(std::move(pipe));
    }

private:
    static constexpr std::size_t kept = 4;
    std::vector<Pipe> free_;
};

PipePool& pipes()
{
    thread_local PipePool idle;
    return idle;
}

// pump() counts on calls that return EAGAIN rather than block, since a blocked call would hold up
// everything else on that thread.
Descriptor adopt(const asio::any_io_executor& executor, UniqueFd fd)
{
    makeCloseOnExecNonBlocking(fd.get());
    return Descriptor(executor, fd.release());
}

} // namespace

struct StreamSplice::Private {};

struct StreamSplice::Direction {
    Descriptor& from;
    Descriptor& to;
    std::unique_ptr<char[]> buffer{};
    std::size_t count = 0;  // bytes in the buffer
    std::size_t offset = 0; // of which already written
    bool ended = false;
    // Splicing moves the bytes through a pipe inside the kernel, without copying them out.
    bool splicing = true;
    Pipe pipe{};
    std::size_t inPipe = 0; // bytes in the pipe

    // Bytes read and not yet written, in the pipe or the buffer.
    std::size_t pending() const { return splicing ? inPipe : count - offset; }
    void filled(std::size_t bytes)
    {
        if (splicing)
            inPipe = bytes;
        else
            count = bytes, offset = 0;
    }
    void drained(std::size_t bytes)
    {
        if (splicing) {
            inPipe -= bytes;
            return;
        }
        // With 10 bytes buffered and 4 sent, offset is 4 and 6 stay pending; sending those resets
        // both fields to 0.
        offset += bytes;
        if (offset == count)
            count = offset = 0;
    }
};

std::shared_ptr<StreamSplice> StreamSplice::start(asio::any_io_executor executor, UniqueFd first, UniqueFd second,
                                                  Options options, std::function<void()> finished)
{
    auto splice = std::make_shared<StreamSplice>(Private{}, executor, std::move(first), std::move(second), options,
                                                 std::move(finished));
    // Posted, so no pump runs inside this call: SocketRelay's startSession holds its lock here,
    // and a pump that ended at once would call finished, whose endSession takes the same lock.
    asio::post(executor, [splice] {
        splice->pump(*splice->forward_);
        splice->pump(*splice->backward_);
    });
    return splice;
}

StreamSplice::StreamSplice(Private, asio::any_io_executor executor, UniqueFd first, UniqueFd second, Options options,
                           std::function<void()> finished)
    : executor_(executor)
    , first_(adopt(executor, std::move(first)))
    , second_(adopt(executor, std::move(second)))
    , options_(options)
    , finished_(std::move(finished))
    , forward_(std::make_unique<Direction>(Direction{.from = first_, .to = second_}))
    , backward_(std::make_unique<Direction>(Direction{.from = second_, .to = first_}))
{
}

StreamSplice::~StreamSplice() = default;

// Leaves the descriptors open; the pumps then meet the end or an error and finish the usual way,
// through endOfStream() or failed().
void StreamSplice::shutdown()
{
    asio::post(executor_, [self = shared_from_this()] {
        if (self->closed_)
            return;
        ::shutdown(self->first_.native_handle(), SHUT_RDWR);
        ::shutdown(self->second_.native_handle(), SHUT_RDWR);
    });
}

void StreamSplice::close()
{
    asio::post(executor_, [self = shared_from_this()] { self->closeNow(); });
}

void StreamSplice::pump(Direction& direction)
{
    std::size_t moved = 0;
    while (!closed_ && !direction.ended) {
        if (direction.pending() == 0) {
            // Gives other work on the executor a turn. With turnBytes at 1,000,000 and full rounds
            // of 262,144, the fourth brings moved to 1,048,576 and the pump posts itself again.
            if (moved >= options_.turnBytes) {
                asio::post(executor_, [self = shared_from_this(), &direction] { self->pump(direction); });
                return;
            }
            if (direction.splicing && !direction.pipe) {
                direction.pipe = pipes().take(options_.bufferSize);
                direction.splicing = bool(direction.pipe); // out of descriptors: copy instead
            }
            if (!direction.splicing && !direction.buffer)
                direction.buffer = pool().take(options_.bufferSize);
            const ssize_t got = fill(direction);
            if (got == 0)
                return endOfStream(direction);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // Nothing is pending here, so the pipe is empty and can go back; an idle
                    // direction holds neither buffer nor pipe, and the next round takes one again.
                    pool().give(options_.bufferSize, std::move(direction.buffer));
                    pipes().give(std::move(direction.pipe));
                    return waitFor(direction, direction.from, Descriptor::wait_read);
                }
                if (errno == EINVAL && direction.splicing) {
                    // The pipe is still empty, so the change loses no byte; pending() now looks at
                    // the buffer's fields, which are 0.
                    direction.splicing = false; // a socket that cannot splice: copy instead
                    pipes().give(std::move(direction.pipe));
                    continue;
                }
                return failed(direction);
            }
            direction.filled(static_cast<std::size_t>(got));
        }
        // All that was read goes out before the next read, so a slow receiver holds back the
        // sender instead of letting bytes pile up.
        while (direction.pending() > 0) {
            const ssize_t sent = drain(direction);
            if (sent > 0) {
                direction.drained(static_cast<std::size_t>(sent));
                moved += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The pipe or buffer stays with the direction, as it holds unsent bytes; the next
                // pump() goes straight on to writing them.
                return waitFor(direction, direction.to, Descriptor::wait_write);
            } else {
                return failed(direction);
            }
        }
    }
}

// Called only with nothing pending, so when splicing, EAGAIN means that the socket has no bytes
// yet and not that the pipe is full.
ssize_t StreamSplice::fill(Direction& direction) const
{
    if (direction.splicing)
        return ::splice(direction.from.native_handle(), nullptr, direction.pipe.in.get(), nullptr, options_.bufferSize,
                        SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    return ::recv(direction.from.native_handle(), direction.buffer.get(), options_.bufferSize, 0);
}

ssize_t StreamSplice::drain(Direction& direction) const
{
    if (direction.splicing)
        return ::splice(direction.pipe.out.get(), nullptr, direction.to.native_handle(), nullptr, direction.pending(),
                        SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    return ::send(direction.to.native_handle(), direction.buffer.get() + direction.offset, direction.pending(),
                  MSG_NOSIGNAL);
}

void StreamSplice::waitFor(Direction& direction, Descriptor& socket, Descriptor::wait_type what)
{
    // The captured self keeps the splice, and with it the direction, alive until the handler runs.
    // Closing cancels the wait, but a handler already queued may still arrive with success;
    // closed_ catches that one.
    socket.async_wait(what, [self = shared_from_this(), &direction](const boost::system::error_code& error) {
        if (self->closed_ || error == asio::error::operation_aborted)
            return;
        if (error)
            return self->failed(direction);
        self->pump(direction);
    });
}

// Passes the end on as a half-close and lets the other direction run; whichever ends second closes
// both sockets.
void StreamSplice::endOfStream(Direction& direction)
{
    ::shutdown(direction.to.native_handle(), SHUT_WR);
    direction.ended = true;
    pool().give(options_.bufferSize, std::move(direction.buffer));
    direction.count = 0;
    if (direction.inPipe == 0)
        pipes().give(std::move(direction.pipe)); // else it holds bytes that will never be sent
    if (forward_->ended && backward_->ended)
        closeNow();
}

// With endDirection, which SocketRelay chooses, a failure ends this direction only and drops its
// unsent bytes.
void StreamSplice::failed(Direction& direction)
{
    if (options_.onFailure == OnFailure::closeBoth)
        return closeNow();
    endOfStream(direction);
}

// Does its work once, however often it is called. closed_ is set first so that queued pumps and
// waits stop, and finished_ is emptied before the call, so its captures are freed afterwards.
void StreamSplice::closeNow()
{
    if (closed_)
        return;
    closed_ = true;
    boost::system::error_code ignored;
    first_.close(ignored);
    second_.close(ignored);
    if (auto finished = std::exchange(finished_, nullptr))
        finished();
}

} // namespace qb
