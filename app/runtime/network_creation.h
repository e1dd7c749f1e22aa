#pragma once

// The form of a new Docker network and the body of the engine's network-create request made from
// it, with the address rules behind its checks. Nothing here keeps state or does I/O.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb {

// The drivers the app offers, in the order the create sheet shows them.
enum class NetworkDriver { bridge, macvlan, ipvlan };

inline constexpr std::array<NetworkDriver, 3> allNetworkDrivers{NetworkDriver::bridge, NetworkDriver::macvlan,
                                                                NetworkDriver::ipvlan};

std::string_view rawValue(NetworkDriver driver);
// Exactly one of "bridge", "macvlan", "ipvlan", case-sensitive.
std::optional<NetworkDriver> networkDriver(std::string_view rawValue);

// The engine's Boolean of a network that switches IPv6 on, in a create body and an inspect answer.
inline constexpr const char* ipv6SwitchKey = "EnableIPv6";

// The create sheet's form, the texts as the user typed them.
struct NetworkCreation {
    NetworkDriver driver = NetworkDriver::bridge;
    std::string subnet{};  // IPv4 CIDR
    std::string gateway{}; // IPv4 address
    std::string ipRange{}; // IPv4 CIDR inside the subnet
    std::string parent = "eth0";
    std::string ipvlanMode = "l2"; // "l2", "l3" or "l3s"
    bool internalOnly = false;
    bool ipv6Enabled = false;
    std::string ipv6Subnet{};
    std::string ipv6Gateway{};
    std::string ipv6Range{};

    // The body of POST "/networks/create" for a network called `name` (checked by the caller), or
    // AppFailure with the German text of the first rule the form breaks. Values are sent trimmed
    // as typed, never reformatted; without a subnet the engine chooses the addresses.
    json::Value payload(const std::string& name) const;

    bool operator==(const NetworkCreation&) const = default;
};

// ---- Address rules ----------------------------------------------------------------------------

// A dotted quad of four decimal numbers 0 to 255 written without leading zeros, first octet in
// the top byte.
std::optional<std::uint32_t> parseIPv4Address(std::string_view text);

struct IPv4Network {
    std::uint32_t network = 0;
    std::uint32_t last = 0;
    int prefix = 0; // 1 to 32
    bool operator==(const IPv4Network&) const = default;
};
// "address/prefix" with the address being the network itself (no host bits set).
std::optional<IPv4Network> parseIPv4CIDR(std::string_view text);

using IPv6Bytes = std::array<std::uint8_t, 16>;
// The standard textual forms, "::" and an embedded dotted IPv4 tail included.
std::optional<IPv6Bytes> parseIPv6Address(std::string_view text);

struct IPv6Network {
    IPv6Bytes network{};
    IPv6Bytes last{};
    bool operator==(const IPv6Network&) const = default;
};
// "address/prefix", prefix 1 to 128, with no host bits set.
std::optional<IPv6Network> parseIPv6CIDR(std::string_view text);

// Byte-wise a AND b, and network OR NOT mask, each over the shorter length.
std::vector<std::uint8_t> maskedBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
std::vector<std::uint8_t> lastAddressBytes(std::span<const std::uint8_t> network, std::span<const std::uint8_t> mask);
// a strictly before b in lexicographic byte order (a proper prefix first): numeric order for two
// IPv6 addresses.
bool bytesPrecede(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// A decimal number of ASCII digits only, without sign or leading zero, within [minimum, maximum].
std::optional<int> parseDecimal(std::string_view text, int minimum, int maximum);

} // namespace qb
