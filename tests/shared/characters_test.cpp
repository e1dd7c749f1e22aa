/*
 * Checks the text helpers on valid UTF-8 and on stray bytes, which count as one character each.
 * Trimming, prefixes and line splitting leave such bytes as they are; only the repair replaces
 * them.
 */
#include "shared/characters.h"

#include <gtest/gtest.h>

namespace qb::characters {
namespace {

TEST(Characters, TrimsUnicodeWhiteSpaceOnly)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\r\n a b \n", "a b"},
        {"\u00a0\u2003x\u3000", "x"},
        {"\u200bx", "\u200bx"}, // zero width is no space
        {"\xff ", "\xff"},
        {"  ", ""},
        {"", ""},
    };
    for (const auto& [text, trimmedText] : cases)
        EXPECT_EQ(trimmed(text), trimmedText) << text;
}

TEST(Characters, PrefixesNeverSplitACharacter)
{
    EXPECT_EQ(prefix("abc", 2), "ab");
    EXPECT_EQ(prefix("äöü", 2), "äö");
    // A limit beyond the end gives the whole text.
    EXPECT_EQ(prefix("ab", 5), "ab");
    EXPECT_EQ(prefix("a\xe2\x82", 2), "a\xe2"); // each stray byte is a character
}

TEST(Characters, RepairReplacesEachStrayByte)
{
    // The replacement works byte by byte: the three bytes of a surrogate give three U+FFFD, not
    // one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain €", "plain €"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                     // overlong
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},           // surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xe2\x82x", "\uFFFD\uFFFDx"},                   // cut short
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(repaired(bytes), text);
}

TEST(Characters, NonEmptyLinesBreakAtEveryLineBreakAndKeepStrayBytes)
{
    const std::vector<std::string_view> expected{"a", "b", "c", "d", "e\xff", "f"};
    // Empty pieces are dropped, so CR LF yields no extra line between "a" and "b".
    EXPECT_EQ(nonEmptyLines("a\r\nb\vc\u2028\u2029d\n\ne\xff\u0085f\n"), expected);
    EXPECT_TRUE(nonEmptyLines("\n\r\f").empty());
    // U+2027 differs from the line separator U+2028 in its last byte only, so the whole character
    // must be compared.
    EXPECT_EQ(nonEmptyLines("x\u2027y"), std::vector<std::string_view>{"x\u2027y"}); // no break
}

} // namespace
} // namespace qb::characters
