/*
 * Turns the text fields of a network form into the JSON body of a create request and refuses input
 * that breaks an address rule. `payload` trims the fields and works through the driver options,
 * the IPv4 block and the IPv6 block in that order; the first broken rule throws, so no partial
 * body is returned. The parsers answer bad text with an empty optional and leave the choice of
 * message to `payload`. IPv4 addresses are compared as 32-bit numbers, IPv6 addresses as 16 bytes
 * from the highest down.
 */
#include "app/runtime/network_creation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <regex>

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty text gives one empty piece. The
// parsers rely on this, since a doubled or trailing separator then shows as a wrong count or an
// empty number. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    for (;;) {
        const auto end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos)
            return parts;
        begin = end + 1;
    }
}

constexpr const char* interfaceAndSubnetNeeded =
    "Für macvlan/ipvlan eine Linux-Schnittstelle und ein IPv4-Subnetz angeben.";
constexpr const char* badIpvlanMode = "Ungültiger IPvlan-Modus.";
// Two checks keep the range named here: `parseIPv4CIDR` refuses prefix 0 and `payload` refuses
// those above 30. Change the text and the checks together.
constexpr const char* badSubnet =
    "Subnetz als IPv4-Netzadresse mit Präfix 1–30 eingeben, zum Beispiel 192.168.111.0/24.";
constexpr const char* badGateway = "Das Gateway muss eine Host-Adresse innerhalb des Subnetzes sein.";
constexpr const char* badRange = "Den IP-Bereich als ausgerichtetes CIDR-Netz innerhalb des Subnetzes eingeben; /32 "
                                 "erlaubt eine einzelne Adresse.";
constexpr const char* subnetNeeded = "Für Gateway oder IP-Bereich zuerst ein Subnetz angeben.";
constexpr const char* badIPv6Subnet = "Ein ausgerichtetes IPv6-Subnetz als CIDR eingeben.";
constexpr const char* badIPv6Gateway = "IPv6-Gateway muss innerhalb des Subnetzes liegen.";
constexpr const char* badIPv6Range = "IPv6-IP-Bereich muss innerhalb des Subnetzes liegen.";
constexpr const char* ipv6SubnetNeeded =
    "Für IPv6-Gateway oder IP-Bereich sowie Macvlan/IPvlan ein IPv6-Subnetz angeben.";

// One letter or digit and up to 14 more characters, 15 in all, the longest name Linux allows for
// an interface. An empty name does not match.
bool isInterfaceName(const std::string& name)
{
    static const std::regex pattern("^[a-zA-Z0-9][a-zA-Z0-9_.-]{0,14}$");
    return std::regex_match(name, pattern);
}

// For a prefix from 0 to 128. With prefix 20, bytes 0 and 1 have 20 and 12 bits remaining and
// become 0xFF, byte 2 has 4 remaining and becomes 0xF0 (0xFF shifted left by 4, cut to eight
// bits), and the rest stay 0.
IPv6Bytes prefixMask(int prefix)
{
    IPv6Bytes mask{};
    for (int i = 0; i < 16; ++i) {
        const int remaining = prefix - 8 * i;
        if (remaining >= 8)
            mask[static_cast<std::size_t>(i)] = 0xFF;
        else if (remaining > 0)
            mask[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(0xFFU << static_cast<unsigned>(8 - remaining));
    }
    return mask;
}

// Brings the vectors of the byte helpers back to the fixed size; a shorter input would leave zeros
// at the end, a longer one would be cut.
IPv6Bytes toArray(const std::vector<std::uint8_t>& bytes)
{
    IPv6Bytes array{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), array.size()), array.begin());
    return array;
}

} // namespace

std::string_view rawValue(NetworkDriver driver)
{
    switch (driver) {
    case NetworkDriver::bridge:
        return "bridge";
    case NetworkDriver::macvlan:
        return "macvlan";
    case NetworkDriver::ipvlan:
        return "ipvlan";
    }
    // Reached only by a value outside the enumerators.
    return "bridge";
}

// Inverts `rawValue` by trying each entry of `allNetworkDrivers`, so a new driver is recognised
// only once it is in that array too.
std::optional<NetworkDriver> networkDriver(std::string_view raw)
{
    for (const auto driver : allNetworkDrivers)
        if (rawValue(driver) == raw)
            return driver;
    return std::nullopt;
}

std::optional<int> parseDecimal(std::string_view text, int minimum, int maximum)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so the loop below cannot
    // overflow. A lone "0" passes, while "00" and "01" fail.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parseIPv4Address(std::string_view text)
{
    const auto parts = split(text, '.');
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t address = 0;
    for (const auto part : parts) {
        const auto octet = parseDecimal(part, 0, 255);
        if (!octet)
            return std::nullopt;
        address = (address << 8U) | static_cast<std::uint32_t>(*octet);
    }
    return address;
}

std::optional<IPv4Network> parseIPv4CIDR(std::string_view text)
{
    const auto parts = split(text, '/');
    if (parts.size() != 2)
        return std::nullopt;
    const auto address = parseIPv4Address(parts[0]);
    const auto prefix = parseDecimal(parts[1], 1, 32);
    if (!address || !prefix)
        return std::nullopt;
    // The host bits, computed in 64 bits: a shift by the full width of the type is undefined.
    const auto hostMask = static_cast<std::uint32_t>((std::uint64_t{1} << static_cast<unsigned>(32 - *prefix)) - 1U);
    if ((*address & hostMask) != 0)
        return std::nullopt;
    return IPv4Network{.network = *address, .last = *address | hostMask, .prefix = *prefix};
}

std::optional<IPv6Bytes> parseIPv6Address(std::string_view text)
{
    const std::string terminated(text);
    // `inet_pton` stops at the first NUL, so "::1" followed by a NUL and other characters would
    // otherwise be accepted as "::1".
    if (terminated.find('\0') != std::string::npos)
        return std::nullopt;
    IPv6Bytes bytes{};
    // 1 is the only success result. The bytes arrive in network order, highest first, which
    // `bytesPrecede` needs for a numeric comparison.
    if (::inet_pton(AF_INET6, terminated.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

std::optional<IPv6Network> parseIPv6CIDR(std::string_view text)
{
    const auto parts = split(text, '/');
    if (parts.size() != 2)
        return std::nullopt;
    const auto address = parseIPv6Address(parts[0]);
    const auto prefix = parseDecimal(parts[1], 1, 128);
    if (!address || !prefix)
        return std::nullopt;
    const auto mask = prefixMask(*prefix);
    const auto network = toArray(maskedBytes(*address, mask));
    // Masking must change nothing: fd00::/64 passes and gets fd00::ffff:ffff:ffff:ffff as `last`,
    // whereas fd00::1/64 loses its final 1 and is refused.
    if (network != *address)
        return std::nullopt;
    return IPv6Network{.network = network, .last = toArray(lastAddressBytes(network, mask))};
}

std::vector<std::uint8_t> maskedBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    std::vector<std::uint8_t> result(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = a[i] & b[i];
    return result;
}

std::vector<std::uint8_t> lastAddressBytes(std::span<const std::uint8_t> network, std::span<const std::uint8_t> mask)
{
    std::vector<std::uint8_t> result(std::min(network.size(), mask.size()));
    // `~` works on a promoted int; the cast cuts it back to one byte, so mask byte 0xF0
    // contributes 0x0F.
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = network[i] | static_cast<std::uint8_t>(~mask[i]);
    return result;
}

bool bytesPrecede(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

json::Value NetworkCreation::payload(const std::string& name) const
{
    const auto subnetText = std::string(characters::trimmed(subnet));
    // In the ipvlan modes l3 and l3s the engine routes without a gateway.
    const bool gatewayApplies = driver != NetworkDriver::ipvlan || ipvlanMode == "l2";
    // For ipvlan outside l2 a typed gateway is dropped without a check or a message. An unknown
    // mode also lands here but is refused further down.
    const auto gatewayText = gatewayApplies ? std::string(characters::trimmed(gateway)) : std::string();
    const auto rangeText = std::string(characters::trimmed(ipRange));

    json::Value body = json::Value::object();
    body["Name"] = name;
    body["Driver"] = std::string(rawValue(driver));
    body["EnableIPv4"] = true;

    if (driver == NetworkDriver::macvlan || driver == NetworkDriver::ipvlan) {
        const auto parentText = std::string(characters::trimmed(parent));
        // Both drivers need a subnet, so the later "subnet first" refusal for a gateway or range
        // can only concern a bridge network.
        if (!isInterfaceName(parentText) || subnetText.empty())
            throw AppFailure(localized(interfaceAndSubnetNeeded));
        json::Value options{{"parent", parentText}};
        if (driver == NetworkDriver::macvlan) {
            options["macvlan_mode"] = "bridge";
        } else {
            if (ipvlanMode != "l2" && ipvlanMode != "l3" && ipvlanMode != "l3s")
                throw AppFailure(localized(badIpvlanMode));
            options["ipvlan_mode"] = ipvlanMode;
        }
        body["Options"] = std::move(options);
    } else {
        body["Internal"] = internalOnly;
    }

    json::Value configurations = json::Value::array();
    if (!subnetText.empty()) {
        const auto network = parseIPv4CIDR(subnetText);
        // The gateway must lie strictly between network and last address. A /30 still has two such
        // addresses, a /31 none.
        if (!network || network->prefix > 30)
            throw AppFailure(localized(badSubnet));
        json::Value configuration{{"Subnet", subnetText}};
        if (!gatewayText.empty()) {
            const auto address = parseIPv4Address(gatewayText);
            if (!address || *address <= network->network || *address >= network->last)
                throw AppFailure(localized(badGateway));
            configuration["Gateway"] = gatewayText;
        }
        if (!rangeText.empty()) {
            const auto range = parseIPv4CIDR(rangeText);
            if (!range || range->network < network->network || range->last > network->last)
                throw AppFailure(localized(badRange));
            configuration["IPRange"] = rangeText;
        }
        configurations.push_back(std::move(configuration));
    } else if (!gatewayText.empty() || !rangeText.empty()) {
        throw AppFailure(localized(subnetNeeded));
    }

    // Sent even when false. The IPv6 texts are then neither checked nor sent.
    body[ipv6SwitchKey] = ipv6Enabled;

    if (ipv6Enabled) {
        const auto subnet6 = std::string(characters::trimmed(ipv6Subnet));
        const auto gateway6 = std::string(characters::trimmed(ipv6Gateway));
        const auto range6 = std::string(characters::trimmed(ipv6Range));
        if (!subnet6.empty()) {
            const auto network = parseIPv6CIDR(subnet6);
            if (!network)
                throw AppFailure(localized(badIPv6Subnet));
            json::Value configuration{{"Subnet", subnet6}};
            if (!gateway6.empty()) {
                const auto address = parseIPv6Address(gateway6);
                // Unlike the IPv4 check this one includes both ends, so the network address itself
                // is accepted as gateway.
                if (!address || !bytesPrecede(network->network, *address) || bytesPrecede(network->last, *address))
                    throw AppFailure(localized(badIPv6Gateway));
                configuration["Gateway"] = gateway6;
            }
            if (!range6.empty()) {
                const auto range = parseIPv6CIDR(range6);
                const auto within = [&](const IPv6Bytes& address) {
                    return !bytesPrecede(address, network->network) && !bytesPrecede(network->last, address);
                };
                if (!range || !within(range->network) || !within(range->last))
                    throw AppFailure(localized(badIPv6Range));
                configuration["IPRange"] = range6;
            }
            // IPv4 and IPv6 share one list; a bridge with only an IPv6 subnet sends a single
            // entry.
            configurations.push_back(std::move(configuration));
        } else if (driver != NetworkDriver::bridge || !gateway6.empty() || !range6.empty()) {
            throw AppFailure(localized(ipv6SubnetNeeded));
        }
    }

    // Without any subnet the key is left out entirely rather than sent with an empty list.
    if (!configurations.empty())
        body["IPAM"] = json::Value{{"Driver", "default"}, {"Config", std::move(configurations)}};
    return body;
}

} // namespace qb
