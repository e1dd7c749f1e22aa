#include "platform/async/main_thread.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>

namespace qb::async {
namespace {

// Jobs wait in a queue of our own under a std::mutex, and an eventfd wakes the main thread's
// event loop. No memory passes between threads through Qt, so the thread sanitizer sees every
// hand-over (it cannot see into Qt's own locks).
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool wakePending = false;
};

// Never destroyed: a thread that still posts while the process exits finds it whole, and what it
// posted is dropped with the process.
Queue& queue()
{
    static auto* const instance = new Queue;
    return *instance;
}

int wakeDescriptor()
{
    static const int descriptor = [] {
        const int created = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (created < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        return created;
    }();
    return descriptor;
}

void drain()
{
    std::uint64_t count = 0;
    while (::read(wakeDescriptor(), &count, sizeof count) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard lock(queue().mutex);
            if (queue().jobs.empty()) {
                queue().wakePending = false;
                return;
            }
            job = std::move(queue().jobs.front());
            queue().jobs.pop_front();
        }
        job();
    }
}

// Runs on the main thread when the QCoreApplication is made; the notifier dies with it.
void listenOnMainThread()
{
    auto* const notifier = new QSocketNotifier(wakeDescriptor(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { drain(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(listenOnMainThread)

void postToMainThread(std::function<void()> job)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    {
        const std::lock_guard lock(queue().mutex);
        queue().jobs.push_back(std::move(job));
        if (std::exchange(queue().wakePending, true))
            return;
    }
    const std::uint64_t one = 1;
    while (::write(wakeDescriptor(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

namespace detail {

void Resumption::suspend(std::coroutine_handle<> handle)
{
    const std::lock_guard lock(mutex_);
    handle_ = handle;
}

void Resumption::resume()
{
    std::coroutine_handle<> handle;
    {
        const std::lock_guard lock(mutex_);
        if (std::exchange(resumed_, true))
            return;
        handle = handle_;
    }
    postToMainThread([handle] { handle.resume(); });
}

} // namespace detail
} // namespace qb::async
