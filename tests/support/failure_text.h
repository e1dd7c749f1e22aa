#pragma once

// The text of the failure that an operation throws, for tests that compare it: "(no failure)"
// when it returns normally.

#include <exception>
#include <functional>
#include <string>

#include "shared/failure.h"

namespace qb::test {

inline constexpr const char* noFailure = "(no failure)";

// An AppFailure's message; other exceptions pass through and fail the test.
inline std::string failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    return noFailure;
}

// What a user reads of whatever an operation throws (qb::describe), also of a system error or a
// refused HTTP status; noFailure when it returns normally.
inline std::string describedFailureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        return describe(error);
    }
    return noFailure;
}

} // namespace qb::test
