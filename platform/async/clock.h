#pragma once

// Time for the waits of the app. Operations get a Clock passed in and sleep on it, so that tests
// can hand them a manual clock and move it on at will.

#include "platform/async/cancellation.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qb {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::time_point<Clock, Duration>;
    using WallTime = std::chrono::system_clock::time_point;

    // Stops its ring when destroyed. Destroy it on the main thread.
    class Alarm {
    public:
        virtual ~Alarm() = default;
    };

    virtual ~Clock() = default;

    virtual Instant now() const = 0;

    // The calendar's time now, for what falls due at a date. It may jump (the user sets the
    // system's time); waits and time-outs count now() instead.
    virtual WallTime wallTime() const = 0;

    // Calls `ring` once, on the main thread, as soon as now() has reached `deadline`, unless the
    // alarm is destroyed first. Call from the main thread.
    [[nodiscard]] virtual std::unique_ptr<Alarm> alarm(Instant deadline, std::function<void()> ring) = 0;
};

// The system's monotonic clock (CLOCK_MONOTONIC); alarms are precise Qt timers of the main thread.
class MonotonicClock final : public Clock {
public:
    Instant now() const override;
    WallTime wallTime() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<Alarm> alarm(Instant deadline, std::function<void()> ring) override;
};

// Waits `duration` on `clock`, from the main thread, and resumes there. Throws Cancelled, at once
// or as soon as `token` is cancelled meanwhile.
QCoro::Task<> sleep(Clock& clock, Clock::Duration duration, CancellationToken token = {});

} // namespace qb
