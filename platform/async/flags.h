#pragma once

// Published flags and counters that an operation holds for as long as it runs. The hold sets the
// value and puts it back when its scope ends, on every way out; `changed` lets the owner announce
// the new value (a Qt property's notify signal).

#include <functional>
#include <utility>

namespace qb {

// Sets `flag` while held and clears it at the end. The owner refuses to start a second holder
// while the flag is set, so holds of one flag never overlap.
class FlagHold {
public:
    FlagHold(bool& flag, std::function<void()> changed) : flag_(&flag), changed_(std::move(changed)) { set(true); }
    FlagHold(FlagHold&& other) noexcept
        : flag_(std::exchange(other.flag_, nullptr))
        , changed_(std::move(other.changed_))
    {
    }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;
    FlagHold& operator=(FlagHold&&) = delete;
    ~FlagHold()
    {
        if (flag_ != nullptr)
            set(false);
    }

private:
    void set(bool value)
    {
        if (std::exchange(*flag_, value) != value && changed_)
            changed_();
    }

    bool* flag_;
    std::function<void()> changed_;
};

// Counts one more while held (for example the operations in flight).
class CountHold {
public:
    CountHold(int& count, std::function<void()> changed) : count_(&count), changed_(std::move(changed))
    {
        ++*count_;
        notify();
    }
    CountHold(CountHold&& other) noexcept
        : count_(std::exchange(other.count_, nullptr))
        , changed_(std::move(other.changed_))
    {
    }
    CountHold(const CountHold&) = delete;
    CountHold& operator=(const CountHold&) = delete;
    CountHold& operator=(CountHold&&) = delete;
    ~CountHold()
    {
        if (count_ == nullptr)
            return;
        --*count_;
        notify();
    }

private:
    void notify()
    {
        if (changed_)
            changed_();
    }

    int* count_;
    std::function<void()> changed_;
};

} // namespace qb
