#pragma once

// The guest's network settings and the document that the guest service configures its uplink
// from. The settings file keeps the records under their field names; `payload` is what the VM
// start validates before the VM boots and then sends to the guest.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb {

enum class VMIPv4Mode { automatic, manual };
enum class VMIPv6Mode { disabled, automatic, manual };

inline constexpr std::array allVMIPv4Modes{VMIPv4Mode::automatic, VMIPv4Mode::manual};
inline constexpr std::array allVMIPv6Modes{VMIPv6Mode::disabled, VMIPv6Mode::automatic, VMIPv6Mode::manual};

// The raw text is how a mode is stored and compared, and also its identity in lists.
std::string_view rawValue(VMIPv4Mode mode);
std::string_view rawValue(VMIPv6Mode mode);
std::optional<VMIPv4Mode> vmIPv4Mode(std::string_view rawValue);
std::optional<VMIPv6Mode> vmIPv6Mode(std::string_view rawValue);

// The localized title, e.g. "Automatisch (DHCP)".
std::string title(VMIPv4Mode mode);
std::string title(VMIPv6Mode mode);

struct VMIPv6Settings {
    VMIPv6Mode mode = VMIPv6Mode::disabled;
    std::string address{}; // as typed
    std::int64_t prefix = 64;
    std::string gateway{}; // empty for none
    std::string dns{};     // name servers in one free text, separated by commas or white space

    // The IPv6 member of the guest document. A manual setting must hold a valid address, a prefix
    // of 1 to 128, an optional gateway and at most three name servers, all IPv6; otherwise this
    // throws AppFailure.
    json::Value payload() const;

    static VMIPv6Settings fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const VMIPv6Settings&) const = default;
};

struct VMNetworkSettings {
    std::optional<VMIPv6Settings> ipv6{};
    std::string address{}; // static IPv4 address as typed
    std::int64_t prefix = 24;
    std::string gateway{}; // empty for none
    std::string dns{};     // name servers in one free text, separated by commas or white space
    std::optional<VMIPv4Mode> ipv4Mode{};

    VMIPv6Settings ipv6Configuration() const { return ipv6.value_or(VMIPv6Settings{}); }
    void setIPv6Configuration(VMIPv6Settings settings) { ipv6 = std::move(settings); }

    // Settings stored before the mode existed read as manual when they hold an address.
    VMIPv4Mode ipv4ConfigurationMode() const;
    void setIPv4ConfigurationMode(VMIPv4Mode mode) { ipv4Mode = mode; }
    bool automatic() const { return ipv4ConfigurationMode() == VMIPv4Mode::automatic; }

    // The guest document, compact UTF-8 JSON: {"mode":"dhcp","ipv6":…} or the static form with
    // the trimmed address, prefix, gateway and name-server list. Static settings must hold valid
    // IPv4 texts and a prefix of 1 to 30; otherwise this throws AppFailure, before the IPv6 part
    // is looked at.
    std::string payload() const;
    json::Value payloadValue() const;

    // Fills an empty gateway of static settings with a.b.c.1 of the address a.b.c.d when that
    // lies inside the configured subnet and is not the address itself; otherwise changes nothing.
    void suggestIPv4Gateway();

    static VMNetworkSettings fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const VMNetworkSettings&) const = default;
};

namespace json {

template <>
struct Decode<VMIPv4Mode> {
    static VMIPv4Mode read(const Value& v, const std::string& where);
};

template <>
struct Decode<VMIPv6Mode> {
    static VMIPv6Mode read(const Value& v, const std::string& where);
};

} // namespace json
} // namespace qb
