// The engine's restart budget: an engine that keeps ending is started again a bounded number of
// times, and the count forgets restarts that lie a window back.

#include "guest/engine.h"

#include <gtest/gtest.h>

namespace qb::guest {
namespace {

using namespace std::chrono_literals;

TEST(RestartBudget, AllowsItsLimitWithinTheWindowAndForgetsOlderRestarts)
{
    RestartBudget budget(3, 10min);
    const RestartBudget::Clock::time_point start{};
    EXPECT_TRUE(budget.take(start));
    EXPECT_TRUE(budget.take(start + 1min));
    EXPECT_TRUE(budget.take(start + 2min));
    EXPECT_FALSE(budget.take(start + 9min)); // a refused restart counts for nothing
    EXPECT_TRUE(budget.take(start + 10min)); // the first has left the window
    EXPECT_FALSE(budget.take(start + 10min + 30s));
    budget.reset();
    EXPECT_TRUE(budget.take(start + 11min));
}

} // namespace
} // namespace qb::guest
