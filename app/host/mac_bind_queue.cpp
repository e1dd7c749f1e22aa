#include "app/host/mac_bind_queue.h"

#include "platform/async/main_thread.h"

namespace qb {

// Waits for the queue unless it is free; the hold is handed over while `held_` stays set, so a
// caller arriving meanwhile queues behind the others.
struct MacBindQueue::Turn {
    MacBindQueue& queue;

    bool await_ready() const noexcept { return !std::exchange(queue.held_, true); }
    void await_suspend(std::coroutine_handle<> waiting) { queue.waiters_.push_back(waiting); }
    void await_resume() const noexcept {}
};

QCoro::Task<MacBindQueue::Hold> MacBindQueue::acquire()
{
    co_await Turn{*this};
    co_return Hold(*this);
}

void MacBindQueue::release()
{
    if (waiters_.empty()) {
        held_ = false;
        return;
    }
    const auto next = waiters_.front();
    waiters_.pop_front();
    // Resumed from the event loop, not inside the releasing caller.
    async::postToMainThread([next] { next.resume(); });
}

} // namespace qb
