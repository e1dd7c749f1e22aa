#pragma once

// The clock of the tests: it stands still until the test moves it on, and then rings every alarm
// that has come due, earliest first. Its calendar time moves on with it, and can be set apart.

#include "platform/async/clock.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace qb::test {

class ManualClock final : public Clock {
public:
    Instant now() const override { return now_; }
    WallTime wallTime() const override { return wall_; }

    std::unique_ptr<Alarm> alarm(Instant deadline, std::function<void()> ring) override
    {
        const auto id = nextId_++;
        pending_->emplace(std::pair(deadline, id), std::move(ring));
        return std::make_unique<PendingAlarm>(pending_, std::pair(deadline, id));
    }

    // Sets the calendar's time, as a user who changes the system's time does; now() stays.
    void setWallTime(WallTime time) { wall_ = time; }

    void advance(Duration step)
    {
        now_ += step;
        wall_ += std::chrono::duration_cast<WallTime::duration>(step);
        while (!pending_->empty() && pending_->begin()->first.first <= now_) {
            auto ring = std::move(pending_->begin()->second);
            pending_->erase(pending_->begin());
            ring();
        }
    }

    // Alarms set and not yet rung or stopped.
    std::size_t pendingAlarms() const { return pending_->size(); }
    // The time of the earliest of them.
    std::optional<Instant> nextAlarm() const
    {
        return pending_->empty() ? std::nullopt : std::optional(pending_->begin()->first.first);
    }

private:
    using Key = std::pair<Instant, std::uint64_t>;
    using Pending = std::map<Key, std::function<void()>>;

    class PendingAlarm final : public Alarm {
    public:
        PendingAlarm(std::weak_ptr<Pending> pending, Key key) : pending_(std::move(pending)), key_(key) {}
        ~PendingAlarm() override
        {
            if (const auto pending = pending_.lock())
                pending->erase(key_);
        }

    private:
        std::weak_ptr<Pending> pending_;
        Key key_;
    };

    Instant now_{Duration(1'000'000'000)};
    WallTime wall_{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}};
    std::uint64_t nextId_ = 0;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

} // namespace qb::test
