/*
 * Exercises the copying of disk images on the real file system: plain copies, true clones, sparse
 * writes and unpacking gzip straight into a sparse file. Most tests start from a sparse fixture,
 * produce a second file in a temporary folder, then compare the bytes and the number of allocated
 * blocks. Both matter, because a copy with its holes filled still reads the same. What a clone
 * must do depends on the file system below the temporary folder, so that test first asks for its
 * type.
 */
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "channel/unique_fd.h"
#include "platform/decompress.h"
#include "platform/files.h"
#include "tests/support/temporary_folder.h"

namespace qb::files {
namespace {

constexpr off_t mebibyte = 1 << 20;

// A failed stat is recorded but does not stop the test, as ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with a zeroed struct.
struct stat statOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// 16 MiB with two islands of data, the rest holes.
void writeSparseFixture(const std::string& path, mode_t mode = 0640)
{
    // O_EXCL makes an existing file an error, so the fixture never mixes with older content. A
    // failed ASSERT leaves only this helper, not the test that called it.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    ASSERT_TRUE(fd);
    // The umask may take bits away from the mode given to open; fchmod sets it exactly, which the
    // later mode comparison relies on.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
    const std::string head(4096, 'h');
    // 70000 bytes are 17 blocks of 4096 and 368 bytes more, so this island ends inside a block.
    const std::string middle(70000, 'm');
    ASSERT_EQ(::pwrite(fd.get(), head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd.get(), middle.data(), middle.size(), 8 * mebibyte), static_cast<ssize_t>(middle.size()));
    // Growing the file by truncation allocates nothing: all after the second island up to 16 MiB
    // becomes the trailing hole.
    ASSERT_EQ(::ftruncate(fd.get(), 16 * mebibyte), 0);
}

// Whether the first data extent of the file is shared with another file, as a clone's is.
bool firstExtentShared(const std::string& path)
{
    // The kernel writes the extents right behind the fiemap header, so the buffer has room for the
    // header and one extent, aligned for the header.
    alignas(fiemap) std::array<unsigned char, sizeof(fiemap) + sizeof(fiemap_extent)> buffer{};
    auto* request = reinterpret_cast<fiemap*>(buffer.data());
    request->fm_length = FIEMAP_MAX_OFFSET;
    request->fm_extent_count = 1;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::ioctl(fd.get(), FS_IOC_FIEMAP, request), 0) << path;
    // With no extent mapped, the count is 0 and the test ends before the extent's flags are looked
    // at.
    return request->fm_mapped_extents == 1 && (request->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

// Whether the file system holding `path` clones files, for those whose answer is known.
std::optional<bool> clonesOn(const std::string& path)
{
    struct statfs info{};
    if (::statfs(path.c_str(), &info) != 0)
        return std::nullopt;
    switch (info.f_type) {
    case 0xEF53:     // ext4
    case 0x01021994: // tmpfs
        return false;
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
        return true;
    default:
        return std::nullopt;
    }
}

TEST(Copy, KeepsHolesContentAndMode)
{
    test::TemporaryFolder folder;
    writeSparseFixture(folder / "disk");
    copyFile(folder / "disk", folder / "copy");
    const auto source = statOf(folder / "disk");
    const auto copy = statOf(folder / "copy");
    EXPECT_EQ(copy.st_size, source.st_size);
    EXPECT_EQ(copy.st_mode & 07777, 0640U);
    EXPECT_LE(copy.st_blocks, source.st_blocks);
    // st_blocks counts units of 512 bytes. The islands hold 4096 + 70000 = 74096 bytes, far below
    // the limit, while a filled copy would take 16 MiB.
    EXPECT_LT(copy.st_blocks * 512, 1 * mebibyte) << "the holes were filled";
    EXPECT_EQ(readAll(folder / "copy"), readAll(folder / "disk"));
}

TEST(Copy, RefusesAnExistingDestinationAndLeavesNothingAfterAFailure)
{
    test::TemporaryFolder folder;
    writeAtomically(folder / "a", "a");
    writeAtomically(folder / "b", "b");
    EXPECT_THROW(copyFile(folder / "a", folder / "b"), std::system_error);
    EXPECT_EQ(readAll(folder / "b"), "b");
    EXPECT_THROW(copyFile(folder / "missing", folder / "c"), std::system_error);
    // A folder as the source must fail like a missing one. Both attempts aim at the same name, so
    // a leftover of either shows in the check below.
    EXPECT_THROW(copyFile(folder.path(), folder / "c"), std::system_error);
    EXPECT_FALSE(exists(folder / "c"));
}

TEST(Copy, TrueCloneIsRefusedWithoutClonesAndSharesBlocksWithThem)
{
    test::TemporaryFolder folder;
    writeSparseFixture(folder / "disk");
    const auto clones = clonesOn(folder.path());
    if (!clones)
        GTEST_SKIP() << "whether the file system of " << folder.path() << " clones files is not known here";
    if (!*clones) {
        // A plain try block instead of EXPECT_THROW, because the error code counts too: callers
        // can tell "no clones here" from other failures by EOPNOTSUPP.
        try {
            cloneFile(folder / "disk", folder / "clone");
            ADD_FAILURE() << "a file system without clones cloned a file";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EOPNOTSUPP);
        }
        EXPECT_FALSE(exists(folder / "clone"));
    } else {
        // A file system with clones: the clone is whole and shares the source's blocks.
        cloneFile(folder / "disk", folder / "clone");
        EXPECT_EQ(readAll(folder / "clone"), readAll(folder / "disk"));
        EXPECT_TRUE(firstExtentShared(folder / "clone"));
        copyFile(folder / "disk", folder / "copy");
        EXPECT_TRUE(firstExtentShared(folder / "copy")) << "the copy did not clone";
    }
}

TEST(Copy, SparseWriteSkipsZeroBlocksAndKeepsTheLength)
{
    test::TemporaryFolder folder;
    // Data, 3 MiB of zeros, data that ends inside a block, then trailing zeros.
    std::string stream = std::string(5000, 'x') + std::string(3 * mebibyte, '\0') + "tail" + std::string(9000, '\0');
    writeAtomically(folder / "stream", stream);
    const UniqueFd input(::open((folder / "stream").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd output(::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // The result counts the skipped zeros as well: 5000 + 3145728 + 4 + 9000 = 3159732 bytes. The
    // trailing zeros must still give the file its full length.
    EXPECT_EQ(writeSparse(input.get(), output.get()), stream.size());
    EXPECT_EQ(readAll(folder / "out"), stream);
    EXPECT_LT(statOf(folder / "out").st_blocks * 512, mebibyte);
}

TEST(Copy, GunzipWritesTheDiskWithItsHolesAndReportsAFailedGzip)
{
    test::TemporaryFolder folder;
    writeSparseFixture(folder / "system.raw");
    // The -k option keeps system.raw beside the packed file; the comparison below needs it.
    ASSERT_EQ(std::system(("gzip -k " + (folder / "system.raw")).c_str()), 0);
    const UniqueFd output(::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(decompress::gunzipSparse(folder / "system.raw.gz", output.get()));
    EXPECT_EQ(readAll(folder / "out"), readAll(folder / "system.raw"));
    EXPECT_LT(statOf(folder / "out").st_blocks * 512, mebibyte);

    writeAtomically(folder / "broken.gz", "not gzip at all");
    const UniqueFd other(::open((folder / "other").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // Bad input and a missing file are both answered with false, not with an exception.
    EXPECT_FALSE(decompress::gunzipSparse(folder / "broken.gz", other.get()));
    EXPECT_FALSE(decompress::gunzipSparse(folder / "missing.gz", other.get()));
}

} // namespace
} // namespace qb::files
