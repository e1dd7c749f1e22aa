#pragma once

// Reading raw bytes one character at a time: a well-formed UTF-8 sequence is one character, and
// any other byte is a character of its own, so that no input is refused or altered for its encoding.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb::characters {

// The value of a hexadecimal digit in either case, -1 for any other character.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Character {
    char32_t code = 0;    // the code point, or the byte itself when `valid` is false
    std::size_t size = 1; // bytes taken
    bool valid = false;   // a well-formed UTF-8 sequence
};

inline Character at(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80)
        return {.code = lead, .size = 1, .valid = true};
    std::size_t size = 0;
    char32_t code = 0;
    unsigned char low = 0x80; // the range of the second byte, which excludes overlong forms and surrogates
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0FU;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07U;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {.code = lead, .size = 1, .valid = false};
    }
    if (index + size > text.size())
        return {.code = lead, .size = 1, .valid = false};
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(index + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return {.code = lead, .size = 1, .valid = false};
        code = (code << 6U) | (next & 0x3FU);
    }
    return {.code = code, .size = size, .valid = true};
}

// Unicode's White_Space property.
inline bool isWhiteSpace(const Character& c)
{
    if (!c.valid)
        return false;
    const char32_t x = c.code;
    return (x >= 0x09 && x <= 0x0D) || x == 0x20 || x == 0x85 || x == 0xA0 || x == 0x1680 ||
           (x >= 0x2000 && x <= 0x200A) || x == 0x2028 || x == 0x2029 || x == 0x202F || x == 0x205F || x == 0x3000;
}

// `text` without white space (line breaks included) at either end.
inline std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isWhiteSpace(at(text, begin)))
        begin += at(text, begin).size;
    std::size_t end = begin;
    for (std::size_t index = begin; index < text.size();) {
        const Character c = at(text, index);
        index += c.size;
        if (!isWhiteSpace(c))
            end = index;
    }
    return text.substr(begin, end - begin);
}

// The first `count` characters of `text`, all of it when it is shorter.
inline std::string_view prefix(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken)
        end += at(text, end).size;
    return text.substr(0, end);
}

// `bytes` as UTF-8 text that can be shown: every byte outside a well-formed sequence becomes U+FFFD.
inline std::string repaired(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size();) {
        const Character c = at(bytes, index);
        if (c.valid)
            text.append(bytes.substr(index, c.size));
        else
            text += "\xEF\xBF\xBD";
        index += c.size;
    }
    return text;
}

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028 and U+2029.
inline bool isLineBreak(const Character& c)
{
    return c.valid && ((c.code >= 0x0A && c.code <= 0x0D) || c.code == 0x85 || c.code == 0x2028 || c.code == 0x2029);
}

// The lines of `text`, split at every line break, empty ones dropped: a carriage return and a
// line feed are one break. Stray bytes stay in their line.
inline std::vector<std::string_view> nonEmptyLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t index = 0; index <= text.size();) {
        const bool end = index == text.size();
        const Character c = end ? Character{} : at(text, index);
        if (end || isLineBreak(c)) {
            if (index > begin)
                lines.push_back(text.substr(begin, index - begin));
            if (end)
                break;
            index += c.size;
            begin = index;
            continue;
        }
        index += c.size;
    }
    return lines;
}

} // namespace qb::characters
