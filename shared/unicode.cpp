/*
 * Decodes UTF-8 one scalar at a time and builds trimming, prefixes and repair on that single
 * decoder. The three walk forward by the decoded length, which is at least one byte even for
 * invalid input, so their loops end. Trimming and prefixes return views into the caller's text,
 * which must outlive them; repair returns a new string.
 */
#include "shared/unicode.h"

#include <cstdint>

namespace qb::unicode {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Where char is signed, a byte from 0x80 up would be negative and fail the range comparisons; the
// cast prevents that.
std::uint8_t byteAt(std::string_view text, std::size_t offset)
{
    return static_cast<std::uint8_t>(text[offset]);
}

bool isContinuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The offset must lie inside the text, since the lead byte is read without a check.
Decoded decodeAt(std::string_view text, std::size_t offset)
{
    const std::uint8_t lead = byteAt(text, offset);
    if (lead < 0x80)
        return {lead, 1, true};
    // The lead byte fixes the length and the range of the second byte (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0Fu;
        // E0 followed by 80 to 9F would spell a value below U+0800, and ED followed by A0 to BF a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacement, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A text ending after E2 82 gives length 2, the bytes accepted so far, so the next read
        // starts behind them.
        if (offset + i >= text.size())
            return {replacement, i, false};
        const std::uint8_t byte = byteAt(text, offset + i);
        const bool inRange = i == 1 ? byte >= low && byte <= high : isContinuation(byte);
        if (!inRange)
            return {replacement, i, false};
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        scalar = (scalar << 6) | (byte & 0x3Fu);
    }
    return {scalar, length, true};
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded c = decodeAt(text, begin);
        if (!c.valid || !isWhiteSpace(c.scalar))
            break;
        begin += c.length;
    }
    // The end moves only behind a character that stays, so "a b  " ends at 3; a text of nothing
    // but white space leaves it at the beginning and gives an empty view.
    std::size_t end = begin;
    for (std::size_t offset = begin; offset < text.size();) {
        const Decoded c = decodeAt(text, offset);
        offset += c.length;
        if (!c.valid || !isWhiteSpace(c.scalar))
            end = offset;
    }
    return text.substr(begin, end - begin);
}

std::string_view prefix(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken)
        offset += decodeAt(text, offset).length;
    return text.substr(0, offset);
}

std::string repaired(std::string_view bytes)
{
    std::string text;
    // Only a first estimate: one invalid byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const Decoded c = decodeAt(bytes, offset);
        if (c.valid)
            text.append(bytes.substr(offset, c.length));
        else
            text += "\xEF\xBF\xBD";
        offset += c.length;
    }
    return text;
}

} // namespace qb::unicode
