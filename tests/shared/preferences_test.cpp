/*
 * Checks that preferences persist across objects and that faulty storage costs no more than the
 * stored values. Each test points a Preferences object at a path in a temporary folder, changes it
 * with set and remove, then looks at the file itself, at a second object on the same path, or at
 * what find still returns.
 */
#include "shared/preferences.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

TEST(Preferences, ValuesAreWrittenPrivatelyAndReadBack)
{
    const test::TemporaryFolder folder;
    const std::string path = folder / "config/preferences.json";
    {
        Preferences preferences(path);
        EXPECT_EQ(preferences.find("AppUpdateAutomaticChecks"), nullptr);
        EXPECT_TRUE(preferences.set("AppUpdateAutomaticChecks", true));
        EXPECT_TRUE(preferences.set("AppUpdateLastNotifiedBuild", 42));
        EXPECT_TRUE(preferences.remove("AppUpdateAutomaticChecks"));
    }
    struct stat status{};
    // Both modes are compared exactly: the file is for its owner alone, and so is the config
    // folder, which did not exist before the first change.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "config").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const Preferences reread(path);
    EXPECT_EQ(reread.find("AppUpdateAutomaticChecks"), nullptr);
    ASSERT_NE(reread.find("AppUpdateLastNotifiedBuild"), nullptr);
    EXPECT_EQ(*reread.find("AppUpdateLastNotifiedBuild"), 42);
}

TEST(Preferences, AnUnreadableFileIsEmptyAndTheNextChangeReplacesIt)
{
    const test::TemporaryFolder folder;
    // An array instead of an object, an object cut short, and a byte that is not valid UTF-8.
    for (const std::string bytes : {"[1, 2]", "{\"a\":", "\xff"}) {
        const std::string path = folder / "preferences.json";
        files::writePrivateFile(path, bytes);
        Preferences preferences(path);
        EXPECT_EQ(preferences.find("a"), nullptr) << bytes;
        EXPECT_TRUE(preferences.set("a", "b"));
        EXPECT_EQ(json::parse(files::readAll(path)), json::parse(R"({"a": "b"})")) << bytes;
    }
}

TEST(Preferences, AFailedWriteKeepsTheValueInMemory)
{
    const test::TemporaryFolder folder;
    files::writePrivateFile(folder / "file", "");
    Preferences preferences(folder / "file/preferences.json"); // its folder cannot exist
    EXPECT_FALSE(preferences.set("a", 1));
    ASSERT_NE(preferences.find("a"), nullptr);
    EXPECT_EQ(*preferences.find("a"), 1);
}

} // namespace
} // namespace qb
