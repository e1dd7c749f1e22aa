#pragma once

// Multicast DNS on the LAN: a host-name record, a service of that host, and name lookups.
// Everything but resolveIPv4 is used from the main thread, and replies arrive there.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// A published record or service. Destroying it withdraws what it published.
class Publication {
public:
    Publication() = default;
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;
    virtual ~Publication() = default;
};

// A unique IPv4 address record of a host name on one interface.
struct HostRecord {
    std::string hostName{}; // "name.local."
    std::array<std::uint8_t, 4> address{};
    unsigned interfaceIndex = 0;
    std::uint32_t timeToLive = 120; // seconds
};

// A service of a host, registered without automatic renaming: a name taken on the network is
// refused instead.
struct ServiceRecord {
    std::string name{};
    std::string type{};   // "_smb._tcp"
    std::string domain{}; // "local."
    std::string host{};   // "name.local."
    std::uint16_t port = 0;
    unsigned interfaceIndex = 0;
};

// The registration's answer: error 0 with the name, type and domain it was registered under, or
// another error code.
struct ServiceReply {
    std::int32_t error = 0;
    std::optional<std::string> name{};
    std::optional<std::string> type{};
    std::optional<std::string> domain{};
};

// Where a registered service is served.
struct ServiceAddress {
    std::string address{}; // numeric IPv4
    std::uint16_t port = 0;
};

class Discovery {
public:
    Discovery() = default;
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;
    virtual ~Discovery() = default;

    // The index of the network interface `name`; 0 when there is none.
    virtual unsigned interfaceIndex(const std::string& name) const = 0;

    // Publishes the record on a connection of its own; none when that fails.
    virtual std::unique_ptr<Publication> publishHost(const HostRecord& record) = 0;

    // Registers the service; none when the request fails at once. Otherwise `reply` is called on
    // the main thread, later and never after the registration is destroyed.
    virtual std::unique_ptr<Publication> registerService(const ServiceRecord& service,
                                                         std::function<void(ServiceReply)> reply) = 0;

    // The IPv4 addresses that `name` resolves to, as numeric texts; none when the lookup fails.
    // Blocks; callable from any thread.
    virtual std::optional<std::vector<std::string>> resolveIPv4(const std::string& name) const = 0;

    // The IPv4 address and port of the service `name` of `type` in `domain`; none when it cannot
    // be resolved. Blocks; callable from any thread.
    virtual std::optional<ServiceAddress> resolveService(const std::string& name, const std::string& type,
                                                         const std::string& domain) const = 0;
};

} // namespace qb
