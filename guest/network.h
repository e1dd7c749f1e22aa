#pragma once

// The guest's uplink configuration: the network document the host sends, read strictly, and the
// steps that bring eth0 into that state, built as values before anything runs.

#include "shared/json.h"

#include <functional>
#include <string>
#include <vector>

namespace qb::guest {

inline constexpr const char* uplink = "eth0";
// udhcpc runs this file, which hands each lease event back to the service binary.
inline constexpr const char* dhcpScript = "/run/quillbarrow/udhcpc.script";
inline constexpr const char* dhcpBoundMarker = "/run/quillbarrow/dhcp-bound";
inline constexpr const char* ipv6ResolversFile = "/run/quillbarrow/resolv.ipv6";

struct IPv6Plan {
    enum class Mode { Disabled, Automatic, Manual } mode = Mode::Disabled;
    std::string address;
    int prefix = 64;
    std::string gateway;
    std::vector<std::string> dns;
};

struct NetworkPlan {
    bool dhcp = true;
    std::string address;
    int prefix = 24;
    std::string gateway;
    std::vector<std::string> dns;
    IPv6Plan ipv6;
};

// Reads the document; throws AppFailure naming what is wrong. Addresses must be numeric.
NetworkPlan parseNetwork(const json::Value& document);

// One step: a command to run, or a file to write.
struct Step {
    std::vector<std::string> command;
    std::string path;
    std::string content;
    bool operator==(const Step&) const = default;
};

// Static IPv4: the address, the default route and the resolvers.
std::vector<Step> staticIPv4Steps(const NetworkPlan& plan);
// The IPv6 mode of the uplink (the kernel starts with IPv6 off).
std::vector<Step> ipv6Steps(const IPv6Plan& plan);
// A lease from udhcpc (`event` and its environment): what the service does with it.
std::vector<Step> dhcpLeaseSteps(const std::string& event, const std::function<std::string(const char*)>& variable);

std::string resolvConf(const std::vector<std::string>& servers);

// Runs the steps in order; throws AppFailure with the first failure.
void apply(const std::vector<Step>& steps);

// Brings the uplink into `plan`'s state. With DHCP it waits for the first lease (the host looks
// for the words of that failure and retries the start once).
void configureNetwork(const NetworkPlan& plan);

// The uplink's addresses as iproute2 lists them in JSON; an empty array when that fails.
json::Value interfaceAddresses();

// The entry point of `quillbarrow-guest dhcp-event EVENT`.
int handleDhcpEvent(const std::string& event);

} // namespace qb::guest
