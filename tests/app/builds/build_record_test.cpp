/*
 * Checks how build records are parsed from text, shortened and timed, and how history builders
 * compare. The list tests hand raw output to BuildRecord::parseList and look at the references, at
 * a whole record or at the json::Error. The other record tests fill in a BuildRecord by hand, so a
 * parser failure leaves them unaffected. The table loops stream the input into the failure
 * message, which tells the rows apart. One test changes the locale of the whole process and puts
 * it back when it ends.
 */
#include "app/builds/build_record.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

// Keeps one entry per record, in order, so a table row can pin count, order and duplicates without
// spelling out the other fields.
std::vector<std::string> refs(const std::vector<BuildRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(record.ref);
    return result;
}

TEST(BuildRecordList, ReadsAnArrayOrOneObjectPerLine)
{
    struct Case {
        std::string output;
        std::vector<std::string> refs;
    };
    // Blank output means no records, not an error. One row puts white space before the array, so
    // telling an array from lines of objects has to look past leading blanks. Lines may end in
    // "\r\n".
    const Case cases[] = {
        {"", {}},
        {" \t\r\n \n", {}},
        {"[]", {}},
        {" \n "
         "[{\"ref\":\"a\",\"name\":\"\",\"status\":\"Completed\"},{\"ref\":\"b\",\"name\":\"n\",\"status\":\"Error\"}]",
         {"a", "b"}},
        {"{\"ref\":\"a\",\"name\":\"\",\"status\":\"Completed\"}\n\n   "
         "\n{\"ref\":\"b\",\"name\":\"\",\"status\":\"Running\"}",
         {"a", "b"}},
        {"{\"ref\":\"a\",\"name\":\"\",\"status\":\"x\"}\r\n{\"ref\":\"b\",\"name\":\"\",\"status\":\"x\"}\r\n",
         {"a", "b"}},
        // Keys of other versions are ignored; null counts as missing.
        {"{\"ref\":\"a\",\"name\":\"\",\"status\":\"x\",\"total_steps\":null,\"platform\":[\"linux\"],\"error\":{}}",
         {"a"}},
        // One reference twice gives two records.
        {"{\"ref\":\"a\",\"name\":\"\",\"status\":\"x\"}\n{\"ref\":\"a\",\"name\":\"\",\"status\":\"y\"}", {"a", "a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refs(BuildRecord::parseList(c.output)), c.refs) << c.output;
}

TEST(BuildRecordList, KeepsEveryFieldAsReceived)
{
    const auto records = BuildRecord::parseList(
        R"({"ref":"default/default/q1","name":"app","status":"CANCELLED","created_at":"2024-05-01T10:00:00Z",)"
        R"("completed_at":"2024-05-01T10:00:01Z","total_steps":9,"completed_steps":7,"cached_steps":-1})");
    ASSERT_EQ(records.size(), 1U);
    // Comparing the whole record catches a field that is dropped or altered: the status keeps its
    // capitals, the times stay text and the -1 is not raised to zero.
    EXPECT_EQ(records[0], (BuildRecord{.ref = "default/default/q1",
                                       .name = "app",
                                       .status = "CANCELLED",
                                       .created_at = "2024-05-01T10:00:00Z",
                                       .completed_at = "2024-05-01T10:00:01Z",
                                       .total_steps = 9,
                                       .completed_steps = 7,
                                       .cached_steps = -1}));
    // The id is the full reference; shortRef() would cut this one to "q1".
    EXPECT_EQ(records[0].id(), "default/default/q1");
}

TEST(BuildRecordList, FailsAsAWholeOnAnyBadPart)
{
    // Valid by itself, so a row that adds to it fails because of the addition. Where it comes
    // first, a parser that kept the records read before the bad line would not throw and would
    // fail here.
    const std::string good = R"({"ref":"a","name":"","status":"x"})";
    const std::string cases[] = {
        R"([{"ref":"a","name":"","status":"x"},{"ref":"b","name":""}])",         // an element lacks "status"
        good + " " + good,                                                       // two objects on one line
        good + " trailing",                                                      // text after the object
        good + "\n" + R"({"ref":"b","name":"","status":"x","total_steps":"3"})", // a step count as text
        good + "\n" + R"({"ref":1,"name":"","status":"x"})",
        good + "\n" + R"({"ref":"b","name":"","status":"x","created_at":5})",
        good + "\n[",
        "[" + good,
        "\"text\"",
    };
    for (const auto& output : cases)
        EXPECT_THROW(BuildRecord::parseList(output), json::Error) << output;
}

TEST(BuildRecord, ShortReferenceIsTheLastPiece)
{
    // Slashes at the end are passed over before the last piece is taken: "/a//" gives "a". A
    // reference made only of slashes has no piece and comes back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b/c1", "c1"}, {"c1", "c1"}, {"x/y/", "y"}, {"", ""}, {"/", "/"}, {"//", "//"}, {"/a//", "a"},
    };
    for (const auto& [ref, shortRef] : cases) {
        BuildRecord record;
        record.ref = ref;
        EXPECT_EQ(record.shortRef(), shortRef) << ref;
    }
}

TEST(BuildRecord, DurationFromBothTimestamps)
{
    struct Case {
        std::optional<std::string> created;
        std::optional<std::string> completed;
        std::optional<std::string> duration;
    };
    // An offset is applied before subtracting: 12:00:00+02:00 is 10:00:00Z, which leaves 1.5 s.
    // The leap year row is one second up to 29 February plus that day's 86400. A negative span
    // becomes "0.0 s", while a time that is missing or malformed gives no duration at all; 30
    // February is refused, not carried into March.
    const Case cases[] = {
        {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:03Z", "2.5 s"},
        {"2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z", "3600.0 s"},
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:01.5Z", "1.5 s"},
        {"2024-02-28T23:59:59Z", "2024-03-01T00:00:00Z", "86401.0 s"},
        {"2024-05-01T10:00:03Z", "2024-05-01T10:00:00Z", "0.0 s"}, // completed before it began
        {"2024-05-01T10:00:00Z", std::nullopt, std::nullopt},      // still running
        {std::nullopt, "2024-05-01T10:00:00Z", std::nullopt},
        {"yesterday", "2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01 10:00:00Z", "2024-05-01T10:00:01Z", std::nullopt},
        {"2024-05-01T10:00:00", "2024-05-01T10:00:01Z", std::nullopt},      // no time zone
        {"2024-05-01T10:00:00+0200", "2024-05-01T10:00:01Z", std::nullopt}, // offset without colon
        {"2024-02-30T10:00:00Z", "2024-03-01T10:00:01Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", "2024-05-01T10:00:01Z", std::nullopt},
        {"2024-05-01T10:00:00Zx", "2024-05-01T10:00:01Z", std::nullopt},
    };
    for (const auto& c : cases) {
        BuildRecord record;
        record.created_at = c.created;
        record.completed_at = c.completed;
        EXPECT_EQ(record.duration(), c.duration) << c.created.value_or("-") << " " << c.completed.value_or("-");
    }
}

// The app runs under the user's LC_NUMERIC (Qt sets it from the environment): a German one
// writes a comma in printf's numbers, and the duration must still show a point.
TEST(BuildRecord, DurationKeepsItsPointUnderAGermanLocale)
{
    test::TemporaryFolder locales;
    // Built in a temporary folder, so the machine needs no installed German locale; --no-archive
    // makes localedef write a folder there instead of adding to the system's locale archive.
    const std::string made = locales / "de_DE.UTF-8";
    ASSERT_EQ(std::system(("localedef -i de_DE -f UTF-8 --no-archive '" + made + "' >/dev/null 2>&1").c_str()), 0)
        << "making a German locale needs localedef and the Debian package locales";
    test::ScopedEnvironment environment;
    // Has to come before setlocale, which looks in LOCPATH for the locale's folder.
    environment.set("LOCPATH", locales.path());
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // The locale belongs to the process, so later tests would print commas too. A destructor also
    // runs when an ASSERT leaves the test early, and being declared last of the three it acts
    // before the environment and the folder go.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    // Proves the precondition: if printf still wrote a point, the check on the duration would pass
    // without showing anything.
    std::array<char, 16> printed{};
    std::snprintf(printed.data(), printed.size(), "%.1f", 2.5);
    ASSERT_EQ(std::string(printed.data()), "2,5"); // the locale is in force

    BuildRecord record;
    record.created_at = "2024-05-01T10:00:00.5Z";
    record.completed_at = "2024-05-01T10:00:03Z";
    EXPECT_EQ(record.duration(), "2.5 s");
}

TEST(HistoryBuilder, EqualOnlyWithAllThreeFields)
{
    // The id and the later containerID are both "c1", so a missing container ID must not count as
    // equal to one that matches the id.
    const HistoryBuilder plain{.id = "c1", .name = "buildx_buildkit_x", .containerID = std::nullopt};
    HistoryBuilder withContainer = plain;
    withContainer.containerID = "c1";
    EXPECT_NE(plain, withContainer);
    EXPECT_EQ(withContainer, (HistoryBuilder{.id = "c1", .name = "buildx_buildkit_x", .containerID = "c1"}));
}

} // namespace
} // namespace qb
