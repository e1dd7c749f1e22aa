/*
 * Checks the coroutine helpers: sleeping on a clock, cancellation, blocking work on other threads,
 * and the holds that keep a flag or count set for a scope. Most sleep tests use a manual clock, so
 * time moves only through advance, and pendingAlarms shows whether an alarm was left behind.
 * Coroutines resume through the Qt event loop, so a test has to run it, with await, waitUntil or
 * processEvents, before it looks at a result.
 */
#include "platform/async/blocking.h"
#include "platform/async/cancellation.h"
#include "platform/async/clock.h"
#include "platform/async/flags.h"

#include "shared/failure.h"
#include "shared/texts.h"
#include "tests/support/event_loop.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::ManualClock;
using test::waitUntil;

// The state of a sleep started in the background, as a test sees it.
struct Sleeper {
    // Set however the sleep ended, so wait for this one first and then read the other.
    bool done = false;
    bool cancelled = false;
};

// The state is shared because the coroutine may still write to it after the caller has gone on.
// The clock is only referenced and must outlive the sleep.
QCoro::Task<> sleepIn(Clock& clock, Clock::Duration duration, CancellationToken token, std::shared_ptr<Sleeper> state)
{
    try {
        co_await sleep(clock, duration, std::move(token));
    } catch (const Cancelled&) {
        state->cancelled = true;
    }
    state->done = true;
}

TEST(Sleep, EndsWhenTheClockReachesItsDeadline)
{
    ManualClock clock;
    auto state = std::make_shared<Sleeper>();
    // The returned task is dropped on purpose: the coroutine has run up to its first wait and
    // carries on without it.
    sleepIn(clock, 3s, {}, state);

    clock.advance(2999ms);
    // Gives a sleep that ended too early the chance to resume; without this the check below could
    // not notice it. The clock stands at 2999 of 3000 ms.
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->done);

    clock.advance(1ms);
    waitUntil([&] { return state->done; });
    EXPECT_FALSE(state->cancelled);
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

TEST(Sleep, ZeroAndNegativeDurationsEndWithoutAnAlarm)
{
    ManualClock clock;
    for (const auto duration : {Clock::Duration(0), Clock::Duration(-5s)}) {
        await(sleep(clock, duration));
        EXPECT_EQ(clock.pendingAlarms(), 0U);
    }
}

TEST(Sleep, CancellationEndsItAtOnceAndStopsItsAlarm)
{
    ManualClock clock;
    CancellationToken token;
    auto state = std::make_shared<Sleeper>();
    sleepIn(clock, 1h, token, state);
    EXPECT_EQ(clock.pendingAlarms(), 1U);

    token.cancel();
    waitUntil([&] { return state->done; });
    EXPECT_TRUE(state->cancelled);
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

TEST(Sleep, ACancelledTokenRefusesToSleep)
{
    ManualClock clock;
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(await(sleep(clock, 1s, token)), Cancelled);
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

TEST(Sleep, ACancelFromAnotherThreadResumesOnTheMainThread)
{
    ManualClock clock;
    CancellationToken token;
    bool resumedOnMain = false;
    // The lambda needs a name that lives until the task is done, because the coroutine reads its
    // captures through the lambda object.
    auto sleeper = [&]() -> QCoro::Task<> {
        try {
            co_await sleep(clock, 1h, token);
        } catch (const Cancelled&) {
            resumedOnMain = test::onMainThread();
        }
    };
    auto task = sleeper();
    // The join completes the cancel before the event loop runs again, so the coroutine has to be
    // handed over to the main thread instead of resuming in the cancelling one.
    std::thread([token] { token.cancel(); }).join();
    await(std::move(task));
    EXPECT_TRUE(resumedOnMain);
}

TEST(Sleep, TheMonotonicClockNeverRingsEarly)
{
    MonotonicClock clock;
    const auto start = clock.now();
    await(sleep(clock, 30ms));
    EXPECT_GE(clock.now() - start, 30ms);
}

TEST(Sleep, AnEndlessWaitSaturatesInsteadOfOverflowing)
{
    ManualClock clock;
    auto state = std::make_shared<Sleeper>();
    CancellationToken token;
    sleepIn(clock, Clock::Duration::max(), token, state);
    // Adding the longest duration to the current time would overflow and could give a deadline in
    // the past. A hundred years later the sleep must still be waiting.
    clock.advance(24h * 365 * 100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->done);
    // Also ends the coroutine while the clock it refers to still exists.
    token.cancel();
    waitUntil([&] { return state->done; });
}

TEST(Cancellation, CallbacksRunOnceAndOnlyWhileRegistered)
{
    CancellationToken token;
    int kept = 0;
    int dropped = 0;
    const auto keep = token.onCancel([&] { ++kept; });
    {
        // The registration lasts as long as the returned object, so this callback is gone before
        // the first cancel.
        const auto ended = token.onCancel([&] { ++dropped; });
    }
    EXPECT_FALSE(token.isCancelled());

    std::vector<std::thread> cancellers;
    // Eight threads race to cancel the same token, yet the callback may run once only.
    for (int i = 0; i < 8; ++i)
        cancellers.emplace_back([token] { token.cancel(); });
    for (auto& canceller : cancellers)
        canceller.join();

    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    // Registering on a cancelled token runs the callback at once, within the call, so late code
    // cannot miss the cancellation.
    const auto afterwards = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(Cancellation, ItsErrorIsLocalizedAndDescribed)
{
    EXPECT_EQ(describe(Cancelled()), "Vorgang abgebrochen.");
    installCatalogue([](std::string_view german) { return german == "Vorgang abgebrochen." ? "Cancelled." : ""; });
    EXPECT_EQ(describe(Cancelled()), "Cancelled.");
    // The catalogue is shared by the whole process; left installed, it would change the texts
    // other tests expect.
    installCatalogue({});
}

TEST(Cancellation, IsToldApartFromOtherFailuresByItsType)
{
    // Derived types count as cancellations, while the same message in another type does not. The
    // last two cases are an exception that is no std::exception and a null pointer, which must not
    // be rethrown.
    struct Derived : Cancelled {};
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(Cancelled())));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(Derived())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("Vorgang abgebrochen."))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    EXPECT_FALSE(isCancellation(nullptr));
}

TEST(RunBlocking, RunsOffTheMainThreadAndResumesOnIt)
{
    // Both flags start as the opposite of what is expected, so code that never ran fails the test.
    bool workOnMain = true;
    bool resumedOnMain = false;
    auto operation = [&]() -> QCoro::Task<int> {
        const int value = co_await async::runBlocking([&workOnMain] {
            workOnMain = test::onMainThread();
            return 42;
        });
        resumedOnMain = test::onMainThread();
        co_return value;
    };
    EXPECT_EQ(await(operation()), 42);
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(resumedOnMain);
}

TEST(RunBlocking, ExceptionsTravelToTheAwaiter)
{
    auto failing = async::runBlocking([] { throw AppFailure("Socket-Schreibfehler."); });
    try {
        await(std::move(failing));
        FAIL() << "no exception";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), "Socket-Schreibfehler.");
    }
}

TEST(RunBlocking, TakesAndReturnsMoveOnlyValues)
{
    auto input = std::make_unique<int>(7);
    // A unique_ptr cannot be copied, so both the callable and its result have to be moved all the
    // way through.
    auto result = await(async::runBlocking([owned = std::move(input)] { return std::make_unique<int>(*owned * 6); }));
    EXPECT_EQ(*result, 42);
}

// Every work item waits until all of them have started: that only ends when none waits for a
// thread that another one holds.
TEST(RunBlocking, WorkNeverQueuesBehindOtherBlockingWork)
{
    constexpr int count = 64;
    struct Gate {
        std::mutex mutex;
        std::condition_variable arrived;
        int started = 0;
    };
    auto gate = std::make_shared<Gate>();
    int finished = 0;
    std::vector<QCoro::Task<bool>> works;
    for (int i = 0; i < count; ++i) {
        works.push_back(async::runBlocking([gate] {
            std::unique_lock lock(gate->mutex);
            ++gate->started;
            gate->arrived.notify_all();
            // Waiting releases the mutex, which lets the next item in. The 64th finds the
            // condition met and its notification frees the others. If fewer can start, the wait
            // gives up after 60 s and returns false, so the test fails instead of hanging.
            return gate->arrived.wait_for(lock, 60s, [&] { return gate->started == count; });
        }));
    }
    for (auto& work : works) {
        QCoro::connect(std::move(work), QCoreApplication::instance(), [&](bool allStarted) {
            EXPECT_TRUE(allStarted);
            ++finished;
        });
    }
    waitUntil([&] { return finished == count; });
}

TEST(RunBlocking, WorkIsCountedUntilItHasHandedItsOutcomeBack)
{
    // Compared as a difference, since work of earlier tests may still be counted.
    const auto before = async::blockingWorkInFlight();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto work = async::runBlocking([release] {
        while (!*release)
            std::this_thread::yield();
        return 7;
    });
    EXPECT_EQ(async::blockingWorkInFlight(), before + 1);
    *release = true;
    EXPECT_EQ(await(std::move(work)), 7);
    // The count may drop slightly after the result has arrived, so it is waited for rather than
    // read once.
    EXPECT_TRUE(waitUntil([&] { return async::blockingWorkInFlight() == before; }));
}

TEST(Holds, SetWhileHeldAndAnnounceOnlyChanges)
{
    bool busy = false;
    int busyChanges = 0;
    int operations = 0;
    int operationChanges = 0;
    {
        const FlagHold hold(busy, [&] { ++busyChanges; });
        const CountHold first(operations, [&] { ++operationChanges; });
        auto second = CountHold(operations, [&] { ++operationChanges; });
        // The moved-from hold is destroyed as well but must not count down again. The count goes
        // 0, 1, 2, 1, 0, which makes four changes.
        const auto moved = std::move(second);
        EXPECT_TRUE(busy);
        EXPECT_EQ(operations, 2);
    }
    EXPECT_FALSE(busy);
    EXPECT_EQ(busyChanges, 2);
    EXPECT_EQ(operations, 0);
    EXPECT_EQ(operationChanges, 4);

    // The hold does not restore an earlier value: a flag that was set before it is cleared at its
    // end.
    busy = true;
    {
        const FlagHold already(busy, [&] { ++busyChanges; });
    }
    EXPECT_FALSE(busy);
    EXPECT_EQ(busyChanges, 3); // setting a set flag is no change; clearing it is
}

} // namespace
} // namespace qb
