/*
 * Turns moments counted from 2001 into calendar fields and back, to step schedules and to stamp
 * file names. A step in days, weeks or months splits its base into local clock fields, moves the
 * date, then looks up the moment at which the local clock shows the result. Empty optionals carry
 * a failure up through the helpers until it becomes the distant future. Hours bypass the calendar,
 * and file name stamps use UTC.
 */
#include "app/backup/backup_date.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <optional>

namespace qb {
namespace {

constexpr double unixOfReference = 978'307'200.0; // 2001-01-01 00:00:00 UTC in Unix time

// Counts beyond these reach past the distant future from any date after the distant past.
constexpr std::int64_t mostDays = 2'000'000;
constexpr std::int64_t mostMonths = 66'000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years run from March here, so that the leap day comes last and shifts no later month.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so a negative year is lowered first: -1 gives -400 / 400 = -1,
    // which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Sums the months since March: for 1 April, (153 * 1 + 2) / 5 = 31. For March itself the
    // unsigned sum wraps round to 0.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3U : 9U)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<std::int64_t>(dayOfEra) - 719'468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month; // 1 to 12
    unsigned day;   // 1 to 31
};

CivilDate civilFromDays(std::int64_t days)
{
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999 gives year 399; without the last term it would be 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month sum of daysFromCivil: day 30 gives 152 / 153 = 0, March, and day 31 gives
    // 157 / 153 = 1, April.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    const std::int64_t next = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
    return static_cast<unsigned>(next - daysFromCivil(year, month, 1));
}

bool sameClockTime(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The moment at which the local clock shows `wanted`. Of two such moments (the hour that repeats
// when summer time ends) the first; in the hour that its start skips, the moment the clock would
// show had it not jumped, which it shows moved on by the skipped span.
std::optional<std::time_t> fromLocalTime(const std::tm& wanted)
{
    std::optional<std::time_t> shown;
    std::optional<std::time_t> skipped;
    for (const int summerTime : {0, 1}) {
        // A fresh copy for both tries, because mktime rewrites the fields it is given.
        std::tm fields = wanted;
        fields.tm_isdst = summerTime;
        errno = 0;
        const std::time_t moment = std::mktime(&fields);
        // -1 is also a valid moment, one second before 1970, so errno, cleared above, tells it
        // from a failure.
        if (moment == -1 && errno != 0)
            continue;
        std::tm back{};
        if (::localtime_r(&moment, &back) == nullptr)
            continue;
        // Where summer time moves UTC+1 to UTC+2 at 02:00, a wanted 02:30 on that day yields 01:30
        // UTC (shows 03:30) and 00:30 UTC (shows 01:30). Neither matches, and the later one is
        // kept.
        if (sameClockTime(back, wanted))
            shown = shown ? std::min(*shown, moment) : moment;
        else
            skipped = skipped ? std::max(*skipped, moment) : moment;
    }
    return shown ? shown : skipped;
}

std::optional<std::tm> localFields(std::int64_t unixSeconds)
{
    const auto moment = static_cast<std::time_t>(unixSeconds);
    std::tm fields{};
    if (::localtime_r(&moment, &fields) == nullptr)
        return std::nullopt;
    return fields;
}

// The calendar date of `fields` moved to `date`, clock time unchanged.
std::tm withDate(std::tm fields, const CivilDate& date)
{
    // The weekday, day of the year and summer time flag stay those of the old date; mktime ignores
    // the first two, and fromLocalTime sets the flag.
    fields.tm_year = static_cast<int>(date.year - 1900);
    fields.tm_mon = static_cast<int>(date.month) - 1;
    fields.tm_mday = static_cast<int>(date.day);
    return fields;
}

std::optional<std::tm> addToCalendarDate(const std::tm& base, CalendarUnit unit, std::int64_t count)
{
    const std::int64_t year = std::int64_t{base.tm_year} + 1900;
    const auto month = static_cast<unsigned>(base.tm_mon + 1);
    const auto day = static_cast<unsigned>(base.tm_mday);
    if (unit == CalendarUnit::months) {
        if (count > mostMonths)
            return std::nullopt;
        // Months are counted from January of year 0: 31 January 2025 plus one is 24301, which is
        // month 2 of 2025, and the day drops to 28.
        const std::int64_t months = year * 12 + (month - 1) + count;
        const std::int64_t targetYear = months >= 0 ? months / 12 : (months - 11) / 12;
        const auto targetMonth = static_cast<unsigned>(months - targetYear * 12 + 1);
        return withDate(base, {targetYear, targetMonth, std::min(day, daysInMonth(targetYear, targetMonth))});
    }
    if (count > mostDays)
        return std::nullopt;
    // The count is bounded before this product, so a huge one cannot overflow it; 300'000 weeks
    // pass that test but fail the next as 2'100'000 days.
    const std::int64_t days = unit == CalendarUnit::weeks ? count * 7 : count;
    if (days > mostDays)
        return std::nullopt;
    return withDate(base, civilFromDays(daysFromCivil(year, month, day) + days));
}

} // namespace

Date Date::fromWallTime(std::chrono::system_clock::time_point time)
{
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return {sinceEpoch - unixOfReference};
}

CalendarUnit calendarUnitNamed(const std::string& text)
{
    if (text == "days")
        return CalendarUnit::days;
    if (text == "weeks")
        return CalendarUnit::weeks;
    if (text == "months")
        return CalendarUnit::months;
    return CalendarUnit::hours;
}

Date advanced(Date base, CalendarUnit unit, std::int64_t count)
{
    const Date far = Date::distantFuture();
    if (!std::isfinite(base.seconds) || base > far)
        return far;
    if (unit == CalendarUnit::hours) {
        if (count > static_cast<std::int64_t>((far.seconds - Date::distantPast().seconds) / 3600))
            return far;
        return std::min(base.plusSeconds(static_cast<double>(count) * 3600.0), far);
    }
    const double unixTime = base.seconds + unixOfReference;
    // The calendar functions take whole seconds. The fraction, 0 or more even before 1970 thanks
    // to floor, is added back at the end.
    const double whole = std::floor(unixTime);
    ::tzset(); // The time zone as the environment names it now.
    const auto local = localFields(static_cast<std::int64_t>(whole));
    if (!local)
        return far;
    const auto wanted = addToCalendarDate(*local, unit, count);
    if (!wanted)
        return far;
    const auto moment = fromLocalTime(*wanted);
    if (!moment)
        return far;
    return std::min(Date{static_cast<double>(*moment) + (unixTime - whole) - unixOfReference}, far);
}

std::string fileNameTimestamp(Date date)
{
    const double unixTime = date.seconds + unixOfReference;
    const double milliseconds = std::floor(unixTime * 1000.0);
    // Derived from the floored milliseconds, so the remainder stays within 0 to 999: half a
    // millisecond before 1970 becomes -1 ms, thus second -1 and .999.
    const double seconds = std::floor(milliseconds / 1000.0);
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm fields{};
    ::gmtime_r(&moment, &fields);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d.%03dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>(milliseconds - seconds * 1000.0));
    return text;
}

} // namespace qb
