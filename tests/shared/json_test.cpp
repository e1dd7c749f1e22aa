/*
 * Exercises the JSON layer with a small sample record: decoding into structs, exact integer
 * conversion and compact writing. Malformed text and wrong types end in json::Error, except with
 * tryParse, which returns an empty optional.
 */
#include "shared/json.h"

#include <gtest/gtest.h>

namespace qb::json {
namespace {

struct Share {
    Uuid id;
    std::string path;
    std::optional<bool> automatic;

    // The decoder calls this for each element. A required member throws when its key is missing,
    // while an optional one accepts absence and null but still refuses a wrong type.
    static Share fromJson(const Reader& in)
    {
        return {.id = in.required<Uuid>("id"),
                .path = in.required<std::string>("path"),
                .automatic = in.optional<bool>("automatic")};
    }
};

TEST(Json, ReadsRecordsAndIgnoresUnknownKeys)
{
    const auto shares = decode<std::vector<Share>>(
        R"([{"id":"00000000-0000-0000-0000-00000000abcd","path":"/x","extra":[1]},
            {"id":"00000000-0000-0000-0000-00000000ABCD","path":"/y","automatic":null},
            {"id":"00000000-0000-0000-0000-000000000001","path":"/z","automatic":true}])");
    ASSERT_EQ(shares.size(), 3U);
    // The two ids differ only in letter case and must compare equal.
    EXPECT_EQ(shares[0].id, shares[1].id);
    EXPECT_EQ(shares[1].automatic, std::nullopt);
    EXPECT_EQ(shares[2].automatic, true);
}

TEST(Json, RefusesWrongTypesMissingKeysAndBadDocuments)
{
    // The last two rows fail for other reasons than the members: a byte that is not UTF-8, and an
    // array where an object is expected.
    for (const char* text : {
             R"({"path":"/x"})",                   // missing id
             R"({"id":"not-a-uuid","path":"/x"})", // not a UUID
             R"({"id":"00000000-0000-0000-0000-000000000001","path":7})",
             R"({"id":"00000000-0000-0000-0000-000000000001","path":"/x","automatic":1})",
             R"({"id":"00000000-0000-0000-0000-000000000001","path":"/x"} trailing)",
             "{\"id\":\"00000000-0000-0000-0000-000000000001\",\"path\":\"\xff\"}",
             "[]",
         }) {
        EXPECT_THROW(decode<Share>(text), Error) << text;
    }
}

TEST(Json, IntegersAreExactAndRangeChecked)
{
    EXPECT_EQ(as<std::uint64_t>(parse("18446744073709551615"), "$"), 18446744073709551615ULL);
    EXPECT_EQ(as<std::int64_t>(parse("-9223372036854775808"), "$"), INT64_MIN);
    EXPECT_EQ(as<std::uint8_t>(parse("255"), "$"), 255);
    EXPECT_THROW(as<std::uint8_t>(parse("256"), "$"), Error);
    // 4294967320 is 2^32 + 24 and would turn into 24 if it were narrowed before the range check.
    EXPECT_THROW(as<std::uint32_t>(parse("4294967320"), "$"), Error);
    EXPECT_THROW(as<std::uint16_t>(parse("-1"), "$"), Error);
    EXPECT_THROW(as<int>(parse("1.5"), "$"), Error);
    EXPECT_THROW(as<int>(parse("\"1\""), "$"), Error);
    EXPECT_THROW(as<int>(parse("true"), "$"), Error);
}

TEST(Json, WritesCompactlyWithEscapedSlashes)
{
    EXPECT_EQ(write(parse(R"({"path":"/Users/a b","n":[1,2]})")), R"({"n":[1,2],"path":"\/Users\/a b"})");
    // Invalid UTF-8 can be held in a Value and is refused only when it is written.
    EXPECT_THROW(write(Value(std::string("\xff"))), Error);
    EXPECT_EQ(tryParse("{"), std::nullopt);
}

} // namespace
} // namespace qb::json
