#pragma once

// Cancelling an operation and everything it waits for. An operation takes a CancellationToken;
// whoever started it keeps a copy and calls cancel(). The waits of this folder that take a token
// end early with `Cancelled`; the operation itself checks the token after each of its own waits.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qb {

namespace detail {
struct CancellationState;
}

// The error of a cancelled operation. Callers recognise it by its type, never by its text.
class Cancelled : public std::runtime_error {
public:
    Cancelled();
};

// Whether a caught failure is a `Cancelled`, for code that holds it as an exception_ptr.
bool isCancellation(const std::exception_ptr& error);

// A shared flag that goes from "running" to "cancelled" once and stays there. Copies share it.
// Every member is safe to call from any thread.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // Throws Cancelled once the token is cancelled.
    void check() const;

    // Ends a callback's registration when destroyed. A callback that has already begun may still
    // be running on the cancelling thread, so it must own (not borrow) whatever it uses.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
            : state_(std::move(state))
            , id_(id)
        {
        }
        void reset();

        std::weak_ptr<detail::CancellationState> state_;
        std::uint64_t id_ = 0;
    };

    // Calls `callback` once when the token is cancelled, on the thread that cancels it, or at once
    // on this thread when it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace qb
