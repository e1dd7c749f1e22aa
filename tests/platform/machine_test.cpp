/*
 * Checks the values a virtual machine is configured with: the parsing and making of MAC addresses,
 * the limits on processors, and the validation of a whole configuration. The validation tests
 * start from a configuration that passes, spoil one thing at a time and compare the exact message,
 * so a changed text breaks them as well as a changed rule.
 */
#include "platform/machine_configuration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/failure.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

TEST(MacAddress, ParsesOnlyTheColonForm)
{
    // Upper case is accepted and comes back as lower case. Blanks or a newline around the address,
    // other separators and a missing byte are refused, not repaired.
    const struct {
        const char* text;
        const char* parsed; // nullptr: refused
    } cases[] = {
        {"02:1A:b3:00:ff:09", "02:1a:b3:00:ff:09"},
        {"00:00:00:00:00:00", "00:00:00:00:00:00"},
        {"02:1a:b3:00:ff:09\n", nullptr},
        {" 02:1a:b3:00:ff:09", nullptr},
        {"02-1a-b3-00-ff-09", nullptr},
        {"02:1a:b3:00:ff", nullptr},
        {"02:1a:b3:00:ff:0g", nullptr},
        {"021a:b3:00:ff:09:", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto address = MacAddress::parse(c.text);
        if (c.parsed == nullptr)
            EXPECT_FALSE(address) << c.text;
        else
            EXPECT_EQ(address ? address->text() : "none", c.parsed) << c.text;
    }
}

TEST(MacAddress, RandomOnesAreLocallyAdministeredUnicastAndDiffer)
{
    const auto first = MacAddress::randomLocallyAdministered();
    // Both properties sit in the first byte: its lowest bit is 0 for unicast, the next is 1 for a
    // locally administered address.
    EXPECT_TRUE(first.isUnicast());
    EXPECT_TRUE(first.isLocallyAdministered());
    EXPECT_EQ(MacAddress::parse(first.text()), first);
    bool differs = false;
    // Two random addresses may be equal by chance, so only eight repeats in a row count as a
    // failure.
    for (int i = 0; i < 8 && !differs; ++i)
        differs = MacAddress::randomLocallyAdministered() != first;
    EXPECT_TRUE(differs);
    // The 03 has the lowest bit set, which makes it a multicast address.
    EXPECT_FALSE(MacAddress::parse("03:00:00:00:00:01")->isUnicast());
}

TEST(MachineLimits, MinimumWinsWhenTheBoundsCross)
{
    EXPECT_EQ(clampCPUs(64, {.minimumCPUs = 1, .maximumCPUs = 8}), 8u);
    EXPECT_EQ(clampCPUs(0, {.minimumCPUs = 1, .maximumCPUs = 8}), 1u);
    EXPECT_EQ(clampCPUs(4, {.minimumCPUs = 1, .maximumCPUs = 8}), 4u);
    // With a minimum of 6 above a maximum of 2, the result is 6.
    EXPECT_EQ(clampCPUs(4, {.minimumCPUs = 6, .maximumCPUs = 2}), 6u);
}

class MachineValidation : public ::testing::Test {
protected:
    MachineValidation()
    {
        // Validation looks for the kernel, the ramdisk and the disks on disk, so small files must
        // stand in for them.
        for (const char* name : {"vmlinuz", "initramfs", "system.raw", "data.raw"})
            std::ofstream(folder / name) << "x";
        configuration.kernel = folder / "vmlinuz";
        configuration.initialRamdisk = folder / "initramfs";
        configuration.disks = {folder / "system.raw", folder / "data.raw"};
        configuration.cpus = 2;
        configuration.memoryBytes = std::uint64_t{2} << 30;
        configuration.macAddress = *MacAddress::parse("02:00:00:00:00:01");
        configuration.consoleLog = folder / "console.log";
        // Comma, blank and umlauts in a shared path are allowed; only the key is held to a narrow
        // form.
        configuration.shares = {{.key = "share0123", .path = "/home/anna/src, mit Ümläut", .readOnly = true}};
    }

    // Gives the message of the refusal, or empty text if the configuration passes. Exceptions of
    // other types are not caught and fail the test.
    std::string refusal(const MachineConfiguration& changed) const
    {
        try {
            validate(changed, limits);
        } catch (const AppFailure& failure) {
            return failure.message();
        }
        return "";
    }

    test::TemporaryFolder folder;
    MachineConfiguration configuration;
    MachineLimits limits{.minimumCPUs = 1, .maximumCPUs = 4, .maximumMemoryBytes = std::uint64_t{8} << 30};
};

TEST_F(MachineValidation, NamesTheFirstFault)
{
    // The unchanged configuration must pass first, or the rows below would not show that their own
    // change caused the refusal.
    EXPECT_EQ(refusal(configuration), "");
    // The sizes are printed in whole MiB: 9 GiB is 9216 MiB and above the limit of 8 GiB. One byte
    // over 1 GiB is refused too, though the division shows it as 1024 MiB.
    const struct {
        std::function<void(MachineConfiguration&)> change;
        std::string refusal;
    } cases[] = {
        {[&](auto& c) { c.kernel = folder / "missing"; }, "Datei der VM fehlt: " + folder / "missing"},
        {[&](auto& c) { c.disks[1] = folder.path(); }, "Datei der VM fehlt: " + folder.path()},
        {[](auto& c) { c.disks.clear(); }, "Die VM hat keine Systemdisk."},
        {[](auto& c) { c.cpus = 5; }, "Ungültige Anzahl CPUs: 5"},
        {[](auto& c) { c.memoryBytes = std::uint64_t{9} << 30; }, "Ungültige Speichergröße: 9216 MiB"},
        {[](auto& c) { c.memoryBytes = (std::uint64_t{1} << 30) + 1; }, "Ungültige Speichergröße: 1024 MiB"},
        {[](auto& c) { c.macAddress = *MacAddress::parse("01:00:5e:00:00:01"); },
         "Ungültige MAC-Adresse: 01:00:5e:00:00:01"},
        {[](auto& c) { c.macAddress = MacAddress(); }, "Ungültige MAC-Adresse: 00:00:00:00:00:00"},
        {[](auto& c) { c.bridge = "br0,script=x"; }, "Netzwerkschnittstelle nicht verfügbar."},
        {[](auto& c) { c.bridge = "a-very-long-bridge"; }, "Netzwerkschnittstelle nicht verfügbar."},
        {[](auto& c) { c.shares.push_back(c.shares[0]); }, "Ungültiger Freigabeschlüssel: share0123"},
        {[](auto& c) { c.shares[0].key = "../etc"; }, "Ungültiger Freigabeschlüssel: ../etc"},
        {[](auto& c) { c.shares[0].path = "relative"; }, "Freigabe fehlt: relative"},
    };
    for (const auto& c : cases) {
        // Each row works on a fresh copy, so the changes do not add up.
        auto changed = configuration;
        c.change(changed);
        EXPECT_EQ(refusal(changed), c.refusal);
    }
}

} // namespace
} // namespace qb
