// The requests of a synchronisation and the forwarders' listening reports.

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "shared/texts.h"

namespace qb {

QCoro::Task<InventoryAnswer> RuntimeManager::inventoryRequest(std::string path)
{
    // A failure is carried in the answer instead of thrown, so one failed request does not unwind
    // its caller, which has to look at the error before using the body.
    try {
        co_return InventoryAnswer{.body = co_await SocketHTTP::request(engineRequests::inventory(std::move(path)))};
    } catch (...) {
        co_return InventoryAnswer{.error = std::current_exception()};
    }
}

QCoro::Task<std::string> RuntimeManager::fetchGuestHealth()
{
    co_return co_await SocketHTTP::request(guestRequests::health(guestRequests::healthWhileRunning));
}

QCoro::Task<> RuntimeManager::synchronizeAfterAction()
{
    try {
        co_await synchronize();
    } catch (const std::exception&) {
        // The synchronisation shows its own failures; the action itself succeeded.
    }
}

void RuntimeManager::publishForwardedTCPPorts(std::set<std::uint16_t> ports, const Uuid& run)
{
    // Reports carry the VM run they belong to. One that arrives after a restart, or while a bridge
    // is active, is dropped so that it cannot overwrite the current state.
    if (run == generation() && !bridgeActive())
        setForwardedTCPPorts(std::move(ports));
}

void RuntimeManager::reportUnavailablePorts(const std::set<std::uint16_t>& wanted,
                                            const std::set<std::uint16_t>& listening, const Uuid& run)
{
    if (run != generation() || bridgeActive())
        return;
    std::set<std::uint16_t> unavailable;
    // Both sets are sorted, as the algorithm requires. Wanted 80, 443 and 8080 with 443 listening
    // leaves 80 and 8080.
    std::ranges::set_difference(wanted, listening, std::inserter(unavailable, unavailable.end()));
    std::string newly;
    // Only ports missing from the previous report are announced: if 80 was already known, the
    // message names 8080 alone.
    for (const auto port : unavailable)
        if (!unavailablePorts_.contains(port))
            newly += (newly.empty() ? "" : ", ") + std::to_string(port);
    // Stored after the comparison above, which needs the old set. A port that recovers drops out
    // and is announced again if it is lost later.
    unavailablePorts_ = std::move(unavailable);
    if (!newly.empty())
        setError(localized("Port %1 ist auf diesem Rechner nicht verfügbar, wohl schon belegt. Der Container ist dort "
                           "erst erreichbar, wenn der Port frei wird.",
                           {newly}));
}

void RuntimeManager::publishForwardedIPv6TCPPorts(std::set<std::uint16_t> ports, const Uuid& run)
{
    // The same guard against late reports as for the IPv4 ports.
    if (run == generation() && !bridgeActive())
        setForwardedIPv6TCPPorts(std::move(ports));
}

} // namespace qb
