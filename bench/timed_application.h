#pragma once

// An application that times every event its event loop hands out itself (not those sent while
// one is handled), in the main thread's CPU time and on the wall clock.

#include <QApplication>
#include <QEvent>

#include <functional>

#include "bench/bench_support.h"

namespace qb::bench {

class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    // Called after each timed event with its receiver, an event of its type (the event itself may
    // be gone once handled) and its times in milliseconds.
    std::function<void(QObject*, QEvent*, double cpu, double wall)> onEvent;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0 || !onEvent)
            return QApplication::notify(receiver, event);
        ++depth_;
        const QEvent::Type type = event->type();
        const double cpu = threadCPU();
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const double cpuMs = threadCPU() - cpu;
        const double wallMs = milliseconds(Clock::now() - start);
        --depth_;
        QEvent typed(type);
        onEvent(receiver, &typed, cpuMs, wallMs);
        return handled;
    }

private:
    int depth_ = 0;
};

} // namespace qb::bench
