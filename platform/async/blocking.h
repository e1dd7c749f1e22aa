#pragma once

// Blocking work (socket calls, child waits, disk walks) runs here, off the main thread.

#include "platform/async/main_thread.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace qb::async {

// Blocking works whose thread has not handed its outcome back yet. Tests wait for 0 before they
// end, so that no waiting coroutine is left behind.
std::size_t blockingWorkInFlight();

namespace detail {

void countBlockingWork(int change);

template <typename R>
class Outcome {
public:
    template <typename Work>
    void produce(Work& work)
    {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                store({});
            } else {
                store(std::optional<R>(work()));
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
    }

    R take()
    {
        const std::lock_guard lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<R>)
            return std::move(*value_);
    }

private:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;

    void store(Value value)
    {
        const std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    std::mutex mutex_;
    Value value_;
    std::exception_ptr error_;
};

template <typename Work>
class BlockingAwaiter {
public:
    using Result = std::invoke_result_t<Work&>;

    explicit BlockingAwaiter(Work work) : work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resumption = std::make_shared<Resumption>();
        resumption->suspend(waiting);
        countBlockingWork(+1);
        std::thread([work = std::move(work_), outcome = outcome_, resumption]() mutable {
            outcome->produce(work);
            // The awaiting side alone lets go of the outcome, and of any error in it, once it has
            // taken it: nothing of it is released here after the hand-over (exception objects are
            // counted inside the standard library, where the thread sanitizer cannot see).
            outcome.reset();
            resumption->resume();
            countBlockingWork(-1);
        }).detach();
    }

    Result await_resume() { return outcome_->take(); }

private:
    Work work_;
    std::shared_ptr<Outcome<Result>> outcome_ = std::make_shared<Outcome<Result>>();
};

} // namespace detail

// Runs `work` on a thread of its own and resumes the awaiting coroutine on the main thread with
// work's result, or rethrows its exception there. The thread is shared with nothing, so a call
// that blocks for long (a stream that follows a log) holds up no other work. Await it from the
// main thread. `work` owns what it uses: it may outlive the awaiting coroutine's locals.
template <typename Work>
auto runBlocking(Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    co_return co_await detail::BlockingAwaiter<Work>(std::move(work));
}

} // namespace qb::async
