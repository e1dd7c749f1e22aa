#pragma once

// Moments as the backup engine's files store them, and the calendar arithmetic of its schedules.
// A date is a number of seconds (with fraction) since 2001-01-01 00:00:00 UTC, which is how
// "backups.json" and every manifest write it.

#include <chrono>
#include <cmath>
#include <compare>
#include <cstdint>
#include <string>

#include "shared/json.h"

namespace qb {

struct Date {
    double seconds = 0; // since 2001-01-01 00:00:00 UTC

    // 0001-01-01 and 4001-01-01, both 00:00:00 UTC: before and after any real date.
    static Date distantPast() { return {-63'114'076'800.0}; }
    static Date distantFuture() { return {63'113'904'000.0}; }

    static Date fromWallTime(std::chrono::system_clock::time_point time);

    Date plusSeconds(double delta) const { return {seconds + delta}; }
    auto operator<=>(const Date&) const = default;
};

// The units in which schedules count.
enum class CalendarUnit { hours, days, weeks, months };

// The unit of a stored text, compared exactly: "days", "weeks", "months"; any other text is hours.
CalendarUnit calendarUnitNamed(const std::string& text);

// `base` advanced by `count` units in the current time zone (TZ, else the system's): hours are
// elapsed time; days, weeks and months keep the clock time, across a change to or from summer
// time too (a clock time that the change skips moves on by the skipped span), and a month ends
// on the last day of a shorter month. A result that no calendar gives, or that lies beyond
// Date::distantFuture(), is the distant future; so is any result for a base that is no number.
Date advanced(Date base, CalendarUnit unit, std::int64_t count);

// "2025-03-01T09-15-42.123Z": the UTC time of `date` in milliseconds, as a file name may hold it.
std::string fileNameTimestamp(Date date);

namespace json {

template <>
struct Decode<Date> {
    static Date read(const Value& v, const std::string& where)
    {
        const double seconds = Decode<double>::read(v, where);
        if (!std::isfinite(seconds))
            typeError(where, "a date");
        return {seconds};
    }
};

} // namespace json

inline json::Value toJson(Date date)
{
    return date.seconds;
}

} // namespace qb
