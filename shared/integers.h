#pragma once

// Integers written as text, read strictly: the whole text is the number, or it is none.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qb {

// `text` as digits of `base` (10, or 16 with letters in either case) and nothing else: no sign, no
// blank, at least one digit. None when the value is above `highest`, however long the text is.
std::optional<std::uint64_t> unsignedInteger(std::string_view text, unsigned base = 10,
                                             std::uint64_t highest = std::numeric_limits<std::uint64_t>::max());

// `text` as an optional "+" or "-" and then the digits `unsignedInteger` reads, within 64 bits.
std::optional<std::int64_t> signedInteger(std::string_view text, unsigned base = 10);

} // namespace qb
