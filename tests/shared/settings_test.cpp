/*
 * Checks how runtime settings get their defaults, travel through the JSON file and decide which
 * folders are shared automatically. The fixture points the environment at a temporary folder, so
 * the static directory, file, load and save work there without taking a path. Most tests either
 * store raw text and look at what load makes of it, or change an object, save it and load it
 * again. Host sizes are passed in as fixed Resources, which keeps the expected numbers independent
 * of the machine.
 */
#include "shared/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

constexpr std::uint64_t gib = std::uint64_t{1} << 30;
const host::Resources tenCores{.processorCount = 10, .physicalMemory = 16 * gib};

// Settings read from and written to a folder of the test's own.
class Settings : public ::testing::Test {
protected:
    Settings()
    {
        // This folder is named but not created, so a test can see whether loading or saving
        // creates it.
        env_.set("QUILLBARROW_HOME", data_.path() + "/Quillbarrow");
        env_.set("HOME", "/home/anna");
    }

    // Puts raw text where load looks, bypassing save, so that a test can present content save
    // would not write. The folder has to be made first, because the constructor only names it.
    static void store(const std::string& text)
    {
        files::createFolders(RuntimeSettings::directory());
        files::writeAtomically(RuntimeSettings::file(), text);
    }

    // Builds a file with the required plain fields filled in. The caller adds the rest, which must
    // include "shares" where the file is meant to load, and must not begin or end with a comma,
    // since the text goes between a comma and the closing brace.
    static std::string fileWith(const std::string& members)
    {
        return R"({"cpus":4,"memoryGiB":4,"dataGiB":64,"bridgeID":"",)" + members + "}";
    }

    static std::vector<std::string> sharePaths(const RuntimeSettings& settings)
    {
        std::vector<std::string> paths;
        for (const HostShare& share : settings.shares)
            paths.push_back(share.path);
        return paths;
    }

    test::TemporaryFolder data_;
    test::ScopedEnvironment env_;
};

TEST(RuntimeDefaults, HalfTheProcessorsAndAQuarterOfTheMemory)
{
    // Half the processors, rounded up, then raised to an even number, but no more than there are:
    // 5 gives 3 and then 4, 9 gives 5 and then 6, while 1 stays 1. Zero and negative counts are
    // treated as one processor.
    const std::pair<std::int64_t, std::int64_t> cpus[] = {{-3, 1}, {0, 1}, {1, 1},  {2, 2},  {3, 2},   {4, 2},  {5, 4},
                                                          {8, 4},  {9, 6}, {12, 6}, {16, 8}, {24, 12}, {32, 16}};
    for (const auto& [available, expected] : cpus)
        EXPECT_EQ(RuntimeDefaults::cpuCount(available), expected) << available;
    // The largest count shows that rounding up does not overflow, as adding one before halving
    // would. Half of it rounded up is already even.
    EXPECT_EQ(RuntimeDefaults::cpuCount(INT64_MAX), INT64_MAX / 2 + 1);

    // Bytes are cut to whole GiB and then divided by four, rounding down, with 1 as the least: one
    // byte short of 8 GiB counts as 7 and gives 1, and 18 GiB gives 4.
    const std::pair<std::uint64_t, std::int64_t> memory[] = {
        {0, 1}, {8 * gib - 1, 1}, {8 * gib, 2}, {16 * gib, 4}, {18 * gib, 4}, {36 * gib, 9}, {64 * gib, 16}};
    for (const auto& [bytes, expected] : memory)
        EXPECT_EQ(RuntimeDefaults::memoryGiB(bytes), expected) << bytes;
    EXPECT_EQ(RuntimeDefaults::maximumCPUCount(0), 1);
    EXPECT_EQ(RuntimeDefaults::maximumMemoryGiB(gib / 2), 1);
    // A started GiB does not count towards the maximum, so one byte less than 33 GiB allows 32.
    EXPECT_EQ(RuntimeDefaults::maximumMemoryGiB(33 * gib - 1), 32);
}

TEST_F(Settings, WithoutAFileTheDefaultsOfTheHost)
{
    EXPECT_EQ(RuntimeSettings::file(), data_.path() + "/Quillbarrow/settings.json");
    const RuntimeSettings settings = RuntimeSettings::load(tenCores);
    // Ten processors give 5 and then the even 6, and a quarter of 16 GiB is 4.
    EXPECT_EQ(settings.cpus, 6);
    EXPECT_EQ(settings.memoryGiB, 4);
    EXPECT_EQ(settings.dataGiB, 64);
    EXPECT_EQ(settings, RuntimeSettings::defaults(tenCores));
    // Optional fields that are unset, such as the network or the sharing flags, are left out of
    // the JSON instead of being written as null.
    EXPECT_EQ(settings.toJson(), json::parse(R"({"cpus":6,"memoryGiB":4,"dataGiB":64,"bridgeID":"","shares":[]})"));
    EXPECT_FALSE(files::exists(RuntimeSettings::directory())); // loading writes nothing
}

TEST_F(Settings, TheFileLiesInTheDataFolderAsGiven)
{
    // An empty folder is the working folder, never the root of the file system.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/qb", "/tmp/qb/settings.json"}, {"/tmp/qb/", "/tmp/qb/settings.json"}, {"", "settings.json"}};
    for (const auto& [folder, file] : cases) {
        env_.set("QUILLBARROW_HOME", folder);
        EXPECT_EQ(RuntimeSettings::directory(), folder);
        EXPECT_EQ(RuntimeSettings::file(), file) << folder;
    }
}

TEST_F(Settings, SaveAndLoadKeepEveryField)
{
    RuntimeSettings settings = RuntimeSettings::defaults(tenCores);
    settings.customVMMACAddress = "02:00:00:00:00:01";
    settings.cpus = 3;
    settings.bridgeID = "br0";
    settings.setNetworkConfiguration({.ipv6 = VMIPv6Settings{.mode = VMIPv6Mode::manual, .address = "fd00::2"},
                                      .address = "192.168.64.2",
                                      .ipv4Mode = VMIPv4Mode::manual});
    settings.setCreatesIPv6Containers(true);
    settings.automaticSMBVolumes = std::vector<std::string>{"data"};
    // The automatic share below lies under /home because load drops automatic shares of an area
    // that is off. One under /Volumes would vanish and the comparison after loading would fail.
    settings.setAutomaticSharing(false, "/Volumes");
    settings.shares = {{.path = "/home/anna/src", .automatic = true}, {.path = "/opt/data", .readOnly = true}};
    settings.save();

    EXPECT_EQ(RuntimeSettings::load(tenCores), settings);
    struct stat info{};
    ASSERT_EQ(::stat(RuntimeSettings::file().c_str(), &info), 0);
    // The mask also covers the set-id and sticky bits, so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    const std::string text = files::readAll(RuntimeSettings::file());
    // Slashes are written escaped and the whole object stands on one line. Changing the writer's
    // style breaks these checks even though the JSON would mean the same.
    EXPECT_NE(text.find(R"("path":"\/opt\/data")"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("id":")" + settings.shares[1].id.text() + '"'), std::string::npos); // upper case
}

TEST_F(Settings, AnyFaultInTheFileGivesTheDefaults)
{
    const std::string share = R"({"id":"00000000-0000-0000-0000-00000000ABCD","path":"/opt/data","readOnly":false})";
    // Each entry has one fault, and one is enough to discard the whole file: load does not keep
    // the fields that were fine. The two large numbers are 2^64-1 for the prefix and 2^63 for
    // cpus, the latter one more than a signed 64-bit integer holds. The trailing text follows an
    // otherwise complete object, so a parser that stops at the closing brace would miss it.
    const std::string bad[] = {
        R"({"cpus":4,"memoryGiB":4,"bridgeID":"","shares":[]})", // no dataGiB
        R"({"cpus":"4","memoryGiB":4,"dataGiB":64,"bridgeID":"","shares":[]})",
        fileWith(R"("shares":[{"id":"share-1","path":"/opt/data","readOnly":false}])"),
        R"({"cpus":4,"memoryGiB":4,"dataGiB":64,"bridgeID":7,"shares":[]})",
        fileWith(R"("shares":[{"id":"00000000-0000-0000-0000-00000000ABCD","path":"/opt/data"}])"),
        fileWith(R"("network":{"address":"","prefix":24,"gateway":"","dns":"","ipv4Mode":"static"},"shares":[])"),
        fileWith(R"("network":{"address":"","prefix":18446744073709551615,"gateway":"","dns":""},"shares":[])"),
        fileWith(R"("network":{"address":"","prefix":24,"gateway":"","dns":"","ipv6":{"mode":"on"}},"shares":[])"),
        fileWith(R"("automaticSMBVolumes":"data","shares":[])"),
        R"({"cpus":9223372036854775808,"memoryGiB":4,"dataGiB":64,"bridgeID":"","shares":[]})",
        fileWith(R"("shares":[)" + share + "]") + " trailing",
        "",
        "[]",
    };
    for (const std::string& text : bad) {
        store(text);
        EXPECT_EQ(RuntimeSettings::load(tenCores), RuntimeSettings::defaults(tenCores)) << text;
    }
}

TEST_F(Settings, UnknownKeysAndNullsAreIgnored)
{
    // A null counts as an absent key, and unknown keys are skipped both at the top level and
    // inside a share. The id is given in lower case here, which is accepted too.
    store(fileWith(R"("network":null,"later":{"x":1},"customVMMACAddress":null,"shares":[)"
                   R"({"id":"00000000-0000-0000-0000-00000000abcd","path":"/opt/data","readOnly":true,"tag":"x"}])"));
    const RuntimeSettings settings = RuntimeSettings::load(tenCores);
    ASSERT_EQ(settings.shares.size(), 1U);
    // The key is "share" followed by the digits of the id without its hyphens.
    EXPECT_EQ(settings.shares[0].key(), "share0000000000000000000000000000abcd");
    EXPECT_TRUE(settings.shares[0].readOnly);
    EXPECT_EQ(settings.network, std::nullopt);
    EXPECT_EQ(settings.customVMMACAddress, std::nullopt);
    // With no stored network, networkConfiguration answers with a default-built value, so callers
    // need not handle the missing case.
    EXPECT_EQ(settings.networkConfiguration(), VMNetworkSettings{});
    EXPECT_FALSE(settings.createsIPv6Containers());
}

TEST_F(Settings, LoadLimitsTheSizesToTheHost)
{
    const host::Resources eightCores{.processorCount = 8, .physicalMemory = 32 * gib};
    const struct {
        std::int64_t cpus, memory, loadedCpus, loadedMemory;
    } cases[] = {{0, 0, 1, 1}, {64, 1000, 8, 32}, {-5, -5, 1, 1}, {8, 32, 8, 32}};
    for (const auto& c : cases) {
        store(R"({"cpus":)" + std::to_string(c.cpus) + R"(,"memoryGiB":)" + std::to_string(c.memory) +
              R"(,"dataGiB":64,"bridgeID":"","shares":[]})");
        const RuntimeSettings settings = RuntimeSettings::load(eightCores);
        EXPECT_EQ(settings.cpus, c.loadedCpus) << c.cpus;
        EXPECT_EQ(settings.memoryGiB, c.loadedMemory) << c.memory;
    }
}

TEST_F(Settings, LoadDropsTheAutomaticSharesOfAreasThatAreOff)
{
    // Two automatic shares lie in the users area, which includes /home, and one in the volumes
    // area. The path /opt/data appears twice, once automatic and once not, and the expected lists
    // hold it once. The last share lies in the users area but is not automatic, so no flag removes
    // it.
    const std::string shares =
        R"("shares":[{"id":"00000000-0000-0000-0000-000000000001","path":"/Users/anna/src","readOnly":false,"automatic":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000002","path":"/home/anna/work","readOnly":false,"automatic":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000003","path":"/media/usb","readOnly":false,"automatic":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000004","path":"/opt/data","readOnly":false,"automatic":true},)"
        R"({"id":"00000000-0000-0000-0000-000000000005","path":"/opt/data","readOnly":false},)"
        R"({"id":"00000000-0000-0000-0000-000000000006","path":"/Users/anna/own","readOnly":false,"automatic":false}])";
    const struct {
        const char* flags;
        std::vector<std::string> kept;
    } cases[] = {
        {"", {"/Users/anna/src", "/home/anna/work", "/media/usb", "/opt/data", "/Users/anna/own"}},
        {R"("automaticUsersPaths":false,)", {"/media/usb", "/opt/data", "/Users/anna/own"}},
        {R"("automaticMacPaths":false,)", {"/opt/data", "/Users/anna/own"}},
        {R"("automaticMacPaths":false,"automaticVolumesPaths":true,)", {"/media/usb", "/opt/data", "/Users/anna/own"}},
    };
    for (const auto& c : cases) {
        store(fileWith(c.flags + shares));
        const RuntimeSettings settings = RuntimeSettings::load(tenCores);
        EXPECT_EQ(sharePaths(settings), c.kept) << c.flags;
    }
    const RuntimeSettings last = RuntimeSettings::load(tenCores); // the flags themselves stay as stored
    EXPECT_EQ(last.automaticMacPaths, false);
    // Users are off here only through the combined flag, and load does not write that result into
    // the field for the area.
    EXPECT_EQ(last.automaticUsersPaths, std::nullopt);
    EXPECT_EQ(last.automaticVolumesPaths, true);
}

TEST_F(Settings, SwitchingOneAreaKeepsTheOther)
{
    RuntimeSettings settings = RuntimeSettings::defaults(tenCores);
    settings.shares = {{.path = "/Volumes/usb/x", .automatic = true},
                       {.path = "/run/media/anna/stick", .automatic = true},
                       {.path = "/Users/anna/src", .automatic = true},
                       {.path = "/media/own"}};
    // The setter takes the name of an area exactly. "/Users/" with a slash and "/home", a folder
    // inside the users area but not its name, change neither flags nor shares.
    RuntimeSettings unchanged = settings;
    unchanged.setAutomaticSharing(false, "/Users/");
    unchanged.setAutomaticSharing(false, "/home");
    EXPECT_EQ(unchanged, settings);

    // Switching one area off fixes the other at its present state, here on, and sets the combined
    // flag to false because that needs both. The automatic shares under /Volumes and /run/media go
    // at once, while /media/own stays because it is not automatic.
    settings.setAutomaticSharing(false, "/Volumes");
    EXPECT_EQ(settings.automaticUsersPaths, true);
    EXPECT_EQ(settings.automaticVolumesPaths, false);
    EXPECT_EQ(settings.automaticMacPaths, false);
    EXPECT_EQ(sharePaths(settings), (std::vector<std::string>{"/Users/anna/src", "/media/own"}));
    EXPECT_TRUE(settings.automaticallySharesMacPath("/home/anna/new"));
    EXPECT_FALSE(settings.automaticallySharesMacPath("/media/usb"));

    settings.setAutomaticSharing(true, "/Volumes");
    EXPECT_EQ(settings.automaticMacPaths, true);
    EXPECT_TRUE(settings.automaticallyShareMacPaths());
}

TEST_F(Settings, TheCombinedFlagWritesAllThreeAndLoadPrunes)
{
    RuntimeSettings settings = RuntimeSettings::defaults(tenCores);
    settings.shares = {{.path = "/Users/anna/src", .automatic = true}, {.path = "/Users/anna/own"}};
    settings.setAutomaticallyShareMacPaths(false);
    // Unlike setAutomaticSharing, the combined setter leaves the list in memory alone. The
    // automatic share disappears only when the saved file is loaded.
    EXPECT_EQ(settings.shares.size(), 2U);
    EXPECT_EQ(settings.automaticUsersPaths, false);
    EXPECT_EQ(settings.automaticVolumesPaths, false);
    settings.save();
    EXPECT_EQ(sharePaths(RuntimeSettings::load(tenCores)), std::vector<std::string>{"/Users/anna/own"});
}

TEST_F(Settings, OnlyPathsStrictlyInsideAnAllowedAreaAreSharedAutomatically)
{
    // No flag is set on a default-built object, so both areas are on and the path alone decides.
    // An area's own folder does not count, and /Usersx/a shows that the area's name must end at a
    // slash.
    const RuntimeSettings settings;
    const std::pair<const char*, bool> cases[] = {
        {"/Users/anna/src", true}, {"/home/anna", true}, {"/Volumes/usb", true}, {"/run/media/anna/x", true},
        {"/Users", false},         {"/Volumes", false},  {"/opt/data", false},   {"/Usersx/a", false},
    };
    for (const auto& [path, shared] : cases)
        EXPECT_EQ(settings.automaticallySharesMacPath(path), shared) << path;
}

TEST_F(Settings, AnUndecodableFileIsKeptBeforeItIsReplaced)
{
    const std::string unreadable = RuntimeSettings::file() + ".unreadable";
    store(R"({"cpus":4,"shares":[{"path":"/home/anna/precious"}]})");
    RuntimeSettings settings = RuntimeSettings::load(tenCores);
    EXPECT_FALSE(files::exists(unreadable)); // loading alone changes nothing
    settings.save();
    EXPECT_EQ(files::readAll(unreadable), R"({"cpus":4,"shares":[{"path":"/home/anna/precious"}]})");
    EXPECT_EQ(RuntimeSettings::load(tenCores), settings);

    // The file is valid after the save above. Were it copied all the same, that copy would take
    // the name ending in -2, which is expected to hold the broken text further down.
    settings.save(); // a readable file is replaced without a copy
    store("{broken again");
    settings.save();
    store("{broken again");
    settings.save(); // the same bytes are not kept twice
    EXPECT_EQ(files::readAll(unreadable), R"({"cpus":4,"shares":[{"path":"/home/anna/precious"}]})");
    EXPECT_EQ(files::readAll(unreadable + "-2"), "{broken again");
    EXPECT_FALSE(files::exists(unreadable + "-3"));

    // A file that cannot be read at all is moved aside whole.
    std::filesystem::remove(RuntimeSettings::file());
    // A folder in place of the settings file makes reading fail, so there are no bytes to compare
    // or copy. Moving it takes the next free name, -3, and its content goes along.
    files::createFolders(RuntimeSettings::file());
    files::writeAtomically(RuntimeSettings::file() + "/inside", "kept");
    EXPECT_EQ(RuntimeSettings::load(tenCores), RuntimeSettings::defaults(tenCores));
    settings.save();
    EXPECT_EQ(files::readAll(unreadable + "-3/inside"), "kept");
    EXPECT_EQ(RuntimeSettings::load(tenCores), settings);
}

TEST_F(Settings, SaveFailsWithoutTouchingAnything)
{
    files::writeAtomically(data_ / "file", "x");
    // The parent of this folder is a regular file, so the folder cannot be created and save
    // reports a system error.
    env_.set("QUILLBARROW_HOME", data_ / "file/Quillbarrow");
    EXPECT_THROW(RuntimeSettings::defaults(tenCores).save(), std::system_error);

    env_.set("QUILLBARROW_HOME", data_ / "Quillbarrow");
    // This object lacks the required fields, so a save that got far enough would set it aside as
    // unreadable.
    store(R"({"kept":true})");
    RuntimeSettings settings = RuntimeSettings::defaults(tenCores);
    // The byte is not valid UTF-8 and cannot be written as JSON. The text has to be complete
    // before save moves or replaces anything; otherwise a failed save would already have displaced
    // the old file.
    settings.shares = {{.path = "/home/anna/\xff"}};
    EXPECT_THROW(settings.save(), json::Error);
    EXPECT_EQ(files::readAll(RuntimeSettings::file()), R"({"kept":true})");
    EXPECT_FALSE(files::exists(RuntimeSettings::file() + ".unreadable"));
}

} // namespace
} // namespace qb
