/*
 * Turns the typed network texts into the document for the guest and converts the settings to and
 * from their stored form. The two directions differ on purpose: toJson and fromJson keep the texts
 * as typed, while the payload methods trim, split and check them and throw AppFailure. The
 * effective IPv4 mode is settled first, so automatic settings skip the IPv4 checks, but the IPv6
 * part runs through its own payload either way. Both address families share the name-server
 * splitting and the lookup of modes by their raw text.
 */
#include "shared/network_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

constexpr std::string_view ipv4Failure =
    "Gültige IPv4-Adresse, Präfix 1–30 und optional Gateway/DNS als IPv4 eingeben.";
constexpr std::string_view ipv6Failure =
    "Gültige IPv6-Adresse, Präfix 1–128 und optional Gateway/DNS als IPv6 eingeben.";

// The four octets of a dotted IPv4 text, each a decimal number of 0 to 255 in its plain form.
std::optional<std::array<std::uint8_t, 4>> ipv4Octets(std::string_view text)
{
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == octets.size();
        // Each part but the last must be followed by a dot, and the last must not be: "1.2.3"
        // fails at its third part, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos))
            return std::nullopt; // three dots exactly
        const std::string_view part = text.substr(0, dot);
        // A leading zero is refused because some readers take it as octal: "0" passes, "010" does
        // not. The limit of three digits keeps the value below 1000, so the sum cannot overflow.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
            return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
        if (!last)
            text.remove_prefix(dot + 1);
    }
    return octets;
}

bool isIPv4Text(std::string_view text)
{
    return ipv4Octets(text).has_value();
}

bool isIPv6Text(std::string_view text)
{
    // inet_pton reads up to the first zero byte; a text with one inside is no address.
    if (text.find('\0') != std::string_view::npos)
        return false;
    in6_addr address{};
    // inet_pton needs a terminated string, which a view does not promise, hence the copy. It
    // returns 1 for a valid address and 0 for a malformed text.
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// The name servers of a free text: split at commas and white space, empty parts dropped.
std::vector<std::string> nameServers(std::string_view dns)
{
    std::vector<std::string> servers;
    std::string current;
    for (std::size_t offset = 0; offset < dns.size();) {
        const characters::Character c = characters::at(dns, offset);
        const bool separator = c.code == ',' || characters::isWhiteSpace(c);
        if (separator && !current.empty())
            servers.push_back(std::exchange(current, {}));
        else if (!separator)
            current.append(dns.substr(offset, c.size));
        offset += c.size;
    }
    // The last entry has no separator behind it, so the loop leaves it here.
    if (!current.empty())
        servers.push_back(std::move(current));
    return servers;
}

// Finds a mode by comparing raw texts exactly, case included. A mode that is missing from `all`
// can be written by rawValue but not read back, so a new enumerator must be added to its array
// too.
template <class Mode, std::size_t N>
std::optional<Mode> modeNamed(const std::array<Mode, N>& all, std::string_view raw)
{
    for (Mode mode : all) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

template <class Mode, std::size_t N>
Mode decodeMode(const std::array<Mode, N>& all, const json::Value& v, const std::string& where)
{
    const auto mode = modeNamed(all, json::as<std::string>(v, where));
    if (!mode)
        json::typeError(where, "a known mode");
    // Dereferencing relies on json::typeError not returning.
    return *mode;
}

} // namespace

// These texts stand in the settings file, so changing one makes stored settings undecodable. The
// guest document does not use them for IPv4; payloadValue writes "dhcp" and "static" there.
std::string_view rawValue(VMIPv4Mode mode)
{
    return mode == VMIPv4Mode::automatic ? "automatic" : "manual";
}

std::string_view rawValue(VMIPv6Mode mode)
{
    switch (mode) {
    case VMIPv6Mode::disabled:
        return "disabled";
    case VMIPv6Mode::automatic:
        return "automatic";
    case VMIPv6Mode::manual:
        return "manual";
    }
    // Reached only by a value outside the enumerators.
    return "disabled";
}

std::optional<VMIPv4Mode> vmIPv4Mode(std::string_view raw)
{
    return modeNamed(allVMIPv4Modes, raw);
}

std::optional<VMIPv6Mode> vmIPv6Mode(std::string_view raw)
{
    return modeNamed(allVMIPv6Modes, raw);
}

std::string title(VMIPv4Mode mode)
{
    return localized(mode == VMIPv4Mode::automatic ? "Automatisch (DHCP)" : "Manuell");
}

std::string title(VMIPv6Mode mode)
{
    switch (mode) {
    case VMIPv6Mode::disabled:
        return localized("Deaktiviert");
    case VMIPv6Mode::automatic:
        return localized("Automatisch (SLAAC)");
    case VMIPv6Mode::manual:
        return localized("Manuell");
    }
    return localized("Deaktiviert");
}

json::Value VMIPv6Settings::payload() const
{
    // Without manual mode the document holds the mode alone, so texts left over in the other
    // fields are neither checked nor sent.
    if (mode != VMIPv6Mode::manual)
        return {{"mode", rawValue(mode)}};
    const std::string_view trimmedAddress = characters::trimmed(address);
    const std::string_view trimmedGateway = characters::trimmed(gateway);
    const std::vector<std::string> servers = nameServers(dns);
    // An empty name-server list passes, as all_of is true for no elements.
    const bool valid = isIPv6Text(trimmedAddress) && prefix >= 1 && prefix <= 128 &&
                       (trimmedGateway.empty() || isIPv6Text(trimmedGateway)) && servers.size() <= 3 &&
                       std::ranges::all_of(servers, [](const std::string& s) { return isIPv6Text(s); });
    if (!valid)
        throw AppFailure(localized(ipv6Failure));
    return {{"mode", rawValue(mode)},
            {"address", trimmedAddress},
            {"prefix", prefix},
            {"gateway", trimmedGateway},
            {"dns", servers}};
}

VMIPv6Settings VMIPv6Settings::fromJson(const json::Reader& in)
{
    return {.mode = in.required<VMIPv6Mode>("mode"),
            .address = in.required<std::string>("address"),
            .prefix = in.required<std::int64_t>("prefix"),
            .gateway = in.required<std::string>("gateway"),
            .dns = in.required<std::string>("dns")};
}

json::Value VMIPv6Settings::toJson() const
{
    return {{"mode", rawValue(mode)}, {"address", address}, {"prefix", prefix}, {"gateway", gateway}, {"dns", dns}};
}

// A stored mode wins even over an address. Without one, an address that is empty or only white
// space means automatic, which is also the result for default settings.
VMIPv4Mode VMNetworkSettings::ipv4ConfigurationMode() const
{
    if (ipv4Mode)
        return *ipv4Mode;
    return characters::trimmed(address).empty() ? VMIPv4Mode::automatic : VMIPv4Mode::manual;
}

json::Value VMNetworkSettings::payloadValue() const
{
    // The "ipv6" member is present in both forms: ipv6Configuration falls back to default
    // settings, whose mode is disabled.
    if (automatic())
        return {{"mode", "dhcp"}, {"ipv6", ipv6Configuration().payload()}};
    const std::string_view trimmedAddress = characters::trimmed(address);
    const std::string_view trimmedGateway = characters::trimmed(gateway);
    const std::vector<std::string> servers = nameServers(dns);
    const bool valid = isIPv4Text(trimmedAddress) && prefix >= 1 && prefix <= 30 &&
                       (trimmedGateway.empty() || isIPv4Text(trimmedGateway)) &&
                       std::ranges::all_of(servers, [](const std::string& s) { return isIPv4Text(s); });
    if (!valid)
        throw AppFailure(localized(ipv4Failure));
    return {{"mode", "static"}, {"address", trimmedAddress},
            {"prefix", prefix}, {"gateway", trimmedGateway},
            {"dns", servers},   {"ipv6", ipv6Configuration().payload()}};
}

std::string VMNetworkSettings::payload() const
{
    return json::write(payloadValue());
}

void VMNetworkSettings::suggestIPv4Gateway()
{
    // The prefix check also guards the shift below: 1 to 30 gives shifts of 31 to 2, whereas a
    // shift by 32 would be undefined.
    if (automatic() || !characters::trimmed(gateway).empty() || prefix < 1 || prefix > 30)
        return;
    const auto octets = ipv4Octets(characters::trimmed(address));
    if (!octets)
        return;
    // The first octet goes into the highest byte, so that masks and comparisons work on the
    // address as one number.
    const std::uint32_t a = (std::uint32_t{(*octets)[0]} << 24) | (std::uint32_t{(*octets)[1]} << 16) |
                            (std::uint32_t{(*octets)[2]} << 8) | std::uint32_t{(*octets)[3]};
    const std::uint32_t candidate = (a & 0xFFFFFF00u) + 1;
    const std::uint32_t mask = 0xFFFFFFFFu << (32 - static_cast<unsigned>(prefix));
    const std::uint32_t network = a & mask;
    const std::uint32_t broadcast = a | ~mask;
    if (candidate == a || (candidate & mask) != network || network > (a & 0xFFFFFF00u) || candidate >= broadcast)
        return;
    gateway =
        std::to_string((*octets)[0]) + "." + std::to_string((*octets)[1]) + "." + std::to_string((*octets)[2]) + ".1";
}

VMNetworkSettings VMNetworkSettings::fromJson(const json::Reader& in)
{
    return {.ipv6 = in.optional<VMIPv6Settings>("ipv6"),
            .address = in.required<std::string>("address"),
            .prefix = in.required<std::int64_t>("prefix"),
            .gateway = in.required<std::string>("gateway"),
            .dns = in.required<std::string>("dns"),
            .ipv4Mode = in.optional<VMIPv4Mode>("ipv4Mode")};
}

// Optional members are written only when set. An absent "ipv4Mode" therefore stays absent after
// loading and saving, and the mode is still derived from the address.
json::Value VMNetworkSettings::toJson() const
{
    json::Value out = {{"address", address}, {"prefix", prefix}, {"gateway", gateway}, {"dns", dns}};
    if (ipv6)
        out["ipv6"] = ipv6->toJson();
    if (ipv4Mode)
        out["ipv4Mode"] = rawValue(*ipv4Mode);
    return out;
}

namespace json {

// Lets a json::Reader read the mode like any other type; an unknown text is reported for the place
// named by `where`.
VMIPv4Mode Decode<VMIPv4Mode>::read(const Value& v, const std::string& where)
{
    return decodeMode(allVMIPv4Modes, v, where);
}

VMIPv6Mode Decode<VMIPv6Mode>::read(const Value& v, const std::string& where)
{
    return decodeMode(allVMIPv6Modes, v, where);
}

} // namespace json
} // namespace qb
