/*
 * Checks how files are written, replaced and moved: whole or not at all, with the right mode,
 * through symbolic links, and without leaving temporary files behind. Leftovers are found by
 * counting the entries of a fresh temporary folder after the operation. Some tests change the
 * umask, a resource limit or a signal handler of the whole process, and must put it back before
 * they go on.
 */
#include "platform/files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "tests/support/temporary_folder.h"

namespace qb::files {
namespace {

// lstat does not follow links: for a symbolic link this is the mode of the link itself, so the
// tests pass the target's path.
mode_t modeOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(Files, AtomicWriteReplacesWholeWithTheGivenModeAndLeavesNoTemporary)
{
    test::TemporaryFolder folder;
    const std::string file = folder / "settings.json";
    // Under this mask a file merely opened with 0644 would end up as 0600. Seeing 0644 shows that
    // the mask does not cut the requested mode.
    const mode_t oldMask = ::umask(077);
    writeAtomically(file, "one", 0644);
    ::umask(oldMask);
    EXPECT_EQ(modeOf(file), 0644U);
    writeAtomically(file, "two");
    EXPECT_EQ(readAll(file), "two");
    // Without a mode the write uses 0600; the 0644 of the replaced file is not carried over.
    EXPECT_EQ(modeOf(file), 0600U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(Files, AtomicWriteGoesThroughALink)
{
    test::TemporaryFolder folder;
    writeAtomically(folder / "real", "old");
    // The target is relative to the link's own folder, not to the working folder.
    ASSERT_EQ(::symlink("real", (folder / "link").c_str()), 0);
    writeAtomically(folder / "link", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(readAll(folder / "real"), "new");
}

TEST(Files, ARewriteKeepsTheModeOfTheFileOrOfALinksTarget)
{
    test::TemporaryFolder folder;
    const std::string fresh = folder / "fresh";
    rewriteKeepingMode(fresh, "new", 0600);
    EXPECT_EQ(modeOf(fresh), 0600U);

    writeAtomically(folder / "shared", "old", 0640);
    ASSERT_EQ(::symlink("shared", (folder / "link").c_str()), 0);
    // The mode given here counts only for a new file, as in the first case; the existing target
    // keeps its 0640.
    rewriteKeepingMode(folder / "link", "through the link", 0600);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(readAll(folder / "shared"), "through the link");
    EXPECT_EQ(modeOf(folder / "shared"), 0640U);
}

TEST(Files, FailedWriteKeepsTheOldFile)
{
    test::TemporaryFolder folder;
    const std::string file = folder / "keep";
    writeAtomically(file, "old");
    // A file-size limit makes the write itself fail, for root too.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Two bytes are fewer than the 11 of the new content. Only the soft limit drops, so it can be
    // raised again afterwards.
    small.rlim_cur = 2;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        writeAtomically(file, "new content");
        ADD_FAILURE() << "the write went through";
    } catch (const CannotCreate&) {
        ADD_FAILURE() << "the temporary file was there: the write itself failed";
    } catch (const std::system_error&) { // NOLINT(bugprone-empty-catch): the failure expected
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readAll(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // A temporary file that cannot be created is told apart: here the target lies in a missing
    // folder, behind a link.
    std::filesystem::create_symlink(folder / "missing/file", folder / "link");
    EXPECT_THROW(writeAtomically(folder / "link", "new"), CannotCreate);
    // The two entries are the kept file and the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(Files, PrivateFilesFoldersAndMoves)
{
    test::TemporaryFolder folder;
    writePrivateFile(folder / "a/b/c.json", "{}");
    EXPECT_EQ(modeOf(folder / "a/b"), 0700U);
    EXPECT_EQ(modeOf(folder / "a/b/c.json"), 0600U);
    EXPECT_EQ(readIfPresent(folder / "missing"), std::nullopt);
    EXPECT_THROW(readAll(folder / "missing"), std::system_error);
    writeAtomically(folder / "x", "x");
    writeAtomically(folder / "y", "y");
    // The refused move must leave the source in place, as the next line moves it again.
    EXPECT_THROW(moveNoReplace(folder / "x", folder / "y"), std::system_error);
    moveNoReplace(folder / "x", folder / "z");
    EXPECT_EQ(readAll(folder / "z"), "x");
    EXPECT_FALSE(exists(folder / "x"));
}

} // namespace
} // namespace qb::files
