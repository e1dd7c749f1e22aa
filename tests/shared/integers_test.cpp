/*
 * Runs the two integer parsers through tables of accepted and refused texts. Both must consume the
 * entire text and return an empty optional on failure, so zero remains an ordinary result.
 */
#include "shared/integers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qb {
namespace {

TEST(Integers, UnsignedDigitsOnlyWithinTheHighestValue)
{
    constexpr auto any = std::numeric_limits<std::uint64_t>::max();
    // The limit applies to the value and not to the number of digits: a long run of leading zeros
    // before 5 passes, while a lone 9 fails against a highest value of 5. Overflow has to be
    // noticed before it wraps, since 18446744073709551616 would wrap to 0 and look valid. Base 16
    // takes both letter cases but no 0x prefix.
    const struct {
        std::string_view text;
        unsigned base;
        std::uint64_t highest;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 10, any, 0},
        {"0080", 10, any, 80},
        {"18446744073709551615", 10, any, any},
        {"18446744073709551616", 10, any, std::nullopt},
        {"99999999999999999999999999", 10, any, std::nullopt},
        {"65535", 10, 65535, 65535},
        {"65536", 10, 65535, std::nullopt},
        {"9", 10, 5, std::nullopt}, // a single digit above the highest value
        {"00000000000000000000005", 10, 5, 5},
        {"fF", 16, any, 255},
        {"ffffffffffffffff", 16, any, any},
        {"10000000000000000", 16, any, std::nullopt},
        {"a", 10, any, std::nullopt},
        {"+1", 10, any, std::nullopt},
        {"-1", 10, any, std::nullopt},
        {"", 10, any, std::nullopt},
        {" 1", 10, any, std::nullopt},
        {"1 ", 10, any, std::nullopt},
        {"0x1", 16, any, std::nullopt},
        {"g", 16, any, std::nullopt},
        {"٨", 10, any, std::nullopt}, // a digit of another script
    };
    for (const auto& c : cases)
        EXPECT_EQ(unsignedInteger(c.text, c.base, c.highest), c.value) << c.text << " base " << c.base;
}

TEST(Integers, SignedTakesOneSignWithin64Bits)
{
    // The negative range reaches one further than the positive, so the same digits
    // 9223372036854775808 are valid only behind a minus sign.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.2", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(signedInteger(text), value) << text;
    // The sign goes with other bases as well: 1A is 16 + 10. Without a base the digits are read as
    // decimal and the A is refused.
    EXPECT_EQ(signedInteger("-1A", 16), -26);
    EXPECT_EQ(signedInteger("1A"), std::nullopt);
}

} // namespace
} // namespace qb
