#pragma once

// The summary page of one container: the engine's inspect record as the cards "Container",
// "Veröffentlichte Ports", "Netzwerke" and "Mounts". Each published port is shown with the
// address to use for it: the host's own address where a port forwarder listens on that port,
// else the VM's; ports bound to the VM's loopback are marked as reachable only inside the VM.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dashboard/details/summary_cards.h"
#include "shared/engine_records.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

// What the page reads of the runtime besides the record.
struct ContainerSummaryContext {
    std::vector<std::string> vmIPAddresses; // IPv4 and IPv6 mixed
    std::optional<std::string> macIPAddress;
    std::vector<std::string> macIPv6Addresses;
    std::set<std::uint16_t> forwardedTCPPorts;
    std::set<std::uint16_t> forwardedIPv6TCPPorts;
    std::vector<DockerNetwork> networks;
    bool bridged = false; // else NAT

    static ContainerSummaryContext of(const RuntimeManager& runtime);
};

// The lines of "Veröffentlichte Ports" from the record's "Ports" object, without repeats.
std::vector<std::string> portRows(const json::Value& ports, const ContainerSummaryContext& context);

// The lines of "Netzwerke": the VM's attachment, then one line per network of the container.
std::vector<std::string> vmAttachment(const json::Value& networks, const ContainerSummaryContext& context);

// The line of one network of the container, from its endpoint.
std::string networkRows(const std::string& name, const json::Value& endpoint, const ContainerSummaryContext& context);

// The whole page for a record (an empty object stands for an unreadable one).
Summary containerSummaryCards(const json::Value& record, const ContainerSummaryContext& context);

// The page in the detail column. Without a record it shows that one is loading. The record is
// read once; the page follows the runtime's addresses, forwarded ports, networks and settings
// in place.
class ContainerSummaryView : public QWidget {
    Q_OBJECT
public:
    ContainerSummaryView(DashboardModel& model, const std::optional<std::string>& data, QWidget* parent = nullptr);

    // The cards shown; none while loading.
    const Summary& summary() const;

private:
    void refresh();

    const RuntimeManager& runtime_;
    json::Value record_;
    SummaryView* cards_ = nullptr;
};

} // namespace qb
