// The create sheet's form made into the engine's network-create body, and the address rules
// behind its checks.

#include "app/runtime/network_creation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shared/failure.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using test::failureOf;
using test::noFailure;

// The failure texts are compared in full, so a change of wording in the form's checks has to be
// repeated here. M1 answers both for a bad parent interface and for a missing IPv4 subnet with
// macvlan or ipvlan.
constexpr const char* M1 = "Für macvlan/ipvlan eine Linux-Schnittstelle und ein IPv4-Subnetz angeben.";
constexpr const char* M2 = "Ungültiger IPvlan-Modus.";
constexpr const char* M3 = "Subnetz als IPv4-Netzadresse mit Präfix 1\u201330 eingeben, zum Beispiel 192.168.111.0/24.";
constexpr const char* M4 = "Das Gateway muss eine Host-Adresse innerhalb des Subnetzes sein.";
// A /32 is fine for the address range although M3 stops the subnet itself at /30.
constexpr const char* M5 =
    "Den IP-Bereich als ausgerichtetes CIDR-Netz innerhalb des Subnetzes eingeben; /32 erlaubt eine einzelne Adresse.";
constexpr const char* M6 = "Für Gateway oder IP-Bereich zuerst ein Subnetz angeben.";
constexpr const char* M7 = "Ein ausgerichtetes IPv6-Subnetz als CIDR eingeben.";
constexpr const char* M8 = "IPv6-Gateway muss innerhalb des Subnetzes liegen.";
constexpr const char* M9 = "IPv6-IP-Bereich muss innerhalb des Subnetzes liegen.";
constexpr const char* M10 = "Für IPv6-Gateway oder IP-Bereich sowie Macvlan/IPvlan ein IPv6-Subnetz angeben.";

TEST(NetworkCreation, ADefaultFormAsksTheEngineToChooseTheAddresses)
{
    // The whole object is compared, so an additional key would fail the test. The absence of IPAM
    // is what leaves the choice of addresses to the engine.
    EXPECT_EQ(
        NetworkCreation{}.payload("net1"),
        (json::Value{
            {"Name", "net1"}, {"Driver", "bridge"}, {"EnableIPv4", true}, {"Internal", false}, {"EnableIPv6", false}}));
}

TEST(NetworkCreation, TheAddressesAreSentTrimmedAsTyped)
{
    // The white space differs from field to field and ends with U+2028, a Unicode line separator,
    // so trimming ASCII blanks alone would not pass.
    NetworkCreation form{.subnet = " 10.1.0.0/24\n", .gateway = "\t10.1.0.1 ", .ipRange = "10.1.0.128/25\u2028"};
    form.internalOnly = true;
    form.ipv6Enabled = true;
    form.ipv6Subnet = " fd00:1::/64";
    form.ipv6Gateway = "fd00:1::1";
    // The range begins at the same address as the /64 subnet and is narrower, which counts as
    // lying inside it.
    form.ipv6Range = "fd00:1::/80";
    const auto body = form.payload("n");
    EXPECT_EQ(body["Internal"], true);
    EXPECT_EQ(body["EnableIPv6"], true);
    // Both families share one Config array. Arrays compare in order, so the IPv4 entry has to come
    // before the IPv6 one.
    EXPECT_EQ(
        body["IPAM"],
        (json::Value{{"Driver", "default"},
                     {"Config", json::Value::array({
                                    {{"Subnet", "10.1.0.0/24"}, {"Gateway", "10.1.0.1"}, {"IPRange", "10.1.0.128/25"}},
                                    {{"Subnet", "fd00:1::/64"}, {"Gateway", "fd00:1::1"}, {"IPRange", "fd00:1::/80"}},
                                })}}));
}

TEST(NetworkCreation, MacvlanAndIpvlanHangOffAGuestInterface)
{
    NetworkCreation macvlan{.driver = NetworkDriver::macvlan, .subnet = "192.168.1.0/24", .parent = " eth0.100 "};
    macvlan.ipvlanMode = "nonsense"; // ignored for macvlan
    const auto body = macvlan.payload("lan");
    // The parent arrives trimmed, and a dot as in a VLAN interface name is accepted. The mode
    // "bridge" is sent without the form having set it.
    EXPECT_EQ(body["Options"], (json::Value{{"parent", "eth0.100"}, {"macvlan_mode", "bridge"}}));
    // The key is missing altogether here, whereas the default bridge body carries it with the
    // value false.
    EXPECT_FALSE(body.contains("Internal"));

    // In the modes l3 and l3s the gateway is neither checked nor sent.
    NetworkCreation ipvlan{.driver = NetworkDriver::ipvlan, .subnet = "10.1.0.0/24", .gateway = "any text"};
    ipvlan.ipvlanMode = "l3";
    const auto routed = ipvlan.payload("routed");
    // No parent was set on this form, so "eth0" is the default of the field.
    EXPECT_EQ(routed["Options"], (json::Value{{"parent", "eth0"}, {"ipvlan_mode", "l3"}}));
    // The text in the gateway field is dropped from the entry instead of being passed on to the
    // engine.
    EXPECT_EQ(routed["IPAM"]["Config"], json::Value::array({{{"Subnet", "10.1.0.0/24"}}}));
    // Modes are matched with their exact case, so "L2" is no mode at all.
    ipvlan.ipvlanMode = "L2";
    EXPECT_EQ(failureOf([&] { ipvlan.payload("x"); }), M2);
    // The gateway still holds "any text". What passed unseen in l3 is checked in l2 and refused.
    ipvlan.ipvlanMode = "l2";
    EXPECT_EQ(failureOf([&] { ipvlan.payload("x"); }), M4);
}

// Each case starts from a default form, changes a few fields and expects either one exact failure
// text or noFailure. Accepted values stand beside refused ones to pin down the limits, such as a
// parent of 15 and of 16 characters.
TEST(NetworkCreation, TheFirstBrokenRuleNamesItself)
{
    // fill edits the form in place, and failure holds one of the texts above or noFailure.
    struct Case {
        const char* name;
        std::function<void(NetworkCreation&)> fill;
        const char* failure;
    };
    const auto subnet24 = [](NetworkCreation& f) { f.subnet = "10.1.0.0/24"; };
    const Case cases[] = {
        {"parent starting with -",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::macvlan;
             f.subnet = "10.0.0.0/24";
             f.parent = "-eth0";
         },
         M1},
        {"parent starting with _",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::ipvlan;
             f.subnet = "10.0.0.0/24";
             f.parent = "_eth0";
         },
         M1},
        {"empty parent",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::macvlan;
             f.subnet = "10.0.0.0/24";
             // A blank parent is trimmed to nothing and then refused; it does not fall back to the
             // default interface.
             f.parent = " ";
         },
         M1},
        {"parent of 16",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::macvlan;
             f.subnet = "10.0.0.0/24";
             // Linux limits interface names to 15 characters, since the 16 bytes reserved for a
             // name include the closing null. This name has 16 characters, the one accepted below
             // has 15.
             f.parent = "abcdefghijklmnop";
         },
         M1},
        {"parent of 15",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::macvlan;
             f.subnet = "10.0.0.0/24";
             f.parent = "abcdefghijklmno";
         },
         noFailure},
        {"macvlan without subnet", [](NetworkCreation& f) { f.driver = NetworkDriver::macvlan; }, M1},
        {"host bits", [](NetworkCreation& f) { f.subnet = "10.1.0.1/24"; }, M3},
        {"leading zero", [](NetworkCreation& f) { f.subnet = "10.01.0.0/24"; }, M3},
        {"/31", [](NetworkCreation& f) { f.subnet = "10.1.0.0/31"; }, M3},
        {"/32", [](NetworkCreation& f) { f.subnet = "10.1.0.0/32"; }, M3},
        {"three octets", [](NetworkCreation& f) { f.subnet = "10.1.0/24"; }, M3},
        {"no prefix", [](NetworkCreation& f) { f.subnet = "10.1.0.0"; }, M3},
        {"two prefixes", [](NetworkCreation& f) { f.subnet = "10.1.0.0/24/1"; }, M3},
        {"/0", [](NetworkCreation& f) { f.subnet = "0.0.0.0/0"; }, M3},
        {"signed prefix", [](NetworkCreation& f) { f.subnet = "10.1.0.0/+24"; }, M3},
        {"prefix with zero", [](NetworkCreation& f) { f.subnet = "10.1.0.0/024"; }, M3},
        {"wide digit", [](NetworkCreation& f) { f.subnet = "10.1.0.0/2\uFF14"; }, M3},
        {"/30", [](NetworkCreation& f) { f.subnet = "10.0.0.0/30"; }, noFailure},
        {"gateway is the network",
         [&](NetworkCreation& f) {
             subnet24(f);
             // In a /24 the host addresses run from .1 to .254. The network address .0 and the
             // broadcast address .255 are both refused, while the two ends of the host range are
             // accepted.
             f.gateway = "10.1.0.0";
         },
         M4},
        {"gateway is the broadcast",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.gateway = "10.1.0.255";
         },
         M4},
        {"first host",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.gateway = "10.1.0.1";
         },
         noFailure},
        {"last host",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.gateway = "10.1.0.254";
         },
         noFailure},
        {"range half",
         [&](NetworkCreation& f) {
             subnet24(f);
             // This range runs from .128 to .255, so its last address equals that of the subnet.
             // The comparison of the ends has to include equality.
             f.ipRange = "10.1.0.128/25";
         },
         noFailure},
        {"range whole",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.ipRange = "10.1.0.0/24";
         },
         noFailure},
        {"range of one",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.ipRange = "10.1.0.7/32";
         },
         noFailure},
        {"range of one at the top",
         [](NetworkCreation& f) {
             f.subnet = "128.0.0.0/1";
             // Both the subnet and the range end at 0xFFFFFFFF. A check that worked with the
             // address after the last one would wrap to 0 in 32 bits and refuse this range.
             f.ipRange = "255.255.255.255/32";
         },
         noFailure},
        {"range not aligned",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.ipRange = "10.1.0.128/24";
         },
         M5},
        {"range outside",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.ipRange = "10.1.1.0/25";
         },
         M5},
        {"range wider",
         [&](NetworkCreation& f) {
             subnet24(f);
             f.ipRange = "10.1.0.0/23";
         },
         M5},
        {"gateway without subnet", [](NetworkCreation& f) { f.gateway = "10.1.0.1"; }, M6},
        {"range without subnet", [](NetworkCreation& f) { f.ipRange = "10.1.0.0/25"; }, M6},
        {"IPv6 host bits",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::1/64";
         },
         M7},
        {"IPv6 /0",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             // A prefix of 0 is refused for IPv6 just as for IPv4, although "::" has no host bits
             // set.
             f.ipv6Subnet = "::/0";
         },
         M7},
        {"IPv6 /129",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             // An IPv6 address has 128 bits, so 129 is the first prefix that is too long.
             f.ipv6Subnet = "fd00::/129";
         },
         M7},
        {"IPv6 gateway is the network",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             f.ipv6Gateway = "fd00:1::";
         },
         M8},
        {"IPv6 gateway is the last",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             // IPv6 knows no broadcast address, so the last address of the subnet may serve as the
             // gateway. The network address itself is still refused, as in the case with
             // "fd00:1::".
             f.ipv6Gateway = "fd00:1::ffff:ffff:ffff:ffff";
         },
         noFailure},
        {"IPv6 gateway outside",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             f.ipv6Gateway = "fd00:2::1";
         },
         M8},
        {"IPv6 gateway no address",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             // Text that does not parse as an address gives the same message as an address outside
             // the subnet.
             f.ipv6Gateway = "gateway";
         },
         M8},
        {"IPv6 range outside",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             f.ipv6Range = "fd00:2::/80";
         },
         M9},
        {"IPv6 range wider",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             f.ipv6Subnet = "fd00:1::/64";
             f.ipv6Range = "fd00::/48";
         },
         M9},
        {"IPv6 without subnet, bridge", [](NetworkCreation& f) { f.ipv6Enabled = true; }, noFailure},
        {"IPv6 gateway without subnet",
         [](NetworkCreation& f) {
             f.ipv6Enabled = true;
             // A bridge may enable IPv6 and leave the subnet open, as the case before shows. As
             // soon as a gateway is given, there has to be a subnet it can belong to.
             f.ipv6Gateway = "fd00::1";
         },
         M10},
        {"IPv6 without subnet, ipvlan",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::ipvlan;
             f.subnet = "10.0.0.0/24";
             // Unlike a bridge, ipvlan and macvlan need the IPv6 subnet even when neither a
             // gateway nor a range is given.
             f.ipv6Enabled = true;
         },
         M10},
        {"IPv6 without subnet, macvlan",
         [](NetworkCreation& f) {
             f.driver = NetworkDriver::macvlan;
             f.subnet = "10.0.0.0/24";
             f.ipv6Enabled = true;
         },
         M10},
        {"IPv6 off, fields ignored",
         [](NetworkCreation& f) {
             // ipv6Enabled stays false, so leftover text in the three IPv6 fields must not stop
             // the creation.
             f.ipv6Subnet = "junk";
             f.ipv6Gateway = "junk";
             f.ipv6Range = "junk";
         },
         noFailure},
        {"IPv4 checked before IPv6",
         [](NetworkCreation& f) {
             // Both subnets are broken here. The IPv4 text has to win, which fixes the order of
             // the checks.
             f.subnet = "junk";
             f.ipv6Enabled = true;
             f.ipv6Subnet = "junk";
         },
         M3},
    };
    // A new form for every case keeps the fields of one from reaching the next, and the name tells
    // in the test output which case broke.
    for (const auto& c : cases) {
        NetworkCreation form;
        c.fill(form);
        EXPECT_EQ(failureOf([&] { form.payload("n"); }), c.failure) << c.name;
    }
}

TEST(NetworkCreation, AnIPv6NetworkWithoutASubnetHasNoIPv6Configuration)
{
    // Here the IPv4 subnet brings an IPAM section into the body, so the test can show that no
    // empty entry for IPv6 is added to it.
    NetworkCreation form{.subnet = "10.2.0.0/16"};
    form.ipv6Enabled = true;
    const auto body = form.payload("n");
    EXPECT_EQ(body["EnableIPv6"], true);
    EXPECT_EQ(body["IPAM"]["Config"], json::Value::array({{{"Subnet", "10.2.0.0/16"}}}));
}

TEST(NetworkCreation, IPv4AddressesAndNetworks)
{
    // The first octet takes the highest byte: 192, 168, 1 and 2 become C0, A8, 01 and 02.
    EXPECT_EQ(parseIPv4Address("192.168.1.2"), 0xC0A80102U);
    // Zero is a valid result, so failure has to be reported as nullopt and not as 0.
    EXPECT_EQ(parseIPv4Address("0.0.0.0"), 0U);
    EXPECT_EQ(parseIPv4Address("255.255.255.255"), 0xFFFFFFFFU);
    // The number 4294967297 is 2^32 + 1 and would wrap to a harmless 1 in 32-bit arithmetic.
    // Signs, leading zeros, empty parts and a trailing blank are refused as well, because trimming
    // is not the parser's task.
    for (const auto* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1..3.4", "01.2.3.4", "+1.2.3.4", "1.2.3.4 ", "",
                            "1.2.3.4294967297", "a.b.c.d"})
        EXPECT_EQ(parseIPv4Address(bad), std::nullopt) << bad;

    // The values are the first address, the last address and the prefix length. The parser itself
    // takes a /32; the narrower limit of /30 for subnets belongs to the form.
    EXPECT_EQ(parseIPv4CIDR("10.1.2.3/32"), (IPv4Network{0x0A010203U, 0x0A010203U, 32}));
    // With a prefix of 1 the lower 31 bits are free, so the last address is 0x80000000 |
    // 0x7FFFFFFF = 0xFFFFFFFF.
    EXPECT_EQ(parseIPv4CIDR("128.0.0.0/1"), (IPv4Network{0x80000000U, 0xFFFFFFFFU, 1}));
    EXPECT_EQ(parseIPv4CIDR("0.0.0.0/1"), (IPv4Network{0, 0x7FFFFFFFU, 1}));
    for (const auto* bad :
         {"10.0.0.0/33", "10.0.0.0/0", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/99999999999", "10.0.0.1/31"})
        EXPECT_EQ(parseIPv4CIDR(bad), std::nullopt) << bad;
}

TEST(NetworkCreation, IPv6AddressesAndNetworks)
{
    // The dotted tail fills bytes 12 to 15. Bytes 10 and 11 are 0xFF, and the last byte is the 1
    // of 10.0.0.1.
    const auto mapped = parseIPv6Address("::ffff:10.0.0.1");
    // ASSERT ends the test here, because reading an empty optional in the next lines would be
    // undefined.
    ASSERT_TRUE(mapped);
    EXPECT_EQ((*mapped)[10], 0xFF);
    EXPECT_EQ((*mapped)[15], 1);
    // An address with a zone such as %eth0 is refused instead of being cut off at the percent
    // sign.
    EXPECT_EQ(parseIPv6Address("fd00::1%eth0"), std::nullopt);
    // The view is four characters long and includes the null. A parser that treated it as a C
    // string would stop there and accept "::1".
    EXPECT_EQ(parseIPv6Address(std::string_view("::1\0", 4)), std::nullopt);

    const auto network = parseIPv6CIDR("fd00:1::/127");
    ASSERT_TRUE(network);
    // A /127 leaves one free bit, so the network holds two addresses and the last byte goes from 0
    // to 1.
    EXPECT_EQ(network->last[15], 1);
    // With all 128 bits fixed no host bits remain, so any address is aligned and is its own last
    // address.
    EXPECT_EQ(parseIPv6CIDR("fd00:1::1/128")->last, parseIPv6Address("fd00:1::1"));
    // Leading zeros in the prefix are refused as for IPv4, although 77 would be in range.
    EXPECT_EQ(parseIPv6CIDR("fd00:1::/077"), std::nullopt);
    EXPECT_EQ(parseIPv6CIDR("fd00:1::1/127"), std::nullopt);

    // The lengths differ on purpose of the check: the results below have two bytes, the length of
    // the shorter input.
    const std::vector<std::uint8_t> a{1, 2, 3};
    const std::vector<std::uint8_t> b{0xFF, 0x0F};
    EXPECT_EQ(maskedBytes(a, b), (std::vector<std::uint8_t>{1, 2}));
    // The bits outside the mask are set: 1 | 0x00 = 1 and 2 | 0xF0 = 0xF2.
    EXPECT_EQ(lastAddressBytes(a, b), (std::vector<std::uint8_t>{1, 0xF2}));
    // The order is that of a dictionary: a sequence comes before a longer one that it begins, and
    // equal sequences do not precede each other.
    EXPECT_TRUE(bytesPrecede(std::vector<std::uint8_t>{1, 2}, a));
    EXPECT_FALSE(bytesPrecede(a, a));
    // The first byte decides, 0 before 1, even though the left side is longer.
    EXPECT_TRUE(bytesPrecede(std::vector<std::uint8_t>{0, 9}, std::vector<std::uint8_t>{1}));
}

TEST(NetworkCreation, DriversByTheirRawValue)
{
    // Going through allNetworkDrivers means a driver added to that list is checked here without a
    // change to the test.
    for (const auto driver : allNetworkDrivers)
        EXPECT_EQ(networkDriver(rawValue(driver)), driver);
    // The raw value has to match in case, and a name outside the list gives nullopt.
    EXPECT_EQ(networkDriver("Bridge"), std::nullopt);
    EXPECT_EQ(networkDriver("overlay"), std::nullopt);
}

} // namespace
} // namespace qb
