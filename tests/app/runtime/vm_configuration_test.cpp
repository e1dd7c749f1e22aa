// The VM's configuration without the runtime: size, MAC address, data disk, shares, network.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/vm_configuration.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using paths::join;
using test::TemporaryFolder;

// The cast comes before the shift, so products such as 64 * GiB are computed in 64 bits.
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// Turns the AppFailure thrown by the work into its message, so that a test can compare the exact
// text. When nothing is thrown, the returned placeholder differs from the expected messages and
// the comparison fails. Exceptions of other types pass through and fail the test themselves.
template <typename Work>
std::string failureOf(Work&& work)
{
    try {
        work();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

TEST(VMSize, MemoryIsLimitedByTheHostAndTheMachineInWholeGiB)
{
    struct Case {
        std::uint64_t physical, machine;
        std::int64_t expected;
    };
    // The result is the smaller of the two limits, cut down to whole GiB and then raised to at
    // least 1. With a host of 8.5 GiB and a machine of 64 GiB that is 8; with a machine maximum
    // one byte short of 1 GiB the division gives 0, which becomes 1.
    for (const auto& c : std::vector<Case>{
             {8 * GiB, 64 * GiB, 8},
             {64 * GiB, 8 * GiB, 8},
             {8 * GiB + GiB / 2, 64 * GiB, 8}, // rounded down
             {GiB / 2, 64 * GiB, 1},           // a host of 1 GiB or less counts as 1
             {16 * GiB, GiB - 1, 1},           // a machine maximum below 1 GiB gives 1
             {0, 4 * GiB, 1},
         })
        EXPECT_EQ(maximumVMMemoryGiB(c.physical, c.machine), c.expected) << c.physical << " " << c.machine;
}

TEST(VMSize, ResourcesAreClampedToTheHostAndTheMachine)
{
    struct Case {
        std::int64_t cpus, memoryGiB, processors;
        unsigned machineCPUs;
        std::int64_t expectedCPUs, expectedMemory;
    };
    // A machine maximum of 0 CPUs lies below the minimum of 1, and std::clamp is undefined for
    // crossed bounds, so the upper bound has to be at least 1 before a value is clamped to it. The
    // same holds for a host with 0 processors.
    for (const auto& c : std::vector<Case>{
             {0, 0, 8, 8, 1, 1},
             {64, 4, 8, 16, 8, 4},  // the host's processors
             {64, 4, 8, 4, 4, 4},   // the machine's maximum when smaller
             {4, 4, 0, 8, 1, 4},    // a host that says nothing counts as one processor
             {4, 4, 8, 0, 1, 4},    // a machine that allows nothing still gets one
             {2, 999, 8, 8, 2, 16}, // memory above the maximum
         }) {
        // Made anew for each row, because clampResources() changes the settings in place.
        RuntimeSettings settings;
        settings.cpus = c.cpus;
        settings.memoryGiB = c.memoryGiB;
        // The host's 16 GiB are less than the machine's 64 GiB, so memory ends at 16: a wish for
        // 999 becomes 16, one for 0 becomes 1, and 4 stays.
        clampResources(settings, c.processors,
                       MachineLimits{.minimumCPUs = 1, .maximumCPUs = c.machineCPUs, .maximumMemoryBytes = 64 * GiB},
                       16 * GiB);
        EXPECT_EQ(settings.cpus, c.expectedCPUs) << c.cpus << " on " << c.processors << "/" << c.machineCPUs;
        EXPECT_EQ(settings.memoryGiB, c.expectedMemory) << c.memoryGiB;
    }
}

// No text, an empty text and a text of white space all mean that no custom address is wanted and
// give no value. Anything else is trimmed and must then be a usable address, or the call fails.
TEST(VMMACAddress, ACustomAddressMustBeAUnicastAddressOtherThanZero)
{
    EXPECT_EQ(acceptedCustomMACAddress(std::nullopt), std::nullopt);
    EXPECT_EQ(acceptedCustomMACAddress(""), std::nullopt);
    EXPECT_EQ(acceptedCustomMACAddress(" \t\r\n"), std::nullopt);
    // White space around the address is dropped and the case of the hex digits does not matter.
    EXPECT_EQ(acceptedCustomMACAddress(" 52:54:00:AB:cd:01\n"), MacAddress::parse("52:54:00:ab:cd:01"));
    // In order: a multicast address, since the lowest bit of its first byte 01 is set; all zeros;
    // five bytes; dashes for colons; and text after a complete address. They share one message.
    for (const char* refused :
         {"01:00:5e:00:00:01", "00:00:00:00:00:00", "52:54:00:ab:cd", "52-54-00-ab-cd-01", "52:54:00:ab:cd:01 x"})
        EXPECT_EQ(failureOf([&] { (void)acceptedCustomMACAddress(std::string(refused)); }),
                  "Bitte eine gültige Unicast-MAC-Adresse eingeben.")
            << refused;
}

TEST(VMMACAddress, AStoredAddressIsUsedAsItStandsElseANewOneIsStored)
{
    const TemporaryFolder data;
    const auto file = join(data.path(), "mac-address");
    EXPECT_EQ(storedMACAddress(data.path()), std::nullopt);

    // Nothing stored: a new random, locally administered unicast address, which is kept.
    const auto generated = vmMACAddress(std::nullopt, data.path());
    // Both properties sit in the first byte: the lowest bit must be clear for unicast, the next
    // one set for locally administered. 52 is 0101 0010 in binary and meets both.
    EXPECT_TRUE(generated.isUnicast());
    EXPECT_TRUE(generated.isLocallyAdministered());
    EXPECT_EQ(storedMACAddress(data.path()), generated.text());
    // The second call has to read the file and not draw again, or the VM would show up on the
    // network with another address each time.
    EXPECT_EQ(vmMACAddress(std::nullopt, data.path()), generated);

    // A stored text is taken without trimming: with a line end it is no address. An address that
    // no network device may have is replaced too, or no start would ever succeed again.
    for (const char* unusable :
         {"52:54:00:ab:cd:01\n", "not an address", "\xff\xfe", "03:00:00:00:00:01", "00:00:00:00:00:00"}) {
        files::writeAtomically(file, unusable);
        const auto replaced = vmMACAddress(std::nullopt, data.path());
        // Guards the first row: had the line end been trimmed away, this very address would have
        // come back.
        EXPECT_NE(replaced, MacAddress::parse("52:54:00:ab:cd:01"));
        // The replacement must also reach the file. If it were just returned, the next call would
        // find the unusable text and draw yet another address.
        EXPECT_EQ(files::readAll(file), replaced.text()) << unusable;
    }
    // Asking for the stored address on its own neither throws nor creates one when the bytes are
    // unreadable.
    files::writeAtomically(file, "\xff\xfe");
    EXPECT_EQ(storedMACAddress(data.path()), std::nullopt); // not UTF-8

    // A stored address is used as it is; a custom one leaves the file alone.
    files::writeAtomically(file, "52:54:00:00:00:01");
    EXPECT_EQ(vmMACAddress(std::nullopt, data.path()), MacAddress::parse("52:54:00:00:00:01"));
    const auto custom = MacAddress::parse("52:54:00:00:00:07");
    EXPECT_EQ(vmMACAddress(custom, data.path()), custom);
    EXPECT_EQ(files::readAll(file), "52:54:00:00:00:01");
}

// Lowers the largest file size this process may write while the object lives, which makes growing
// a file fail without a full disk. The limit holds for the whole process, so the scope around it
// should stay small.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the system call fails with EFBIG and the code under test can handle
        // it. This has to happen before the limit is lowered.
        previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Lowers the soft limit and leaves the hard one, since a process without privileges could
        // not raise a lowered hard limit again in the destructor.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse: the signal gets its old handling back once the limit is no
    // longer in the way.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);
    }
    rlimit saved{};
    sighandler_t previousHandler{};
};

TEST(VMDataDisk, ANewDiskIsSparseAndPrivateAndAnExistingOneStays)
{
    const TemporaryFolder data;
    const auto disk = join(data.path(), "data.raw");
    // The size is given in GiB, so 2 makes a file of 2147483648 bytes.
    createDataDiskIfMissing(disk, 2);
    struct stat info{};
    ASSERT_EQ(::stat(disk.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), 2 * GiB);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // st_blocks counts units of 512 bytes, so the bound is 32 KiB. That leaves room for a file
    // system's own bookkeeping but not for 2 GiB of written zeros.
    EXPECT_LT(info.st_blocks, 64); // no data written

    // The size counts just for a disk that is missing. An existing one holds the user's data and
    // is neither resized nor made anew, even when another size is asked for.
    createDataDiskIfMissing(disk, 128);
    ASSERT_EQ(::stat(disk.c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), 2 * GiB);
}

TEST(VMDataDisk, ADiskThatCannotHaveItsSizeIsNotLeftBehind)
{
    const TemporaryFolder data;
    const auto disk = join(data.path(), "data.raw");
    // 2 to the power 33 GiB are 2 to the power 63 bytes, one more than a signed 64-bit file size
    // can hold, so the range has to be checked before the multiplication.
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 33}) {
        EXPECT_EQ(failureOf([&] { createDataDiskIfMissing(disk, size); }), "Datendisk konnte nicht erstellt werden.")
            << size;
        EXPECT_FALSE(files::exists(disk));
    }
    {
        // The limit of 1 MiB lets the file be created but not grow to 1 GiB. The half-made file
        // must then be removed again: a later call would take it for an existing disk and keep it
        // at the wrong size.
        const FileSizeLimit limit(1 << 20); // the truncation fails
        EXPECT_EQ(failureOf([&] { createDataDiskIfMissing(disk, 1); }), "Datendisk konnte nicht erstellt werden.");
    }
    EXPECT_FALSE(files::exists(disk));

    // The parent folder is not created on the way; its absence gives the same failure.
    EXPECT_EQ(failureOf([&] { createDataDiskIfMissing(join(data.path(), "missing/data.raw"), 1); }),
              "Datendisk konnte nicht erstellt werden.");
}

class VMShares : public testing::Test {
protected:
    // Makes a share inside the test's own folder. With create set to false the share names a
    // folder that does not exist, which is how the tests get a missing one.
    HostShare share(const std::string& name, bool readOnly = false, bool create = true)
    {
        const auto path = join(folder.path(), name);
        if (create)
            files::createFolders(path);
        return HostShare{.path = path, .readOnly = readOnly};
    }

    TemporaryFolder folder;
};

TEST_F(VMShares, ASingleShareNeedsItsFolder)
{
    const auto present = share("a", true);
    EXPECT_EQ(singleDirectoryShare(present),
              (MachineShare{.key = present.key(), .path = present.path, .readOnly = true}));
    const auto missing = share("gone", false, false);
    EXPECT_EQ(failureOf([&] { (void)singleDirectoryShare(missing); }), "Freigabe fehlt: " + missing.path);
}

TEST_F(VMShares, TheLegacySlotsHoldTheSharesByPositionAndOnlySixteen)
{
    const std::vector shares{share("gone", false, false), share("b", true)};
    // The missing folder leaves slot 0 empty and the next share stays in slot 1. Moving it up
    // would break the match with the tags, where guestShareDescriptors() numbers the shares by the
    // same position.
    const auto slots = legacyShareDevices(shares);
    EXPECT_EQ(slots[0], std::nullopt);
    EXPECT_EQ(slots[1], singleDirectoryShare(shares[1]));
    for (std::size_t i = 2; i < legacyShareSlotCount; ++i)
        EXPECT_EQ(slots[i], std::nullopt) << i;

    std::vector<HostShare> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(share("s" + std::to_string(i)));
    for (const auto& slot : legacyShareDevices(sixteen))
        EXPECT_TRUE(slot.has_value());
    // A seventeenth share is refused with a message; dropping it silently would leave the user
    // without a folder they had chosen.
    sixteen.push_back(share("s16"));
    EXPECT_EQ(failureOf([&] { (void)legacyShareDevices(sixteen); }),
              "Für weitere Freigaben zuerst das Basisimage aktualisieren.");
}

TEST_F(VMShares, DescriptorsTellTheTagTheDirectoryAndAMissingFolder)
{
    const std::vector shares{share("a"), share("b", true), share("gone", false, false)};
    // With true, all shares go under the one tag "macos" and the directory, which equals the key,
    // tells them apart. With false there is no directory, and the tag itself carries the position,
    // as in macos1.
    const auto multiple = guestShareDescriptors(shares, true);
    ASSERT_EQ(multiple.size(), 3U);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        EXPECT_EQ(multiple[i]["key"], shares[i].key());
        EXPECT_EQ(multiple[i]["key"].get<std::string>().size(), 37U);
        EXPECT_EQ(multiple[i]["tag"], "macos");
        EXPECT_EQ(multiple[i]["directory"], shares[i].key());
        EXPECT_EQ(multiple[i]["path"], shares[i].path);
        EXPECT_EQ(multiple[i]["readonly"], shares[i].readOnly);
    }
    // "available" is written just for a missing folder, with the value false. A reader has to take
    // its absence as present.
    EXPECT_FALSE(multiple[0].contains("available"));
    EXPECT_EQ(multiple[2]["available"], false);

    const auto legacy = guestShareDescriptors(shares, false);
    // Compares the whole object, which also shows that the older form has neither a "directory"
    // nor, for a folder that exists, an "available" entry.
    EXPECT_EQ(legacy[1],
              (json::Value{{"key", shares[1].key()}, {"tag", "macos1"}, {"path", shares[1].path}, {"readonly", true}}));
    EXPECT_EQ(legacy[2]["tag"], "macos2");
    EXPECT_EQ(legacy[2]["available"], false);
    // No shares still give a JSON list, so a reader does not have to handle null.
    EXPECT_TRUE(guestShareDescriptors({}, true).is_array());
}

TEST(VMNetwork, OnlyABridgeKeepsItsIPv4SettingsAndIPv6FollowsTheContainerChoice)
{
    // Both address families are set by hand here, so whatever the effective settings drop or
    // change becomes visible.
    VMNetworkSettings stored;
    stored.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    stored.address = "192.168.1.20";
    stored.gateway = "192.168.1.1";
    stored.setIPv6Configuration(VMIPv6Settings{.mode = VMIPv6Mode::manual, .address = "fd00::20", .prefix = 64});

    struct Case {
        bool bridge;
        std::optional<bool> ipv6Containers;
        VMIPv6Mode storedMode, expectedMode;
    };
    // Without a bridge IPv4 falls back to automatic and a manual IPv6 mode becomes automatic too.
    // With one, the container choice decides: on keeps a manual mode but turns a disabled one into
    // automatic, while off or no choice at all gives disabled.
    for (const auto& c : std::vector<Case>{
             {false, true, VMIPv6Mode::manual, VMIPv6Mode::automatic},
             {true, true, VMIPv6Mode::manual, VMIPv6Mode::manual},
             {true, true, VMIPv6Mode::disabled, VMIPv6Mode::automatic},
             {true, false, VMIPv6Mode::manual, VMIPv6Mode::disabled},
             {true, std::nullopt, VMIPv6Mode::automatic, VMIPv6Mode::disabled},
         }) {
        RuntimeSettings settings;
        auto network = stored;
        // The IPv6 part was set on the stored settings above, so it can be dereferenced here; just
        // its mode changes from row to row.
        network.ipv6->mode = c.storedMode;
        settings.setNetworkConfiguration(network);
        settings.ipv6ForNewContainers = c.ipv6Containers;

        const auto effective = effectiveNetworkSettings(settings, c.bridge);
        EXPECT_EQ(effective.automatic(), !c.bridge);
        // The stored address is left out without a bridge, not merely ignored through the mode.
        EXPECT_EQ(effective.address, c.bridge ? "192.168.1.20" : "");
        ASSERT_TRUE(effective.ipv6.has_value());
        EXPECT_EQ(effective.ipv6->address, "fd00::20"); // the stored IPv6 settings travel along
        EXPECT_EQ(effective.ipv6->mode, c.expectedMode) << c.bridge << " " << c.ipv6Containers.value_or(false);
    }

    // Nothing stored: DHCP and the IPv6 defaults.
    const auto defaults = effectiveNetworkSettings(RuntimeSettings{}, true);
    EXPECT_TRUE(defaults.automatic());
    EXPECT_EQ(defaults.ipv6, VMIPv6Settings{});
}

} // namespace
} // namespace qb
