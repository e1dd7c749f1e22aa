#pragma once

// Waiting in tests: for a task to finish, or for a condition to hold. Both run the main thread's
// event loop meanwhile. A condition that never comes fails the test after a generous limit
// instead of hanging it; nothing here waits for a time.

#include <QCoreApplication>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace qb::test {

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "condition not met";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// The task's result, or its exception rethrown. (QCoro::waitFor loses exceptions.) `eachTurn`, when
// given, runs on every turn of the loop while the task is under way, e.g. to move a clock on.
// `limit` bounds the wait (a VM that boots under emulation needs more than the default).
template <typename T>
T await(QCoro::Task<T>&& task, const std::function<void()>& eachTurn = {},
        std::chrono::seconds limit = std::chrono::seconds(60))
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    if (!waitUntil(
            [&] {
                if (eachTurn && !done)
                    eachTurn();
                return done;
            },
            limit))
        throw std::runtime_error("the task did not finish");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

inline bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace qb::test
