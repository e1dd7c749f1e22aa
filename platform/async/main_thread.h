#pragma once

// The main thread owns all app state; other threads hand their results to it here.

#include <coroutine>
#include <functional>
#include <mutex>

namespace qb::async {

// Runs `job` on the main thread, from its event loop, after whatever was posted before it.
// Callable from any thread, also from the main thread itself (the job then runs later, never
// inside the caller). Needs a QCoreApplication; without one, or after it is gone, jobs are dropped.
void postToMainThread(std::function<void()> job);

namespace detail {

// Resumes one suspended coroutine on the main thread the first time any thread asks; later
// requests do nothing. The waits of this folder race their wake-ups (a timer, a cancellation, a
// finished thread) through one of these.
class Resumption {
public:
    // Called by the waiting coroutine's await_suspend, before anything can ask for a resumption.
    void suspend(std::coroutine_handle<> handle);

    void resume();

private:
    std::mutex mutex_;
    std::coroutine_handle<> handle_;
    bool resumed_ = false;
};

} // namespace detail
} // namespace qb::async
