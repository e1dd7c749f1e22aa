/*
 * Publishes the VM's address through Discovery as a host record, then registers an SMB service
 * that points at that record. update drops the old publication before it makes the new one, and
 * stores the address once the host record stands; a failure before that leaves the address empty,
 * so the next update with the same address tries again. The registration reply arrives later and
 * fills the service host. verify is separate and works from its arguments alone.
 */
#include "app/host/vm_hostname.h"

#include "platform/async/blocking.h"

#include <arpa/inet.h>

#include <utility>

namespace qb {
namespace {

constexpr std::uint32_t hostRecordTimeToLive = 120;
constexpr std::uint16_t smbPort = 445;

std::optional<std::array<std::uint8_t, 4>> ipv4Bytes(const std::string& address)
{
    std::array<std::uint8_t, 4> bytes{};
    if (::inet_pton(AF_INET, address.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

// "_smb._tcp." becomes "_smb._tcp": the inner dot stays. Empty text or dots alone give an empty
// string; without that check substr would throw.
std::string trimmedDots(const std::string& text)
{
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

} // namespace

VMHostname::VMHostname(std::shared_ptr<Discovery> discovery) : discovery_(std::move(discovery)) {}

VMHostname::~VMHostname()
{
    stop();
}

void VMHostname::update(std::optional<std::string> address, std::string interface)
{
    if (address_) {
        if (!address) {
            stop();
            return;
        }
        if (*address == *address_)
            return; // also on another interface
    } else if (!address) {
        return;
    }
    stop();

    const unsigned index = discovery_->interfaceIndex(interface);
    if (index == 0)
        return;
    const auto bytes = ipv4Bytes(*address);
    if (!bytes)
        return;
    auto record = discovery_->publishHost(
        {.hostName = hostName, .address = *bytes, .interfaceIndex = index, .timeToLive = hostRecordTimeToLive});
    if (!record)
        return;
    service_ = std::move(record);
    address_ = std::move(address);

    // The registration ends before this publisher does (stop releases it), and its reply never
    // comes after that.
    smbService_ = discovery_->registerService({.name = "Quillbarrow",
                                               .type = "_smb._tcp",
                                               .domain = "local.",
                                               .host = hostName,
                                               .port = smbPort,
                                               .interfaceIndex = index},
                                              [this](ServiceReply reply) { serviceRegistered(reply); });
}

void VMHostname::stop()
{
    // The service goes before the host record it names.
    smbService_.reset();
    serviceHost_.reset();
    service_.reset();
    address_.reset();
}

void VMHostname::serviceRegistered(const ServiceReply& reply)
{
    serviceHost_ = serviceHostOf(reply);
}

std::optional<std::string> VMHostname::serviceHostOf(const ServiceReply& reply)
{
    if (reply.error != 0 || !reply.name || !reply.type || !reply.domain)
        return std::nullopt;
    return trimmedDots(*reply.name) + "." + trimmedDots(*reply.type) + "." + trimmedDots(*reply.domain);
}

bool VMHostname::resolvesToExactly(const std::optional<std::vector<std::string>>& results, const std::string& address)
{
    // An empty list would pass the loop below, so it is refused here. Duplicates are fine: A, A
    // matches A, while A, B does not.
    if (!results || results->empty())
        return false;
    for (const auto& result : *results)
        if (result != address)
            return false;
    return true;
}

QCoro::Task<bool> VMHostname::verify(std::shared_ptr<const Discovery> discovery, std::string address)
{
    // The lookup blocks, so it runs off this thread. The closure owns its inputs and keeps the
    // Discovery alive until the lookup is done.
    co_return co_await async::runBlocking([discovery = std::move(discovery), address = std::move(address)] {
        return resolvesToExactly(discovery->resolveIPv4(lookupName), address);
    });
}

} // namespace qb
