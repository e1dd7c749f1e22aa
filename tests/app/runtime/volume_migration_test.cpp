// The pieces of a volume migration that need no engine: the name rule, which volumes qualify, and
// the commands of the copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime/volume_migration.h"
#include "shared/json.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using test::failureOf;
using test::noFailure;

// The full messages are compared, so a name refused for the wrong reason fails the test even
// though it was refused.
constexpr const char* sameName = "Bitte einen anderen Volume-Namen eingeben.";
constexpr const char* wrongForm = "Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, Punkt, Unterstrich oder "
                                  "Bindestrich. Das erste Zeichen muss ein Buchstabe oder eine Zahl sein.";
constexpr const char* notLocal = "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden.";

TEST(VolumeName, AcceptsTwoTo255NameCharactersAfterALetterOrDigit)
{
    struct Case {
        std::string current;
        std::string candidate;
        const char* failure;
    };
    // Letters means ASCII letters, which is why "äb" is refused. A comma matters beyond style:
    // volumeMigrationArguments() puts the names into comma-separated mount options, where it would
    // start a new field. The row with the zero byte passes its length, because a string made from
    // the bare literal would end at "a" and fail for its length instead.
    const std::vector<Case> cases{
        {"old", "ab", noFailure},
        {"old", "42", noFailure},
        {"old", "a._-x", noFailure},
        {"old", "A-", noFailure},
        {"old", std::string(255, 'v'), noFailure},
        {"old", std::string(256, 'v'), wrongForm},
        {"old", "a", wrongForm},
        {"old", ".ab", wrongForm},
        {"old", "_ab", wrongForm},
        {"old", "-ab", wrongForm},
        {"old", "a b", wrongForm},
        {"old", "a/b", wrongForm},
        {"old", "a,b", wrongForm},
        {"old", "äb", wrongForm},
        {"old", std::string("a\0b", 3), wrongForm},
        {"old", "", wrongForm},
        // The same name is refused first, also when it is well formed, and so is an empty
        // candidate when the empty text is the name to differ from.
        {"data", "data", sameName},
        {"", "", sameName},
        {"x", "x", sameName},
    };
    for (const auto& [current, candidate, failure] : cases)
        EXPECT_EQ(failureOf([&] { validateVolumeName(current, candidate); }), failure) << candidate;
}

TEST(VolumeMigration, TheCopyRunsIsolatedWithTheSourceReadOnly)
{
    // The container gets no network and a read-only root, and the source is mounted read-only, so
    // the new volume is the one mount it can write to. volume-nocopy keeps Docker from filling an
    // empty volume with files of the image. Without --rm the container remains after it ends and
    // can still be found by its name. The script is a single argument to bash -c.
    EXPECT_EQ(
        volumeMigrationArguments("old", "new", "quillbarrow-volume-migration-1"),
        (std::vector<std::string>{"run", "--name", "quillbarrow-volume-migration-1", "--network", "none", "--read-only",
                                  "--mount", "type=volume,source=old,target=/source,readonly,volume-nocopy", "--mount",
                                  "type=volume,source=new,target=/destination,volume-nocopy", "debian:bookworm-slim",
                                  "bash", "-c", std::string(volumeCopyScript())}));

    const auto script = volumeCopyScript();
    // Pins the length, so a change to the script has to be repeated here on purpose.
    EXPECT_EQ(script.size(), 327U);
    // Makes bash stop at a failing command, an unset variable or a failure inside a pipeline.
    // Without it a failed step could be followed by others and the copy still end with success.
    EXPECT_EQ(script.substr(0, script.find('\n')), "set -euo pipefail");
    // ls -A lists hidden entries too, so a single dotfile in the destination makes the test fail
    // and, under set -e, ends the script there. The line ends on both sides make sure that it is a
    // command line of its own.
    EXPECT_NE(script.find("\ntest -z \"$(ls -A /destination)\"\n"), std::string_view::npos);
    EXPECT_FALSE(script.ends_with('\n'));
}

TEST(VolumeMigration, OnlyLocalVolumesWithoutDriverOptionsQualify)
{
    struct Case {
        const char* inspected;
        bool qualifies;
    };
    // Options may be null, empty or absent, which all mean none. An empty list is refused although
    // it holds nothing, since it is not an object. A missing Scope is not taken for local, and the
    // answer itself must be a list with an object in it.
    const std::vector<Case> cases{
        {R"([{"Driver":"local","Scope":"local","Options":null}])", true},
        {R"([{"Driver":"local","Scope":"local","Options":{}}])", true},
        {R"([{"Driver":"local","Scope":"local"}])", true},
        {R"([{"Driver":"local","Scope":"local","Options":{"type":"nfs"}}])", false},
        {R"([{"Driver":"nfs","Scope":"local"}])", false},
        {R"([{"Driver":"local","Scope":"global"}])", false},
        {R"([{"Driver":"local"}])", false},
        {R"([{"Driver":"local","Scope":"local","Options":[]}])", false},
        {R"([])", false},
        {R"([7])", false},
        {R"({"Driver":"local","Scope":"local"})", false},
    };
    for (const auto& [inspected, qualifies] : cases)
        EXPECT_EQ(failureOf([&] { migratableVolume(json::parse(inspected)); }), qualifies ? noFailure : notLocal)
            << inspected;
}

TEST(VolumeMigration, TheNewVolumeGetsTheOldLabelsInKeyOrder)
{
    // The labels z, a, m come out as a, m, z, so the same volume gives the same command whatever
    // order the answer had. Docker splits a label at its first equals sign, so a=first=1 keeps the
    // value first=1. An empty value still gets its m=, and the new name comes last.
    EXPECT_EQ(volumeCreateArguments(json::parse(R"({"Labels":{"z":"last","a":"first=1","m":""}})"), "new"),
              (std::vector<std::string>{"volume", "create", "--driver", "local", "--label", "a=first=1", "--label",
                                        "m=", "--label", "z=last", "new"}));
    const std::vector<std::string> bare{"volume", "create", "--driver", "local", "new"};
    EXPECT_EQ(volumeCreateArguments(json::parse(R"({"Labels":null})"), "new"), bare);
    EXPECT_EQ(volumeCreateArguments(json::parse(R"({})"), "new"), bare);
    // A label that is not text is an error and is not converted, as the copy would then carry a
    // label unlike the old one.
    EXPECT_THROW(volumeCreateArguments(json::parse(R"({"Labels":{"a":1}})"), "new"), json::Error);
}

TEST(VolumeMigration, ReadsTheToolsListsExactly)
{
    // Blank space is trimmed around the whole text and the line end between two names stays, so
    // the result can be shown as it is.
    EXPECT_EQ(containerNamesOf("\n  web\nold-db \n\n"), "web\nold-db");
    EXPECT_EQ(containerNamesOf(" \n"), "");
    // A byte that is not UTF-8 becomes U+FFFD, written EF BF BD, and does not make the call fail.
    EXPECT_EQ(containerNamesOf("a\xff"), "a\xEF\xBF\xBD");

    EXPECT_TRUE(listsVolume("one\nnew\n", "new"));
    EXPECT_TRUE(listsVolume("new", "new"));
    // A longer name with the same start, one with the same end and one after a blank all differ
    // from "new", because whole lines are compared.
    EXPECT_FALSE(listsVolume("newer\nold-new\n new\n", "new"));
    EXPECT_FALSE(listsVolume("", "new"));
}

} // namespace
} // namespace qb
