#pragma once

// The summary page of an image, a volume or a network: the engine's inspect record as cards of
// its own properties, an image's start configuration, a network's subnets and attached
// containers, and the containers of the inventory that use an image or a volume.

#include <string>
#include <vector>

#include "app/dashboard/details/summary_cards.h"
#include "app/runtime/runtime_state.h"
#include "shared/engine_records.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

// Lines sorted by plain comparison, 4 apart, equal ones all shown; "—" when there are none.
SummaryGroup lines(std::vector<std::string> lines);

// The page for a record of the section "Images", "Volumes" or "Netzwerke" (an empty object
// stands for an unreadable one); no card for any other section. `containers` are all of the
// inventory's containers, whatever their state.
Summary inventorySummaryCards(const std::string& section, const json::Value& record,
                              const std::vector<DockerContainer>& containers);

// The page in the detail column. The record is read once; the users' lines follow the
// runtime's containers in place.
class InventorySummaryView : public QWidget {
    Q_OBJECT
public:
    InventorySummaryView(DashboardModel& model, const InventorySummary& summary, QWidget* parent = nullptr);

    const Summary& summary() const { return cards_->summary(); }

private:
    void refresh();

    const RuntimeManager& runtime_;
    std::string section_;
    json::Value record_;
    SummaryView* cards_;
};

} // namespace qb
