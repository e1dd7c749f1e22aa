#pragma once

// The text of the AppFailure that an operation throws, for tests that compare it: "(no failure)"
// when it returns normally. Other exceptions pass through and fail the test.

#include <functional>
#include <string>

#include "shared/failure.h"

namespace qb::test {

inline constexpr const char* noFailure = "(no failure)";

inline std::string failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    return noFailure;
}

} // namespace qb::test
