/*
 * Checks how network documents and DHCP leases become a list of steps, each either a command to
 * run or a file to write. The steps are compared as plain data, so neither root rights nor a real
 * interface is needed. Parsing is tested first, for both what it accepts and what it refuses, then
 * the steps for static IPv4, for the IPv6 modes and for a lease.
 */
#include "guest/network.h"

#include <gtest/gtest.h>

#include <map>

namespace qb::guest {
namespace {

using Steps = std::vector<Step>;
using Words = std::vector<std::string>;

// A step fills either its words or its path and content; the other part stays empty, which
// equality also checks.
Step command(Words words)
{
    return {std::move(words), {}, {}};
}

Step file(std::string path, std::string content)
{
    return {{}, std::move(path), std::move(content)};
}

TEST(Network, ReadsBothFormsOfTheDocument)
{
    const auto dhcp = parseNetwork(json::parse(R"({"mode":"dhcp","ipv6":{"mode":"disabled"}})"));
    EXPECT_TRUE(dhcp.dhcp);
    EXPECT_EQ(dhcp.ipv6.mode, IPv6Plan::Mode::Disabled);

    // The keys come in another order than a reader might expect, with ipv6 first and mode last, so
    // parsing must not depend on order.
    const auto fixed = parseNetwork(json::parse(
        R"({"ipv6":{"mode":"manual","address":"fd00::2","prefix":64,"gateway":"fd00::1","dns":["fd00::53"]},
            "dns":["1.1.1.1","9.9.9.9"],"gateway":"192.168.64.1","prefix":24,"address":"192.168.64.2","mode":"static"})"));
    EXPECT_FALSE(fixed.dhcp);
    EXPECT_EQ(fixed.address, "192.168.64.2");
    EXPECT_EQ(fixed.dns, (Words{"1.1.1.1", "9.9.9.9"}));
    EXPECT_EQ(fixed.ipv6.mode, IPv6Plan::Mode::Manual);
    EXPECT_EQ(fixed.ipv6.gateway, "fd00::1");
}

TEST(Network, RefusesWhatCouldNotBeAnAddress)
{
    // Among the refused: a missing ipv6 part, unknown modes, a prefix of 31, a resolver that is no
    // address, and an address with a zone (%eth0). "-e" matters because the ip command could read
    // a leading dash as an option.
    for (
        const char* document : {
            R"({"mode":"dhcp"})",
            R"({"mode":"bridge","ipv6":{"mode":"disabled"}})",
            R"({"mode":"static","address":"-e","prefix":24,"gateway":"","dns":[],"ipv6":{"mode":"disabled"}})",
            R"({"mode":"static","address":"10.0.0.2","prefix":31,"gateway":"","dns":[],"ipv6":{"mode":"disabled"}})",
            R"({"mode":"static","address":"10.0.0.2","prefix":24,"gateway":"","dns":["x"],"ipv6":{"mode":"disabled"}})",
            R"({"mode":"dhcp","ipv6":{"mode":"manual","address":"fe80::1%eth0","prefix":64,"gateway":"","dns":[]}})",
            R"({"mode":"dhcp","ipv6":{"mode":"slaac"}})",
        })
        EXPECT_ANY_THROW(parseNetwork(json::parse(document))) << document;
}

TEST(Network, StaticIPv4BecomesAddressRouteAndResolvers)
{
    // The prefix is left at its default, which shows up as /24 below. The IPv6 resolver is
    // expected in the same resolv.conf, after the IPv4 one.
    NetworkPlan plan;
    plan.dhcp = false;
    plan.address = "192.168.64.2";
    plan.gateway = "192.168.64.1";
    plan.dns = {"1.1.1.1"};
    plan.ipv6.dns = {"fd00::53"};
    // Old addresses are flushed before the new one is added, and the link is up before the route,
    // since a route through a device that is down is refused.
    EXPECT_EQ(staticIPv4Steps(plan),
              (Steps{command({"ip", "-4", "addr", "flush", "dev", "eth0"}),
                     command({"ip", "-4", "addr", "add", "192.168.64.2/24", "dev", "eth0"}),
                     command({"ip", "link", "set", "eth0", "up"}),
                     command({"ip", "-4", "route", "replace", "default", "via", "192.168.64.1", "dev", "eth0"}),
                     file("/etc/resolv.conf", "nameserver 1.1.1.1\nnameserver fd00::53\n")}));
    plan.gateway.clear();
    EXPECT_EQ(staticIPv4Steps(plan).size(), 4u); // no route without a gateway
}

TEST(Network, EachIPv6ModeSetsTheUplink)
{
    // For example, eth0, accept_ra and 2 become the file /proc/sys/net/ipv6/conf/eth0/accept_ra
    // with the content "2\n".
    const auto sysctl = [](const std::string& interface, const std::string& name, const std::string& value) {
        return file("/proc/sys/net/ipv6/conf/" + interface + "/" + name, value + "\n");
    };
    IPv6Plan plan;
    // A plan left at its defaults disables IPv6. The resolvers file is written empty, so that none
    // remain from an earlier mode.
    EXPECT_EQ(ipv6Steps(plan), (Steps{sysctl("all", "disable_ipv6", "1"), sysctl("default", "disable_ipv6", "1"),
                                      sysctl("eth0", "disable_ipv6", "1"), file(ipv6ResolversFile, "")}));
    plan.mode = IPv6Plan::Mode::Automatic;
    // With accept_ra at 2 the kernel takes router advertisements even while it forwards packets;
    // at 1 it would ignore them then.
    EXPECT_EQ(ipv6Steps(plan), (Steps{sysctl("all", "disable_ipv6", "0"), sysctl("default", "disable_ipv6", "0"),
                                      sysctl("eth0", "disable_ipv6", "0"), sysctl("eth0", "accept_ra", "2"),
                                      sysctl("eth0", "autoconf", "1"), file(ipv6ResolversFile, "")}));
    plan = {IPv6Plan::Mode::Manual, "fd00::2", 64, "fd00::1", {"fd00::53"}};
    const auto manual = ipv6Steps(plan);
    ASSERT_EQ(manual.size(), 9u);
    // nodad skips duplicate address detection, so the address can be used at once.
    EXPECT_EQ(manual[6], command({"ip", "-6", "addr", "add", "fd00::2/64", "dev", "eth0", "nodad"}));
    EXPECT_EQ(manual[7], command({"ip", "-6", "route", "replace", "default", "via", "fd00::1", "dev", "eth0"}));
    // Bare addresses, one per line, without the "nameserver" word of resolv.conf.
    EXPECT_EQ(manual[8], file(ipv6ResolversFile, "fd00::53\n"));
}

TEST(Network, DhcpLeaseBecomesAddressRouteAndResolvers)
{
    const std::map<std::string, std::string> lease{
        {"ip", "10.0.2.15"}, {"subnet", "255.255.255.0"}, {"router", "10.0.2.2 10.0.2.3"}, {"dns", "10.0.2.3 bogus"}};
    const auto variable = [&](const char* name) {
        const auto found = lease.find(name);
        return found == lease.end() ? std::string() : found->second;
    };
    const auto steps = dhcpLeaseSteps("bound", variable);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1], command({"ip", "-4", "addr", "add", "10.0.2.15/24", "dev", "eth0"}));
    EXPECT_EQ(steps[2], command({"ip", "-4", "route", "replace", "default", "via", "10.0.2.2", "dev", "eth0"}));
    // The expected text has 20 characters; taking up to 21 also proves that nothing follows it, so
    // "bogus" was dropped.
    EXPECT_EQ(steps[3].content.substr(0, 21), "nameserver 10.0.2.3\n");
    // The marker is the last step, after address, route and resolvers.
    EXPECT_EQ(steps[4].path, dhcpBoundMarker);
    EXPECT_EQ(dhcpLeaseSteps("deconfig", variable), (Steps{command({"ip", "-4", "addr", "flush", "dev", "eth0"})}));
    EXPECT_TRUE(dhcpLeaseSteps("leasefail", variable).empty());
    // Each variable reads "-x" here: a lease without a valid address yields no steps at all, not a
    // partial setup.
    EXPECT_TRUE(dhcpLeaseSteps("bound", [](const char*) { return std::string("-x"); }).empty());
}

} // namespace
} // namespace qb::guest
