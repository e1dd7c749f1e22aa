/*
 * Turns the text of a build history listing into records and derives from a record its short
 * reference and its duration. parseList chooses between two input forms by the first byte that is
 * not white space and hands the parsed objects on for decoding; an error goes up to the caller, so
 * a list comes back whole or not at all. Timestamps stay text until duration() needs them.
 * parseInternetDateTime then walks the text with one position that the small helpers move forward,
 * and gives no value if anything is left over at the end.
 */
#include "app/builds/build_record.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace qb {

namespace {

// The line feed is left out because parseList has already split at it. The carriage return counts,
// so the "\r" left of an empty CRLF line is skipped like an empty one.
bool isBlank(char byte)
{
    return byte == '\t' || byte == '\r' || byte == ' ';
}
bool isWhitespace(char byte)
{
    return isBlank(byte) || byte == '\n';
}

// Reads `count` decimal digits at `position`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Moved only after the last digit was accepted; a failed read leaves the position where it
    // was.
    position += count;
    return value;
}

// Moves on only when the character matches, so a caller can also use it to test for an optional
// part, as is done for "." and "Z".
bool expect(std::string_view text, std::size_t& position, char c)
{
    if (position >= text.size() || text[position] != c)
        return false;
    ++position;
    return true;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, which the parser checks before it calls this; at() would throw
    // for another value.
    return month == 2 && isLeapYear(year) ? 29 : days.at(static_cast<std::size_t>(month - 1));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // the shifted year.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years too: y = -1 gives era -1 and year 399 of it, where plain
    // division would give era 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    // Months count from March here: 1 March is day 0, 1 April is (153 * 1 + 2) / 5 = 31.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days. For 1970-01-01, era 4 gives 584388 and the day of the era is
    // 135080; their sum is 719468, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<double> parseInternetDateTime(std::string_view text)
{
    std::size_t at = 0;
    const auto year = digits(text, at, 4);
    if (!year || !expect(text, at, '-'))
        return std::nullopt;
    const auto month = digits(text, at, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, at, '-'))
        return std::nullopt;
    const auto day = digits(text, at, 2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !expect(text, at, 'T'))
        return std::nullopt;
    const auto hour = digits(text, at, 2);
    if (!hour || *hour > 23 || !expect(text, at, ':'))
        return std::nullopt;
    const auto minute = digits(text, at, 2);
    if (!minute || *minute > 59 || !expect(text, at, ':'))
        return std::nullopt;
    const auto second = digits(text, at, 2);
    if (!second || *second > 59)
        return std::nullopt;
    double fraction = 0;
    if (expect(text, at, '.')) {
        double scale = 0.1;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point needs at least one digit after it: "10:00:00.Z" is no date-time.
        if (at == first)
            return std::nullopt;
    }
    int offsetMinutes = 0;
    if (!expect(text, at, 'Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return std::nullopt;
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto offsetHours = digits(text, at, 2);
        if (!offsetHours || *offsetHours > 23 || !expect(text, at, ':'))
            return std::nullopt;
        const auto offsetRest = digits(text, at, 2);
        if (!offsetRest || *offsetRest > 59)
            return std::nullopt;
        // The sign covers hours and minutes alike: "-03:30" is -210.
        offsetMinutes = sign * (*offsetHours * 60 + *offsetRest);
    }
    if (at != text.size())
        return std::nullopt;
    // Local time minus offset is UTC: 12:00 at +02:00 is 720 - 120 = 600 minutes, or 10:00. The
    // value may fall below 0 or beyond a day; adding it to the days in seconds carries that over.
    const std::int64_t minutes = std::int64_t{*hour} * 60 + *minute - offsetMinutes;
    const std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + minutes * 60 + *second;
    return static_cast<double>(seconds) + fraction;
}

std::string BuildRecord::shortRef() const
{
    // Trailing slashes are passed over first: "a/b/c//" gives "c". A reference that is empty or
    // only slashes has no such piece and comes back unchanged.
    const auto end = ref.find_last_not_of('/');
    if (end == std::string::npos)
        return ref;
    const auto slash = ref.find_last_of('/', end);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return ref.substr(begin, end + 1 - begin);
}

std::optional<std::string> BuildRecord::duration() const
{
    if (!created_at || !completed_at)
        return std::nullopt;
    const auto created = parseInternetDateTime(*created_at);
    const auto completed = parseInternetDateTime(*completed_at);
    if (!created || !completed)
        return std::nullopt;
    double interval = *completed - *created;
    // A completion before the creation shows as 0.0 s. The negated comparison would catch a NaN as
    // well.
    if (!(interval >= 0))
        interval = 0;
    // to_chars writes a point whatever the locale; the app runs under the user's LC_NUMERIC.
    std::array<char, 400> digits{};
    // The largest double needs 309 digits, a point and one decimal, so 400 characters always
    // suffice and the error code needs no look.
    const auto written = std::to_chars(digits.begin(), digits.end(), interval, std::chars_format::fixed, 1);
    return std::string(digits.data(), written.ptr) + " s";
}

BuildRecord BuildRecord::fromJson(const json::Reader& reader)
{
    return BuildRecord{
        .ref = reader.required<std::string>("ref"),
        .name = reader.required<std::string>("name"),
        .status = reader.required<std::string>("status"),
        .created_at = reader.optional<std::string>("created_at"),
        .completed_at = reader.optional<std::string>("completed_at"),
        .total_steps = reader.optional<std::int64_t>("total_steps"),
        .completed_steps = reader.optional<std::int64_t>("completed_steps"),
        .cached_steps = reader.optional<std::int64_t>("cached_steps"),
    };
}

std::vector<BuildRecord> BuildRecord::parseList(std::string_view output)
{
    const auto first = std::find_if_not(output.begin(), output.end(), isWhitespace);
    // No output at all is an empty history, not an error.
    if (first == output.end())
        return {};
    // An array may spread over several lines and is decoded in one go; in the other form each line
    // must be a complete object.
    if (*first == '[')
        return json::decode<std::vector<BuildRecord>>(output);

    std::vector<BuildRecord> records;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos)
            end = output.size();
        const std::string_view line = output.substr(start, end - start);
        // For a last line without a line feed this passes the end of the text, which ends the
        // loop.
        start = end + 1;
        // Blank lines are counted too, so the number given to the decoder is that of the line in
        // the output.
        ++lineNumber;
        if (std::all_of(line.begin(), line.end(), isBlank))
            continue;
        records.push_back(json::as<BuildRecord>(json::parse(line), "line " + std::to_string(lineNumber)));
    }
    return records;
}

} // namespace qb
