#pragma once

// This host's own numeric LAN addresses, for the user interface: those of its wired, wireless and
// bonded interfaces (and of a bridge when that carries the default route), primary interface
// first, without loopback and link-local addresses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// `AF_INET` or `AF_INET6`. Never fails: when nothing qualifies or the interfaces cannot be read,
// the list is empty. Blocks only for short system queries; callable from any thread.
std::vector<std::string> hostLANAddresses(int family);

// One address of one interface as the system lists it.
struct InterfaceAddress {
    std::string interface{};
    int family = 0;
    bool up = false;
    bool running = false;
    std::optional<std::string> address{}; // the numeric text; none when it could not be formed
};

// The interface that carries the default route of the family (any family but AF_INET6 counts as
// IPv4), read from the kernel's routing tables in the format of /proc/net/route or
// /proc/net/ipv6_route; the one with the lowest metric wins.
std::optional<std::string> primaryInterface(int family, std::string_view routes);

// Whether addresses of the interface `name` count: "en*", "eth*", "wl*" and "bond*" always,
// "br*" (which takes in "bridge*") only as the primary interface.
bool isLANInterface(std::string_view name, const std::optional<std::string>& primary);

// Whether `first` comes before `second`: the primary interface first, then by interface name,
// then by address (plain byte order).
bool hostAddressPrecedes(const InterfaceAddress& first, const InterfaceAddress& second,
                         const std::optional<std::string>& primary);

// The addresses of `family` that count, in order and without duplicates.
std::vector<std::string> lanAddresses(std::vector<InterfaceAddress> entries, int family,
                                      const std::optional<std::string>& primary);

} // namespace qb
