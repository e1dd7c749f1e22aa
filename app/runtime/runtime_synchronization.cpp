// One refresh of what the app shows of a running VM. Only the requests and the decoding of the
// engine's lists leave the main thread: a list of a thousand containers is a few megabytes of JSON.

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "app/host/lan_addresses.h"
#include "app/host/tcp_port_forwarder.h"
#include "app/host/vm_hostname.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

struct HostAddresses {
    std::vector<std::string> ipv6;
    std::optional<std::string> ipv4;
};

HostAddresses readHostAddresses()
{
    auto ipv4 = hostLANAddresses(AF_INET);
    return {.ipv6 = hostLANAddresses(AF_INET6),
            .ipv4 = ipv4.empty() ? std::nullopt : std::optional(std::move(ipv4.front()))};
}

// A failed "/health" is no failure of the synchronisation: it is simply absent.
QCoro::Task<std::optional<std::string>> orNothing(QCoro::Task<std::string> request)
{
    try {
        co_return co_await std::move(request);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The merged list, merged again when the shown list changed while it was decoded (a quick
// re-read after a container action may have published meanwhile).
template <class Record>
std::vector<Record> againstShown(std::vector<Record> merged, const std::vector<std::string>& decodedAgainst,
                                 const std::vector<Record>& shown)
{
    if (shown.size() == decodedAgainst.size() &&
        std::equal(shown.begin(), shown.end(), decodedAgainst.begin(),
                   [](const Record& record, const std::string& key) { return inventoryKey(record) == key; }))
        return merged;
    return mergeKeepingOrder(shown, std::move(merged));
}

} // namespace

bool RuntimeManager::bridgeActive() const
{
    return !activeBridgeID().empty();
}

QCoro::Task<> RuntimeManager::synchronize(CancellationToken token)
{
    const QPointer self(this);
    const auto run = generation();
    const auto stale = [&] {
        return !self || token.isCancelled() || run != generation() || stopping() || forceStopping();
    };

    auto hostAddresses = async::runBlocking(readHostAddresses);
    auto containerList = inventoryRequest("/containers/json?all=1");
    auto imageList = inventoryRequest("/images/json");
    auto volumeList = inventoryRequest("/volumes");
    auto networkList = inventoryRequest("/networks");
    auto health = orNothing(fetchGuestHealth());
    InventoryAnswers answers{.containers = co_await std::move(containerList),
                             .images = co_await std::move(imageList),
                             .volumes = co_await std::move(volumeList),
                             .networks = co_await std::move(networkList)};
    const auto guestHealth = co_await std::move(health);
    auto host = co_await std::move(hostAddresses);
    if (!self)
        throw Cancelled();
    publishHostAddresses(std::move(host.ipv6), std::move(host.ipv4));
    if (stale())
        throw Cancelled(); // An old run's answers, or a stop is under way: they describe nothing shown.

    const auto shown = std::make_shared<const InventoryOrder>(InventoryOrder{.containers = inventoryKeys(containers()),
                                                                             .images = inventoryKeys(images()),
                                                                             .volumes = inventoryKeys(volumes()),
                                                                             .networks = inventoryKeys(networks())});
    auto digest = co_await async::runBlocking(
        [answers = std::move(answers), shown]() mutable { return digestInventory(std::move(answers), *shown); });
    if (stale())
        throw Cancelled();

    publishGuestAddresses(guestHealth);
    if (vmHostname_) {
        const auto address = bridgeActive() ? firstIPv4Address(vmIPAddresses()) : std::nullopt;
        vmHostname_->update(address, activeBridgeID());
    }
    // What the lists replace is freed elsewhere: a thousand records are tens of thousands of
    // blocks, and freeing them can hold the main thread for milliseconds.
    Garbage garbage;
    if (digest.containers)
        publishList(published_.containers, againstShown(std::move(*digest.containers), shown->containers, containers()),
                    RuntimeProperty::containers, garbage);
    if (digest.images)
        publishList(published_.images, againstShown(std::move(*digest.images), shown->images, images()),
                    RuntimeProperty::images, garbage);
    if (digest.volumes)
        publishList(published_.volumes, againstShown(std::move(*digest.volumes), shown->volumes, volumes()),
                    RuntimeProperty::volumes, garbage);
    if (digest.networks)
        publishList(published_.networks, againstShown(std::move(*digest.networks), shown->networks, networks()),
                    RuntimeProperty::networks, garbage);
    auto freed = async::runBlocking([garbage = std::move(garbage)]() mutable { garbage.clear(); });
    updateForwarding(run);
    publishSynchronizationOutcome(digest.errors);
    co_await std::move(freed);
    if (self)
        co_await mountAutomaticVolumes();
}

template <class List>
void RuntimeManager::publishList(List& field, List fresh, RuntimeProperty property, Garbage& garbage)
{
    if (field == fresh) {
        garbage.push_back(std::make_shared<List>(std::move(fresh)));
        return; // An unchanged list signals nothing.
    }
    garbage.push_back(std::make_shared<List>(std::exchange(field, std::move(fresh))));
    emit changed(property);
}

void RuntimeManager::publishHostAddresses(std::vector<std::string> ipv6, std::optional<std::string> ipv4)
{
    setMacIPv6Addresses(std::move(ipv6));
    setMacIPAddress(std::move(ipv4));
}

void RuntimeManager::publishGuestAddresses(const std::optional<std::string>& health)
{
    auto addresses = health ? guestAddresses(*health) : std::nullopt;
    if (!addresses) {
        setVmIPAddresses({});
        setAssignedIP(localized("Adresse derzeit nicht abrufbar"));
        return;
    }
    std::string shown;
    for (const auto& address : *addresses)
        shown += (shown.empty() ? "" : ", ") + address;
    setVmIPAddresses(std::move(*addresses));
    setAssignedIP(shown.empty() ? localized("Noch keine Adresse zugewiesen") : shown);
}

void RuntimeManager::updateForwarding(const Uuid& run)
{
    if (bridgeActive()) {
        tcpForwarder_->stop();
        ipv6TCPForwarder_->stop();
        setForwardedTCPPorts({});
        setForwardedIPv6TCPPorts({});
        return;
    }
    const auto destination = firstIPv4Address(vmIPAddresses());
    if (!destination)
        return; // No address to forward to: the forwarders keep what they serve.

    auto ports = forwardedPorts(containers(), *destination);
    // The reports come from the forwarders' threads and are published on the main thread.
    const QPointer self(this);
    tcpForwarder_->update(*destination, "0.0.0.0", ports.ipv4, std::nullopt,
                          [self, run, wanted = ports.ipv4](const std::set<std::uint16_t>& listening) {
                              async::postToMainThread([self, run, wanted, listening] {
                                  if (!self)
                                      return;
                                  self->publishForwardedTCPPorts(listening, run);
                                  self->reportUnavailablePorts(wanted, listening, run);
                              });
                          });
    ipv6TCPForwarder_->update(*destination, "::", std::move(ports.ipv6), std::nullopt,
                              [self, run](const std::set<std::uint16_t>& listening) {
                                  async::postToMainThread([self, run, listening] {
                                      if (self)
                                          self->publishForwardedIPv6TCPPorts(listening, run);
                                  });
                              });
}

void RuntimeManager::publishSynchronizationOutcome(const std::vector<std::string>& errors)
{
    if (errors.empty()) {
        consecutiveSynchronizationFailures_ = 0;
        setSynchronizationError(std::nullopt);
        setLastSynchronization(std::chrono::system_clock::now());
        return;
    }
    const auto text = joinedLines(errors);
    const int failures = consecutiveSynchronizationFailures_ + 1;
    consecutiveSynchronizationFailures_ = std::min(failures, 2);
    if (failures >= 2)
        setSynchronizationError(text); // A single failure in a row is often a restart of the engine.
    throw AppFailure(text);
}

} // namespace qb
