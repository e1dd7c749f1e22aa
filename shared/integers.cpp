/*
 * Reads integers from text without exceptions, giving none for anything malformed or out of range.
 * The signed reader strips one sign and leaves digits and range to the unsigned one, so "+-5" and
 * a lone "-" fail there.
 */
#include "shared/integers.h"

#include "shared/characters.h"

namespace qb {

std::optional<std::uint64_t> unsignedInteger(std::string_view text, unsigned base, std::uint64_t highest)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digitValue = characters::hexValue(c);
        if (digitValue < 0 || static_cast<unsigned>(digitValue) >= base)
            return std::nullopt;
        // With `highest` 255, "256" stops at value 25 and digit 6, since (255 - 6) / 10 is 24.
        // Testing the digit first keeps that subtraction from wrapping.
        const auto digit = static_cast<std::uint64_t>(digitValue);
        // Compared before the step, so that no long text can overflow into the range.
        if (digit > highest || value > (highest - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

std::optional<std::int64_t> signedInteger(std::string_view text, unsigned base)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    constexpr auto highest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto magnitude = unsignedInteger(text, base, negative ? highest + 1 : highest);
    if (!magnitude)
        return std::nullopt;
    if (!negative)
        return static_cast<std::int64_t>(*magnitude);
    // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    return *magnitude > highest ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*magnitude);
}

} // namespace qb
