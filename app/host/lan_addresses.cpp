/*
 * Finds the interface with the default route in the kernel's routing table, lists the addresses of
 * the interfaces as numeric text, and passes both on to be filtered, sorted and freed of
 * duplicates. Parsing, selection and ordering work on their arguments alone, without asking the
 * system. A routing table that cannot be read counts as empty: there is then no primary interface,
 * bridges drop out and names alone decide the order of interfaces.
 */
#include "app/host/lan_addresses.h"

#include "shared/characters.h"
#include "shared/integers.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace qb {
namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Changes ASCII letters only, so the locale has no influence.
std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Looking at the start of the text also catches a link-local address with a scope, such as
// fe80::1%eth0.
bool isLinkLocalOrLoopback(const std::string& address)
{
    return startsWith(address, "169.254.") || startsWith(address, "127.") || startsWith(lowered(address), "fe80:") ||
           address == "::1";
}

std::string readFile(const char* path)
{
    // A file that cannot be opened gives an empty text, not an error.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::optional<std::string> primaryInterface(int family, std::string_view routes)
{
    constexpr std::uint64_t up = 0x0001;
    constexpr std::uint64_t reject = 0x0200;
    std::optional<std::string> best;
    std::uint64_t bestMetric = std::numeric_limits<std::uint64_t>::max();
    std::istringstream lines{std::string(routes)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        std::string name;
        std::optional<std::uint64_t> flags;
        std::optional<std::uint64_t> metric;
        bool isDefault = false;
        if (family == AF_INET6) {
            // destination, its prefix length, source, its prefix length, next hop, metric,
            // reference count, use, flags, interface
            if (field.size() < 10)
                continue;
            isDefault = field[0] == std::string(32, '0') && field[1] == "00";
            metric = unsignedInteger(field[5], 16);
            flags = unsignedInteger(field[8], 16);
            name = field[9];
        } else {
            // interface, destination, gateway, flags, reference count, use, metric, mask, ...
            if (field.size() < 8 || field[0] == "Iface")
                continue;
            isDefault = field[1] == "00000000" && field[7] == "00000000";
            flags = unsignedInteger(field[3], 16);
            metric = unsignedInteger(field[6], 16);
            name = field[0];
        }
        // Flags 0003 pass; 0002 is not up, and 0201 is up but rejects its traffic. A field that
        // does not parse rules the route out as well.
        if (!isDefault || !flags || !metric || (*flags & up) == 0 || (*flags & reject) != 0 || name == "lo")
            continue;
        // The comparison is strict, so among equal metrics the route listed first stays.
        if (!best || *metric < bestMetric) {
            best = name;
            bestMetric = *metric;
        }
    }
    return best;
}

bool isLANInterface(std::string_view name, const std::optional<std::string>& primary)
{
    for (const std::string_view prefix : {"en", "eth", "wl", "bond"}) {
        if (startsWith(name, prefix))
            return true;
    }
    // Being primary helps bridges alone: a tunnel tun0 with the default route still does not
    // count.
    return primary && name == *primary && startsWith(name, "br");
}

bool hostAddressPrecedes(const InterfaceAddress& first, const InterfaceAddress& second,
                         const std::optional<std::string>& primary)
{
    if (primary) {
        const bool firstOnPrimary = first.interface == *primary;
        if (firstOnPrimary != (second.interface == *primary))
            return firstOnPrimary;
    }
    if (first.interface != second.interface)
        return first.interface < second.interface;
    return first.address.value_or("") < second.address.value_or("");
}

std::vector<std::string> lanAddresses(std::vector<InterfaceAddress> entries, int family,
                                      const std::optional<std::string>& primary)
{
    std::erase_if(entries, [&](const InterfaceAddress& entry) {
        return entry.family != family || !entry.up || !entry.running || !isLANInterface(entry.interface, primary) ||
               !entry.address || isLinkLocalOrLoopback(*entry.address);
    });
    std::sort(entries.begin(), entries.end(), [&](const InterfaceAddress& first, const InterfaceAddress& second) {
        return hostAddressPrecedes(first, second, primary);
    });
    std::vector<std::string> addresses;
    // Runs after the sort, so an address found on two interfaces keeps its better place.
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        if (entry.address && seen.insert(*entry.address).second)
            addresses.push_back(*entry.address);
    }
    return addresses;
}

std::vector<std::string> hostLANAddresses(int family)
{
    const auto primary =
        primaryInterface(family, readFile(family == AF_INET6 ? "/proc/net/ipv6_route" : "/proc/net/route"));
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address is listed with a null pointer here.
        if (entry->ifa_addr == nullptr)
            continue;
        InterfaceAddress item{.interface = entry->ifa_name,
                              .family = entry->ifa_addr->sa_family,
                              .up = (entry->ifa_flags & IFF_UP) != 0,
                              .running = (entry->ifa_flags & IFF_RUNNING) != 0};
        // Entries of other families, such as link-layer ones, stay without an address; the family
        // filter drops them later.
        if (item.family == AF_INET || item.family == AF_INET6) {
            const socklen_t length = item.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            std::array<char, 1025> host{};
            // NI_NUMERICHOST avoids a name lookup, which could wait on the network. On failure the
            // address stays unset and the entry is filtered out.
            if (::getnameinfo(entry->ifa_addr, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) == 0)
                item.address = characters::repaired(host.data());
        }
        // The item holds copies of the name and address, so it remains valid once the system's
        // list is freed.
        entries.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return lanAddresses(std::move(entries), family, primary);
}

} // namespace qb
