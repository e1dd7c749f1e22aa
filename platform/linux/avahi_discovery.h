#pragma once

// Multicast DNS through the Avahi daemon, which the client library reaches over the system
// D-Bus. Each publication is a client connection of its own, so that ending it withdraws exactly
// what it published. Avahi runs its clients on a thread of its own; replies are handed to the
// main thread.

#include "platform/discovery.h"

#include <chrono>
#include <memory>

namespace qb::linux_host {

class AvahiDiscovery final : public Discovery {
public:
    // `lookupTime` bounds a name lookup: the daemon's cache and one round of queries on the LAN.
    explicit AvahiDiscovery(std::chrono::milliseconds lookupTime = std::chrono::seconds(5));
    ~AvahiDiscovery() override;

    unsigned interfaceIndex(const std::string& name) const override;
    std::unique_ptr<Publication> publishHost(const HostRecord& record) override;
    std::unique_ptr<Publication> registerService(const ServiceRecord& service,
                                                 std::function<void(ServiceReply)> reply) override;
    std::optional<std::vector<std::string>> resolveIPv4(const std::string& name) const override;
    std::optional<ServiceAddress> resolveService(const std::string& name, const std::string& type,
                                                 const std::string& domain) const override;

    class Poll;

private:
    std::shared_ptr<Poll> poll_;
    std::chrono::milliseconds lookupTime_;
};

} // namespace qb::linux_host
