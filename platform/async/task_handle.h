#pragma once

// A background task that its owner may cancel, such as the runtime's poll loop. The body gets the
// token that cancel() sets and checks it after each of its waits. Dropping the handle neither
// cancels the task nor waits for it: a body must own, or hold weakly, whatever it uses.

#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "platform/async/cancellation.h"

namespace qb {

class TaskHandle {
public:
    TaskHandle() = default;

    // Runs `body(token)` at once, up to its first wait, and lets it go on by itself. The body
    // must not throw: what it fails with is its own to report.
    template <typename Body>
    static TaskHandle start(Body body)
    {
        TaskHandle handle;
        handle.state_ = std::make_shared<State>();
        run(handle.state_, std::move(body));
        return handle;
    }

    // Whether a body was started and has not ended yet.
    bool active() const { return state_ && !state_->finished; }

    void cancel() const
    {
        if (state_)
            state_->token.cancel();
    }

private:
    struct State {
        CancellationToken token;
        bool finished = false;
    };

    template <typename Body>
    static QCoro::Task<> run(std::shared_ptr<State> state, Body body)
    {
        co_await body(state->token);
        state->finished = true;
    }

    std::shared_ptr<State> state_;
};

} // namespace qb
