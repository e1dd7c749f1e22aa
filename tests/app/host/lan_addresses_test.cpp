/*
 * Checks how LAN addresses are chosen from a list of interfaces and how the primary interface is
 * read from routing tables. Most tests pass made-up entries or table text, so their results do not
 * depend on the machine; the last one asks the real host and checks only what must hold anywhere.
 */
#include "app/host/lan_addresses.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qb {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// An interface that passes the state checks; a colon in the address makes it IPv6. Tests switch
// off single fields to get the other cases.
InterfaceAddress active(std::string interface, std::string address)
{
    const int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    return {.interface = std::move(interface),
            .family = family,
            .up = true,
            .running = true,
            .address = std::move(address)};
}

TEST(LANAddresses, OnlyRoutableAddressesOfLANInterfacesCount)
{
    auto upOnly = active("eth1", "10.0.0.9");
    upOnly.running = false;
    // An entry without an address is skipped, not an error.
    auto unreadable = active("eth2", "10.0.0.8");
    unreadable.address.reset();
    const std::vector entries{
        active("lo", "127.0.0.1"),
        active("eth0", "192.168.1.20"),
        active("eth0", "169.254.3.4"),
        active("docker0", "172.17.0.1"),
        upOnly,
        unreadable,
        active("virbr0", "192.168.122.1"),
        active("eth0", "fd00::2"),
        active("eth0", "FE80::1%eth0"),
        active("lo", "::1"),
    };
    EXPECT_THAT(lanAddresses(entries, AF_INET, "eth0"), ElementsAre("192.168.1.20"));
    EXPECT_THAT(lanAddresses(entries, AF_INET6, "eth0"), ElementsAre("fd00::2"));
    // An unknown family gives an empty list.
    EXPECT_THAT(lanAddresses(entries, 12345, "eth0"), IsEmpty());
}

TEST(LANAddresses, PrimaryFirstThenByNameAndOnceEach)
{
    const std::vector entries{
        active("wlan0", "192.168.1.30"), active("en0", "10.1.0.5"), active("bond0", "10.2.0.1"),
        active("eth0", "10.1.0.5"),      active("en0", "10.1.0.4"), active("br0", "192.168.50.2"),
    };
    // wlan0 leads as the primary; then come bond0 and en0 by name, en0's two addresses in order.
    // br0 is left out, as a bridge counts only when it is the primary, which the third call shows.
    EXPECT_THAT(lanAddresses(entries, AF_INET, "wlan0"),
                ElementsAre("192.168.1.30", "10.2.0.1", "10.1.0.4", "10.1.0.5"));
    EXPECT_THAT(lanAddresses(entries, AF_INET, std::nullopt),
                ElementsAre("10.2.0.1", "10.1.0.4", "10.1.0.5", "192.168.1.30"));
    EXPECT_THAT(lanAddresses(entries, AF_INET, "br0"),
                ElementsAre("192.168.50.2", "10.2.0.1", "10.1.0.4", "10.1.0.5", "192.168.1.30"));
}

TEST(LANAddresses, InterfaceNames)
{
    // A bridge counts only if it is the primary itself: bridge100 does, but not beside en0.
    // docker0 and lo do not count even as primary.
    const struct {
        std::string name;
        std::optional<std::string> primary;
        bool counts;
    } cases[] = {
        {"en0", std::nullopt, true},    {"enp3s0", std::nullopt, true},    {"eth0", std::nullopt, true},
        {"wlp2s0", std::nullopt, true}, {"bond0", std::nullopt, true},     {"br0", std::nullopt, false},
        {"br0", "br0", true},           {"bridge100", "bridge100", true},  {"bridge100", "en0", false},
        {"docker0", "docker0", false},  {"veth12ab", std::nullopt, false}, {"lo", "lo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLANInterface(c.name, c.primary), c.counts) << c.name;
}

TEST(LANAddresses, PrimaryInterfaceIsTheDefaultRoutesWithTheLowestMetric)
{
    // The first row is no default route, since its destination is not zero. Of the two usable
    // default routes eth0 has the lower metric. br0 has the lowest of all, but its flags, 0002,
    // lack the bit 0001 for a route that is up.
    const std::string ipv4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                             "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t00000258\t00000000\t0\t0\t0\n"
                             "eth0\t00000000\t0101A8C0\t0003\t0\t0\t00000064\t00000000\t0\t0\t0\n"
                             "br0\t00000000\t0101A8C0\t0002\t0\t0\t00000000\t00000000\t0\t0\t0\n";
    EXPECT_EQ(primaryInterface(AF_INET, ipv4), "eth0");
    // Family 0 reads the table as IPv4 does.
    EXPECT_EQ(primaryInterface(0, ipv4), "eth0");

    const std::string zero(32, '0');
    // A default route has a zero destination and prefix length 00. eth0's row has prefix 40, and
    // lo's flags lack the up bit, which leaves wlan0.
    const std::string ipv6 = "fd000000000000000000000000000000 40 " + zero + " 00 " + zero +
                             " 00000100 00000001 00000000 00000001     eth0\n" + zero + " 00 " + zero + " 00 " +
                             "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     wlan0\n" + zero +
                             " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200       lo\n";
    EXPECT_EQ(primaryInterface(AF_INET6, ipv6), "wlan0");
    EXPECT_EQ(primaryInterface(AF_INET, ""), std::nullopt);
    EXPECT_EQ(primaryInterface(AF_INET6, "garbage line\n"), std::nullopt);
}

TEST(LANAddresses, ThisHostsListIsNumericAndRoutable)
{
    for (const int family : {AF_INET, AF_INET6}) {
        // The list may be empty, on a machine without a network for example; then there is nothing
        // to check. inet_pton takes no zone, so an address with "%eth0" at its end would fail.
        for (const auto& address : hostLANAddresses(family)) {
            unsigned char bytes[16];
            EXPECT_EQ(::inet_pton(family, address.c_str(), bytes), 1) << address;
            EXPECT_NE(address, "127.0.0.1");
            EXPECT_NE(address, "::1");
        }
    }
}

} // namespace
} // namespace qb
