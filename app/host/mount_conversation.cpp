#include "app/host/mount_conversation.h"

#include <sys/socket.h>

#include <exception>
#include <optional>
#include <utility>

#include "platform/async/blocking.h"
#include "platform/async/main_thread.h"
#include "shared/failure.h"

namespace qb {

MountConversations::MountConversations(Rules rules, MountPrepare prepare, std::function<void()> released)
    : rules_(std::move(rules))
    , prepare_(std::move(prepare))
    , released_(std::move(released))
{
}

bool MountConversations::admit(UniqueFd connection)
{
    const int fd = connection.get();
    if (fd < 0)
        return false;
    {
        const std::lock_guard guard(lock_);
        if (stopped_ || connections_.size() >= rules_.maximumConnections)
            return false;
        makeBlocking(fd); // every read and write waits, bounded by the time-out
        TerminalMountIO::configure(fd, rules_.timeout);
        connections_.emplace(fd, std::move(connection));
    }
    async::postToMainThread([self = shared_from_this(), fd] {
        auto serving = serve(self, fd); // runs on by itself; the task object is not needed
    });
    return true;
}

void MountConversations::stop()
{
    const std::lock_guard guard(lock_);
    stopped_ = true;
    for (const auto& [fd, connection] : connections_)
        ::shutdown(fd, SHUT_RDWR);
}

bool MountConversations::hasRoom() const
{
    const std::lock_guard guard(lock_);
    return !stopped_ && connections_.size() < rules_.maximumConnections;
}

std::size_t MountConversations::served() const
{
    const std::lock_guard guard(lock_);
    return connections_.size();
}

QCoro::Task<> MountConversations::serve(std::shared_ptr<MountConversations> self, int fd)
{
    // The descriptor stays open, and its number ours, until release(fd).
    std::optional<TerminalMountRequest> request;
    std::exception_ptr failure;
    try {
        request = co_await async::runBlocking([fd] { return TerminalMountIO::read<TerminalMountRequest>(fd); });
        if (request->binds.size() > maximumBinds)
            throw AppFailure(self->rules_.tooManyBinds);
        co_await self->prepare_(std::move(*request));
    } catch (...) {
        failure = std::current_exception();
    }
    TerminalMountReply reply{.success = !failure, .error = {}};
    if (failure)
        reply.error = describe(failure);
    co_await async::runBlocking([fd, reply] {
        try {
            TerminalMountIO::write(reply, fd);
            return true;
        } catch (const std::exception&) {
            return false; // the requester has gone or the server stopped: nobody is left to tell
        }
    });
    self->release(fd);
}

void MountConversations::release(int fd)
{
    const std::lock_guard guard(lock_);
    connections_.erase(fd); // closes it
    // Under the lock, so that nobody is told once stop() has returned.
    if (released_ && !stopped_)
        released_();
}

} // namespace qb
