/*
 * Checks parsing, the three text forms and the shape of random ids.
 */
#include "shared/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace qb {
namespace {

TEST(Uuid, TextsAndParsing)
{
    const auto id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(id->lowerText(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(id->compactLower(), "e621e1f8c36c495a93fc0c247a3e6e5f");
    EXPECT_EQ(Uuid::parse(id->text()), id);
    // In turn: empty, no hyphens, a non-hex digit, one character too many, a wrong separator.
    for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5g",
                            "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0", "e621e1f8+c36c-495a-93fc-0c247a3e6e5f"})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

TEST(Uuid, RandomIsVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid id = Uuid::random();
        // Index 14 follows 8+1+4+1 characters: the version digit. Index 19 is the variant digit,
        // whose top bits 10 leave 8 to B.
        EXPECT_EQ(id.text()[14], '4');
        EXPECT_TRUE(std::string("89AB").find(id.text()[19]) != std::string::npos);
        seen.insert(id);
    }
    // The set drops duplicates, so a repeated id would lower the count.
    EXPECT_EQ(seen.size(), 100U);
}

} // namespace
} // namespace qb
