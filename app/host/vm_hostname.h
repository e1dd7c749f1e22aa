#pragma once

// With bridged networking the VM has its own address on the LAN. VMHostname publishes it under
// the multicast-DNS name "quillbarrow.local." together with an SMB service on port 445 of that
// host, so that the VM's shares can be reached by name. One publisher lives as long as the
// runtime; it is used on the main thread only.

#include "platform/discovery.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb {

class VMHostname {
public:
    static constexpr const char* hostName = "quillbarrow.local.";  // the published record
    static constexpr const char* lookupName = "quillbarrow.local"; // what verify resolves

    explicit VMHostname(std::shared_ptr<Discovery> discovery);
    VMHostname(const VMHostname&) = delete;
    VMHostname& operator=(const VMHostname&) = delete;
    ~VMHostname();

    // Publishes `address` (dotted IPv4) on the host interface `interface`, replacing what was
    // published for another address; none withdraws everything. The same address again changes
    // nothing, whatever the interface. Failures end quietly with less published.
    void update(std::optional<std::string> address, std::string interface);

    // Withdraws the service and the host record, and forgets the address and the service host.
    void stop();

    // The published address; none while nothing is published.
    const std::optional<std::string>& address() const { return address_; }

    // Name, type and domain of the registered SMB service joined by dots ("Quillbarrow._smb._tcp.local");
    // none until the registration is confirmed, and after a stop.
    const std::optional<std::string>& serviceHost() const { return serviceHost_; }

    // Whether the published name resolves to `address` alone: every IPv4 result equals it, and
    // there is at least one. Reads no state of a publisher; the lookup runs off the main thread.
    static QCoro::Task<bool> verify(std::shared_ptr<const Discovery> discovery, std::string address);

    // The decisions of verify and of the registration reply, on their inputs.
    static bool resolvesToExactly(const std::optional<std::vector<std::string>>& results, const std::string& address);
    static std::optional<std::string> serviceHostOf(const ServiceReply& reply);

private:
    void serviceRegistered(const ServiceReply& reply);

    std::shared_ptr<Discovery> discovery_;
    std::unique_ptr<Publication> service_; // the host record
    std::optional<std::string> address_;
    std::unique_ptr<Publication> smbService_;
    std::optional<std::string> serviceHost_;
};

} // namespace qb
