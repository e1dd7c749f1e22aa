/*
 * Checks how share descriptors are parsed and which mount point a host path gets. The parsing
 * tests take one valid descriptor and override single fields, so a refusal points at the field
 * that was changed. The mount test builds a small tree in a temporary folder and passes that
 * folder as the root to look in.
 */
#include "guest/shares.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qb::guest {
namespace {

constexpr const char* key = "share0123456789abcdef0123456789abcdef";

json::Value descriptor(const json::Value& changes)
{
    json::Value share{
        {"key", key}, {"tag", "macos"}, {"path", "/home/ann/app"}, {"readonly", false}, {"directory", key}};
    // Fields of the same name are replaced and the others stay: {"tag", "-o"} gives a descriptor
    // that is wrong in its tag alone.
    share.update(changes);
    return json::Value::array({share});
}

TEST(Shares, ReadsDescriptorsOfBothDeviceLayouts)
{
    const auto multiple = parseShares(descriptor({{"available", false}}));
    ASSERT_EQ(multiple.size(), 1u);
    EXPECT_EQ(multiple[0].directory, key);
    EXPECT_FALSE(multiple[0].available);
    // A null directory is accepted and comes out as an empty string.
    const auto single = parseShares(descriptor({{"tag", "macos1"}, {"directory", nullptr}, {"readonly", true}}));
    EXPECT_TRUE(single[0].directory.empty());
    EXPECT_TRUE(single[0].readonly);
}

TEST(Shares, RefusesDescriptorsThatCouldEscape)
{
    // A number after the tag is not enough: macos1 passes above, macos16 fails here.
    const json::Value cases[] = {
        {{"path", "relative/path"}}, {{"path", "/home/../etc"}},   {{"path", "/"}},      {{"path", "/home//ann"}},
        {{"key", "share../../etc"}}, {{"directory", "../../etc"}}, {{"tag", "macos16"}}, {{"tag", "-o"}},
        {{"readonly", "no"}},
    };
    for (const auto& changes : cases)
        EXPECT_ANY_THROW(parseShares(descriptor(changes))) << changes.dump();
}

TEST(Shares, MountsAtTheHostPathUnlessLinuxOwnsIt)
{
    test::TemporaryFolder root;
    std::filesystem::create_directories(root.path() + "/home/ann/empty");
    std::filesystem::create_directories(root.path() + "/home/ann/full");
    std::ofstream(root.path() + "/home/ann/full/file").put('x');
    std::ofstream(root.path() + "/home/file").put('x');
    std::filesystem::create_symlink("/etc", root.path() + "/home/link");
    // Being absent under the root does not make a path free by itself: /Users/ann and
    // /var/lib/data are both missing there, yet only the second gets the prefix /macos.
    const struct {
        std::string path, mount;
    } cases[] = {
        {"/home/ann/app", "/home/ann/app"},             // missing: free
        {"/home/ann/empty", "/home/ann/empty"},         // an empty folder: free
        {"/home/ann/full", "/macos/home/ann/full"},     // a folder of the guest's own
        {"/home/file/below", "/macos/home/file/below"}, // below a file
        {"/home/link/x", "/macos/home/link/x"},         // through a link
        {"/var/lib/data", "/macos/var/lib/data"},       // a system folder
        {"/run/media/ann/disk", "/macos/run/media/ann/disk"},
        {"/Users/ann", "/Users/ann"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mountPointFor(c.path, root.path()), c.mount) << c.path;
}

} // namespace
} // namespace qb::guest
