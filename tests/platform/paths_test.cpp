/*
 * Checks where the program keeps its folders, which area a path belongs to, and how paths are
 * joined and split. The folder tests set HOME and the other variables themselves, so the results
 * do not depend on who runs them. The remaining functions are tested on plain text; the paths in
 * those tables need not exist.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_environment.h"

namespace qb::paths {
namespace {

TEST(Paths, FoldersFollowTheEnvironment)
{
    test::ScopedEnvironment env;
    env.set("HOME", "/home/anna");
    env.unset("QUILLBARROW_HOME");
    env.unset("QUILLBARROW_SOCKET_DIR");
    env.unset("XDG_DATA_HOME");
    // A relative path in an XDG variable is ignored, so the configuration falls back to .config
    // below HOME.
    env.set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(dataFolder(), "/home/anna/.local/share/Quillbarrow");
    EXPECT_EQ(configFolder(), "/home/anna/.config/Quillbarrow");
    EXPECT_EQ(socketFolder(), "/home/anna/.quillbarrow");
    env.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(dataFolder(), "/data/Quillbarrow");
    // This variable wins over XDG_DATA_HOME and is the data folder itself: no Quillbarrow is added
    // to it.
    env.set("QUILLBARROW_HOME", "/tmp/qb");
    env.set("QUILLBARROW_SOCKET_DIR", "/tmp/sockets");
    EXPECT_EQ(dataFolder(), "/tmp/qb");
    EXPECT_EQ(socketFolder(), "/tmp/sockets");
}

TEST(Paths, AreasCoverTheirRootsStrictlyBelow)
{
    test::ScopedEnvironment env;
    // The slash at the end must not matter: /srv/anna/x lies below HOME, /srv/anna itself does
    // not.
    env.set("HOME", "/srv/anna/");
    // A root matches only as whole components, so /homework/x is not below /home.
    const struct {
        const char* path;
        std::optional<Area> area;
    } cases[] = {
        {"/Users/anna/src", Area::users}, {"/home/anna", Area::users},     {"/srv/anna/x", Area::users},
        {"/Volumes/usb", Area::volumes},  {"/media/stick", Area::volumes}, {"/run/media/anna/x", Area::volumes},
        {"/Users", std::nullopt},         {"/home/", std::nullopt},        {"/homework/x", std::nullopt},
        {"/srv/anna", std::nullopt},      {"/run/mediax/y", std::nullopt}, {"/opt/data", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(areaOf(c.path), c.area) << c.path;
    EXPECT_EQ(areaNamed("/Users"), Area::users);
    // Names of areas are compared exactly, without dropping a slash.
    EXPECT_EQ(areaNamed("/Users/"), std::nullopt);
    EXPECT_EQ(areaName(Area::volumes), "/Volumes");
}

TEST(Paths, ResourcesLieBesideTheProgram)
{
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(resourcesFolder(), (program.parent_path() / "Resources").string());
}

TEST(Paths, JoinUsesOneSlash)
{
    EXPECT_EQ(join("/a/", "/b"), "/a/b");
    EXPECT_EQ(join("/", "b"), "/b");
    EXPECT_EQ(join("a", "b/c"), "a/b/c");
    EXPECT_EQ(join("", "b"), "b"); // not "/b": an empty folder is the working folder
}

TEST(Paths, ParentAndLastComponentSplitAtTheLastSlash)
{
    struct Case {
        std::string_view path, parent, last;
    };
    // A slash at the end leaves an empty last component: "a/b/" gives "a/b" and "". A name without
    // a slash has the working folder "." as its parent, and the root is its own parent.
    for (const auto& [path, parent, last] : std::initializer_list<Case>{
             {"/a/b/c.txt", "/a/b", "c.txt"}, {"/c", "/", "c"}, {"c", ".", "c"}, {"a/b/", "a/b", ""}, {"/", "/", ""}}) {
        EXPECT_EQ(parentOf(path), parent) << path;
        EXPECT_EQ(lastComponent(path), last) << path;
    }
}

} // namespace
} // namespace qb::paths
