#pragma once

// Small operations on UTF-8 text that the records need: white space in the Unicode sense, prefixes
// that never split a character, and bytes from outside turned into text that can be shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace qb::unicode {

// Unicode's White_Space property: spaces, tabs, line breaks, no-break and other wide spaces.
bool isWhiteSpace(char32_t scalar);

// One scalar read from UTF-8: its value and how many bytes it took. An invalid sequence reads as
// U+FFFD and takes the bytes of its longest valid beginning, at least one.
struct Decoded {
    char32_t scalar;
    std::size_t length;
    bool valid;
};
Decoded decodeAt(std::string_view text, std::size_t offset);

// `text` without white space (Unicode's, line breaks included) at either end.
std::string_view trimmed(std::string_view text);

// The first `count` characters of `text` (all of it when shorter); a character is a scalar.
std::string_view prefix(std::string_view text, std::size_t count);

// `bytes` as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string repaired(std::string_view bytes);

} // namespace qb::unicode
