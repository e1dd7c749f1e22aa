/*
 * Checks the network settings of the virtual machine: the payload built from them, the refusal of
 * invalid input, the gateway suggestion and the stored form. The payload trims and validates the
 * typed texts, whereas the stored form keeps them raw. IPv4 and IPv6 are configured separately,
 * and the helpers set up one of them while leaving the other at its default.
 */
#include "shared/network_settings.h"

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

const std::string ipv4Failure = "Gültige IPv4-Adresse, Präfix 1–30 und optional Gateway/DNS als IPv4 eingeben.";
const std::string ipv6Failure = "Gültige IPv6-Adresse, Präfix 1–128 und optional Gateway/DNS als IPv6 eingeben.";

// Comparing parsed values keeps the expectations independent of key order and spacing.
json::Value payloadOf(const VMNetworkSettings& settings)
{
    return json::parse(settings.payload());
}

// The message of the payload's failure, or "" when it succeeds.
std::string failureOf(const VMNetworkSettings& settings)
{
    // A successful payload gives "", so valid and invalid settings can be checked through the same
    // comparison.
    try {
        settings.payload();
        return "";
    } catch (const AppFailure& failure) {
        return failure.message();
    }
}

// The mode is set explicitly, so an address that is blank or malformed still goes through the
// manual checks.
VMNetworkSettings staticSettings(std::string address, std::int64_t prefix = 24, std::string gateway = "",
                                 std::string dns = "")
{
    return {.address = std::move(address),
            .prefix = prefix,
            .gateway = std::move(gateway),
            .dns = std::move(dns),
            .ipv4Mode = VMIPv4Mode::manual};
}

// IPv4 stays automatic because its address is empty, which leaves the IPv6 part as the only
// possible cause of a failure.
VMNetworkSettings withIPv6(std::string address, std::int64_t prefix = 64, std::string gateway = "",
                           std::string dns = "")
{
    return {.ipv6 = VMIPv6Settings{.mode = VMIPv6Mode::manual,
                                   .address = std::move(address),
                                   .prefix = prefix,
                                   .gateway = std::move(gateway),
                                   .dns = std::move(dns)}};
}

TEST(NetworkSettings, DefaultsAskForDHCPWithoutIPv6)
{
    const VMNetworkSettings settings;
    EXPECT_TRUE(settings.automatic());
    // This one compares the exact text, which also fixes the compact form and the sorted keys.
    EXPECT_EQ(settings.payload(), R"({"ipv6":{"mode":"disabled"},"mode":"dhcp"})");
    // Automatic mode sends nothing of the IPv4 fields and checks none of them.
    VMNetworkSettings invalid = staticSettings("not an address", 99);
    invalid.ipv4Mode = VMIPv4Mode::automatic;
    invalid.setIPv6Configuration({.mode = VMIPv6Mode::automatic, .address = "bad"});
    EXPECT_EQ(payloadOf(invalid), json::parse(R"({"mode":"dhcp","ipv6":{"mode":"automatic"}})"));
}

TEST(NetworkSettings, TheModeOfOlderSettingsFollowsTheAddress)
{
    // No mode is stored here, so the address decides: blank means automatic, anything else manual,
    // even the unusable "x". Blank includes Unicode spaces such as U+00A0 and U+3000.
    const std::pair<const char*, VMIPv4Mode> cases[] = {
        {"", VMIPv4Mode::automatic},        {" \t\n", VMIPv4Mode::automatic}, {"\u00a0\u3000", VMIPv4Mode::automatic},
        {" 10.0.0.2 ", VMIPv4Mode::manual}, {"x", VMIPv4Mode::manual},
    };
    for (const auto& [address, mode] : cases)
        EXPECT_EQ(VMNetworkSettings{.address = address}.ipv4ConfigurationMode(), mode) << address;
    VMNetworkSettings chosen{.address = "10.0.0.2"};
    // An explicit mode outranks the address, which stays in place.
    chosen.setIPv4ConfigurationMode(VMIPv4Mode::automatic);
    EXPECT_TRUE(chosen.automatic());
}

TEST(NetworkSettings, StaticPayloadIsTrimmedAndListsTheNameServers)
{
    EXPECT_EQ(payloadOf(staticSettings("192.168.64.2", 24, " 192.168.64.1 ", "1.1.1.1, 9.9.9.9")),
              json::parse(R"({"mode":"static","address":"192.168.64.2","prefix":24,"gateway":"192.168.64.1",
                              "dns":["1.1.1.1","9.9.9.9"],"ipv6":{"mode":"disabled"}})"));
    // Separators without a name server between them yield an empty list, and a missing gateway is
    // sent as empty text instead of being left out.
    EXPECT_EQ(payloadOf(staticSettings("\u00a010.0.0.2\n", 8, "", " ,\n, ")),
              json::parse(R"({"mode":"static","address":"10.0.0.2","prefix":8,"gateway":"","dns":[],
                              "ipv6":{"mode":"disabled"}})"));
    // Newline, em space, tab and comma each separate two servers. All five are kept; IPv4 does not
    // share the limit that refuses four IPv6 servers.
    EXPECT_EQ(
        payloadOf(staticSettings("10.0.0.2", 8, "", "1.1.1.1\n8.8.8.8\u20031.0.0.1\t9.9.9.9,8.8.4.4"))["dns"].size(),
        5U);
}

TEST(NetworkSettings, InvalidIPv4SettingsAreRefused)
{
    // Addresses need exactly four plain decimal parts without signs or leading zeros. Prefixes 31
    // and 32 are refused although they exist in IPv4, as the range ends at 30. One IPv6 name
    // server is enough to fail the list.
    const VMNetworkSettings cases[] = {
        staticSettings("10.0.0"),
        staticSettings("10.0.0.1."),
        staticSettings("010.0.0.1"),
        staticSettings("10.0.0.256"),
        staticSettings("+10.0.0.1"),
        staticSettings("10..0.1"),
        staticSettings("10.0.0.1/24"),
        staticSettings("10.0.0.1", 0),
        staticSettings("10.0.0.1", 31),
        staticSettings("10.0.0.1", 32),
        staticSettings("10.0.0.1", 4294967320), // not 24 once narrowed
        staticSettings("10.0.0.1", -8),
        staticSettings("10.0.0.2", 24, "10.0.0"),
        staticSettings("10.0.0.2", 24, "", "1.1.1.1 fd00::1"),
        // Both parts wrong: the IPv4 message wins.
        {.ipv6 = VMIPv6Settings{.mode = VMIPv6Mode::manual}, .address = "10.0.0.300", .ipv4Mode = VMIPv4Mode::manual},
    };
    for (const VMNetworkSettings& settings : cases)
        EXPECT_EQ(failureOf(settings), ipv4Failure) << settings.address << "/" << settings.prefix;
    // Only the written form is checked, not whether the address is usable or the gateway lies in
    // its subnet.
    EXPECT_EQ(failureOf(staticSettings("0.0.0.0", 30, "255.255.255.255")), "");
}

TEST(NetworkSettings, ManualIPv6IsValidatedAndSent)
{
    // Up to three name servers pass and a fourth fails. The prefix may be 128 but not 0 or 129.
    // The explicit length 9 keeps the NUL inside the address, so a check that stops at the NUL
    // would see only the valid "fd00::2".
    const struct {
        VMNetworkSettings settings;
        bool valid;
    } cases[] = {
        {withIPv6("fd00::2"), true},
        {withIPv6(" fd00::2 ", 128, "fd00::1", "fd00::53, 2001:db8::53\n2001:db8::54"), true},
        {withIPv6("fe80::1%eth0"), false},
        {withIPv6("fd00::2/64"), false},
        {withIPv6(std::string("fd00::2\0x", 9)), false},
        {withIPv6("10.0.0.1"), false},
        {withIPv6("fd00::2", 129), false},
        {withIPv6("fd00::2", 0), false},
        {withIPv6("fd00::2", 64, "gateway"), false},
        {withIPv6("fd00::2", 64, "", "fd00::1 fd00::2 fd00::3 fd00::4"), false},
        {withIPv6("fd00::2", 64, "", "1.1.1.1"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.settings), c.valid ? "" : ipv6Failure) << c.settings.ipv6->address;
    EXPECT_EQ(
        withIPv6(" fd00::2 ", 64, " fd00::1 ", "fd00::53").ipv6Configuration().payload(),
        json::parse(R"({"mode":"manual","address":"fd00::2","prefix":64,"gateway":"fd00::1","dns":["fd00::53"]})"));
}

TEST(NetworkSettings, FailuresAreLocalized)
{
    // The German text serves as the lookup key, so changing its wording also detaches its
    // translations.
    installCatalogue(
        [](std::string_view german) { return german == ipv4Failure ? "Enter a valid IPv4 address." : ""; });
    EXPECT_EQ(failureOf(staticSettings("x")), "Enter a valid IPv4 address.");
    // Later tests expect German titles and would see the replaced catalogue otherwise.
    installCatalogue({});
}

TEST(NetworkSettings, GatewaySuggestion)
{
    const struct {
        VMNetworkSettings settings;
        const char* gateway;
    } cases[] = {
        {staticSettings("192.168.64.10"), "192.168.64.1"},
        {staticSettings(" 172.16.5.9 ", 16), "172.16.5.1"},
        {staticSettings("192.168.64.1"), ""},
        {staticSettings("10.0.0.5", 30), ""},
        {staticSettings("10.0.0.200", 25), ""},
        {staticSettings("10.0.0.100", 25), "10.0.0.1"},
        {staticSettings("192.168.64.10", 24, "192.168.64.254"), "192.168.64.254"},
        {staticSettings("192.168.64.10", 24, "  "), "192.168.64.1"}, // blank counts as none
        {staticSettings("192.168.64.10", 31), ""},
        {staticSettings("192.168.64.10", 4294967320), ""},
        {staticSettings("192.168.64"), ""},
        {staticSettings("192.168.064.10"), ""},
        {VMNetworkSettings{.address = "192.168.64.10", .ipv4Mode = VMIPv4Mode::automatic}, ""},
        {VMNetworkSettings{.address = "192.168.64.10"}, "192.168.64.1"}, // manual by its address
    };
    for (const auto& c : cases) {
        // The suggestion is written into the settings in place, so it works on a copy of the
        // constant row.
        VMNetworkSettings settings = c.settings;
        settings.suggestIPv4Gateway();
        EXPECT_EQ(settings.gateway, c.gateway) << c.settings.address << "/" << c.settings.prefix;
    }
}

TEST(NetworkSettings, StoredFormKeepsOptionalsOutAndRefusesUnknownModes)
{
    // Unset optionals are left out of the stored object, and dns stays the typed text, not the
    // list the payload sends.
    EXPECT_EQ(VMNetworkSettings{}.toJson(), json::parse(R"({"address":"","prefix":24,"gateway":"","dns":""})"));
    const VMNetworkSettings full = withIPv6("fd00::2", 60, "fd00::1", "fd00::53");
    VMNetworkSettings stored = full;
    // Now both optionals are filled, so the round trip covers each of them.
    stored.ipv4Mode = VMIPv4Mode::manual;
    EXPECT_EQ(json::as<VMNetworkSettings>(stored.toJson(), "$"), stored);
    EXPECT_EQ(json::decode<VMNetworkSettings>(R"({"address":"","prefix":24,"gateway":"","dns":"","ipv6":null,"x":1})"),
              VMNetworkSettings{});
    // "static" is the payload's word for the mode that is stored as "manual", so it is refused
    // here. A stored IPv6 part needs more than its mode, and dns must be present even when empty.
    for (const char* text : {
             R"({"address":"","prefix":24,"gateway":"","dns":"","ipv4Mode":"static"})",
             R"({"address":"","prefix":24,"gateway":"","dns":"","ipv6":{"mode":"disabled"}})",
             R"({"address":"","prefix":24,"gateway":""})",
         }) {
        EXPECT_THROW(json::decode<VMNetworkSettings>(text), json::Error) << text;
    }
}

TEST(NetworkSettings, ModesHaveRawTextsAndTitles)
{
    EXPECT_EQ(vmIPv4Mode("manual"), VMIPv4Mode::manual);
    EXPECT_EQ(vmIPv4Mode("static"), std::nullopt);
    EXPECT_EQ(vmIPv6Mode("disabled"), VMIPv6Mode::disabled);
    EXPECT_EQ(vmIPv6Mode("Manual"), std::nullopt);
    std::vector<std::string> titles;
    for (VMIPv6Mode mode : allVMIPv6Modes) {
        // Converting each mode to its raw text and back catches a mode added to one direction
        // only.
        EXPECT_EQ(vmIPv6Mode(rawValue(mode)), mode);
        titles.push_back(title(mode));
    }
    // The list also fixes the order of allVMIPv6Modes, since the titles are collected in that
    // order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Deaktiviert", "Automatisch (SLAAC)", "Manuell"}));
    EXPECT_EQ(title(VMIPv4Mode::automatic), "Automatisch (DHCP)");
}

} // namespace
} // namespace qb
