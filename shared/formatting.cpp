/*
 * Turns raw values into text for people, for a shell and for a request path. The four functions
 * share no state and do not call each other. Two produce display text, with a fallback for input
 * they cannot format, and two escape text byte by byte so that it stays one word or one segment.
 */
#include "shared/formatting.h"

#include <array>
#include <charconv>
#include <iterator>

#include "shared/characters.h"
#include "shared/json.h"

namespace qb {

std::string prettyJSON(std::string_view bytes)
{
    const std::optional<json::Value> value = json::tryParse(bytes);
    // A bare scalar such as 42 is valid JSON too, but takes the fallback below and keeps its own
    // spelling.
    if (value && (value->is_object() || value->is_array())) {
        // Objects keep their keys sorted. The reader refused invalid UTF-8, so writing cannot fail.
        return value->dump(2, ' ', false, json::Value::error_handler_t::replace);
    }
    return characters::repaired(bytes); // Not JSON: shown as it came.
}

std::string fileSize(std::int64_t bytes)
{
    static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // The limit is 999.95, not 1000, because one decimal would round it up: 999950 bytes become
    // "1.0 MB" instead of "1000.0 kB".
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    std::array<char, 32> digits{};
    // to_chars writes a point whatever the locale.
    const auto written = std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed, 1);
    return std::string(digits.data(), written.ptr) + " " + units[unit];
}

std::string shellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single-quoted word cannot contain its own quote, so the word is closed, an escaped
        // quote added and the word reopened.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string pathSegment(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string segment;
    segment.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; without the cast, a byte above 0x7F could give a negative
        // index into hex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            segment += c;
        } else {
            segment += '%';
            segment += hex[byte >> 4U];
            segment += hex[byte & 0x0FU];
        }
    }
    return segment;
}

} // namespace qb
