#pragma once

// MacBindQueue makes the preparations of host binds run one at a time, in the order they
// arrive, whichever way they come (the guest, the terminal companion, the command dialog).
// Main thread only: waiting suspends the caller's coroutine, it never blocks the thread.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <utility>

namespace qb {

class MacBindQueue {
public:
    // Holding the queue; destroying the hold passes it on to the oldest waiter, or frees it.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&& other) noexcept
        {
            if (this != &other) {
                let();
                queue_ = std::exchange(other.queue_, nullptr);
            }
            return *this;
        }
        ~Hold() { let(); }

    private:
        friend class MacBindQueue;
        explicit Hold(MacBindQueue& queue) : queue_(&queue) {}
        void let()
        {
            if (auto* queue = std::exchange(queue_, nullptr))
                queue->release();
        }
        MacBindQueue* queue_;
    };

    MacBindQueue() = default;
    MacBindQueue(const MacBindQueue&) = delete;
    MacBindQueue& operator=(const MacBindQueue&) = delete;

    // Returns when the caller holds the queue: at once when it is free, else after everyone
    // who came before has let go. Waiters are never dropped; the queue must outlive them.
    QCoro::Task<Hold> acquire();

    bool held() const { return held_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    struct Turn;
    void release();

    bool held_ = false;
    std::deque<std::coroutine_handle<>> waiters_; // oldest first
};

} // namespace qb
