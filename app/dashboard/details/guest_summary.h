#pragma once

// The summary page of the Linux guest: whether its service is ready and the engine's socket
// exists, one card per network interface with its addresses, and the host folders mounted in
// it. It reads the guest service's "/health" answer, whose interfaces have the form of the
// iproute2 address listing in JSON.

#include <string>

#include "app/dashboard/details/summary_cards.h"

namespace qb {

class DashboardModel;

// The line of one entry of an interface's "addr_info": "IPv6: fd00::2/64".
std::string addressLine(const json::Value& address);

// The whole page for an answer (an empty object stands for an unreadable one): "Gaststatus",
// the interfaces with eth0 first and the others by name, then "Mac-Freigaben" by path.
Summary guestSummaryCards(const json::Value& health);

// The page in the detail column, read once from the answer.
class GuestSummaryView : public QWidget {
    Q_OBJECT
public:
    GuestSummaryView(DashboardModel& model, const std::string& data, QWidget* parent = nullptr);

    const Summary& summary() const { return cards_->summary(); }

private:
    SummaryView* cards_;
};

} // namespace qb
