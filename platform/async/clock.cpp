#include "platform/async/clock.h"

#include "platform/async/main_thread.h"

#include <QTimer>

#include <algorithm>
#include <climits>

namespace qb {
namespace {

class TimerAlarm final : public Clock::Alarm {
public:
    TimerAlarm(const Clock& clock, Clock::Instant deadline, std::function<void()> ring)
        : clock_(clock)
        , deadline_(deadline)
        , ring_(std::move(ring))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { expired(); });
        arm();
    }

private:
    // A timer takes an int of milliseconds; longer waits go by several turns. Rounding up means
    // the alarm never rings early.
    void arm()
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - clock_.now()).count();
        timer_.start(static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX)));
    }

    void expired()
    {
        if (clock_.now() < deadline_)
            arm();
        else
            ring_();
    }

    const Clock& clock_;
    Clock::Instant deadline_;
    std::function<void()> ring_;
    QTimer timer_;
};

// The one awaiter of a sleep: whichever of alarm and cancellation comes first resumes it.
class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Instant deadline, CancellationToken token)
        : clock_(clock)
        , deadline_(deadline)
        , token_(std::move(token))
    {
    }

    bool await_ready() const
    {
        token_.check();
        return clock_.now() >= deadline_;
    }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resumption = std::make_shared<async::detail::Resumption>();
        resumption->suspend(waiting);
        alarm_ = clock_.alarm(deadline_, [resumption] { resumption->resume(); });
        cancelled_ = token_.onCancel([resumption] { resumption->resume(); });
    }

    void await_resume()
    {
        alarm_.reset();
        cancelled_ = {};
        token_.check();
    }

private:
    Clock& clock_;
    Clock::Instant deadline_;
    CancellationToken token_;
    std::unique_ptr<Clock::Alarm> alarm_;
    CancellationToken::Registration cancelled_;
};

} // namespace

Clock::Instant MonotonicClock::now() const
{
    return Instant(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

std::unique_ptr<Clock::Alarm> MonotonicClock::alarm(Instant deadline, std::function<void()> ring)
{
    return std::make_unique<TimerAlarm>(*this, deadline, std::move(ring));
}

QCoro::Task<> sleep(Clock& clock, Clock::Duration duration, CancellationToken token)
{
    const auto now = clock.now();
    // Saturates rather than overflows: a wait "forever" is a wait until the end of the clock.
    const auto deadline =
        duration > Clock::Instant::max() - now ? Clock::Instant::max() : now + std::max(duration, Clock::Duration(0));
    co_await SleepAwaiter(clock, deadline, std::move(token));
}

} // namespace qb
