#pragma once

// The selection of resource rows, without widgets: plain, Ctrl and Shift clicks, Ctrl+A, the
// arrow keys with and without Shift, and how the selection follows the rows and the section. Each
// operation takes the selection and the visible identifiers in display order and gives the new
// selection; an anchor or a cursor that is no longer visible counts as absent.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/views/blocks.h" // SelectionModifiers
#include "shared/engine_records.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

struct ResourceSelection {
    std::set<std::string> selected;
    std::optional<std::string> anchor; // the fixed end of Shift ranges
    std::optional<std::string> cursor; // where the arrow keys move from
    bool operator==(const ResourceSelection&) const = default;
};

using VisibleIDs = std::vector<std::string>;

// The identifiers from the anchor to `id`, both included; none without a visible anchor or when
// `id` is not visible.
std::optional<std::set<std::string>> rangeSelection(const ResourceSelection& selection, const VisibleIDs& visible,
                                                    const std::string& id);

// A click on the row `id`. Shift with a usable anchor selects the range (added to the selection
// with Ctrl too) and moves only the cursor; Ctrl toggles the row; a plain click selects it alone.
ResourceSelection clicked(const ResourceSelection& selection, const VisibleIDs& visible, const std::string& id,
                          SelectionModifiers modifiers);

// An arrow key: `step` -1 up, +1 down, clamped at the ends; without a visible cursor down goes to
// the first row and up to the last. `extend` (Shift) selects the range from the anchor. None when
// there are no rows: the key is not taken.
std::optional<ResourceSelection> movedCursor(const ResourceSelection& selection, const VisibleIDs& visible, int step,
                                             bool extend);

// Ctrl+A: every visible row, the first one as anchor, the cursor as it was.
ResourceSelection selectedAll(const ResourceSelection& selection, const VisibleIDs& visible);

// After the rows changed: only visible identifiers stay selected; anchor and cursor stay.
ResourceSelection pruned(const ResourceSelection& selection, const VisibleIDs& visible);

// What a row's context menu acts on: the selection when it holds the row, else the row alone.
std::set<std::string> contextTargets(const std::set<std::string>& selected, const std::string& id);

// The default networks first, in the order "host", "bridge", "none" (each the first network of
// that name, when there is one), then the others in the engine's order.
std::vector<DockerNetwork> networkList(const std::vector<DockerNetwork>& networks);

// The identifiers of a section's rows in display order; none for a section without rows.
VisibleIDs visibleResourceIDs(std::string_view section, const RuntimeManager& runtime);

// The selection as the dashboard model holds it, and back; `store` announces only real changes.
ResourceSelection selectionOf(const DashboardModel& model);
void store(DashboardModel& model, const ResourceSelection& selection);

} // namespace qb
