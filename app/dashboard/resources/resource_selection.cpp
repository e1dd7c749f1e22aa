/*
 * Works out selections as plain values and leaves the model alone except in two places. A caller
 * takes the state with selectionOf, gets the row order from visibleResourceIDs, passes both
 * through one of the operations and hands the result to store. Positions come from positionOf, so
 * an identifier that left the list needs no special case in the operations.
 */
#include "app/dashboard/resources/resource_selection.h"

#include <algorithm>
#include <iterator>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"

namespace qb {
namespace {

// Gives the index of the first match, by a linear search. An unset identifier and one that is not
// visible give the same empty result, so callers test only once.
std::optional<std::size_t> positionOf(const VisibleIDs& visible, const std::optional<std::string>& id)
{
    if (!id)
        return std::nullopt;
    const auto found = std::ranges::find(visible, *id);
    if (found == visible.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - visible.begin());
}

ResourceSelection only(const std::string& id)
{
    return {.selected = {id}, .anchor = id, .cursor = id};
}

} // namespace

std::optional<std::set<std::string>> rangeSelection(const ResourceSelection& selection, const VisibleIDs& visible,
                                                    const std::string& id)
{
    const auto from = positionOf(visible, selection.anchor);
    const auto to = positionOf(visible, id);
    if (!from || !to)
        return std::nullopt;
    // The anchor may lie below the clicked row: anchor at 4 and `id` at 1 give low 1 and high 4.
    // The end iterator is exclusive, hence the + 1 below, which takes in row 4 as well.
    const auto [low, high] = std::minmax(*from, *to);
    return std::set<std::string>(visible.begin() + static_cast<std::ptrdiff_t>(low),
                                 visible.begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

ResourceSelection clicked(const ResourceSelection& selection, const VisibleIDs& visible, const std::string& id,
                          SelectionModifiers modifiers)
{
    // Without a usable range this falls through, so Shift then acts like the same click without
    // Shift and sets a new anchor.
    if (modifiers.shift) {
        if (auto range = rangeSelection(selection, visible, id)) {
            // The copy keeps the old anchor, so further Shift clicks pivot around the same row.
            ResourceSelection next = selection;
            if (modifiers.command)
                next.selected.merge(*range);
            else
                next.selected = std::move(*range);
            next.cursor = id;
            return next;
        }
    }
    if (modifiers.command) {
        ResourceSelection next = selection;
        // erase returns 0 when the row was not selected, and only then is it inserted. The anchor
        // moves here even when the click deselected the row.
        if (next.selected.erase(id) == 0)
            next.selected.insert(id);
        next.anchor = id;
        next.cursor = id;
        return next;
    }
    return only(id);
}

std::optional<ResourceSelection> movedCursor(const ResourceSelection& selection, const VisibleIDs& visible, int step,
                                             bool extend)
{
    if (visible.empty())
        return std::nullopt;
    const auto last = static_cast<std::ptrdiff_t>(visible.size()) - 1;
    // Signed arithmetic matters below: from row 0 a step of -1 gives -1, which clamp brings back
    // to 0, where an unsigned index would wrap. With five rows, row 4 and +1 gives 5, clamped to
    // 4.
    std::ptrdiff_t target = step < 0 ? last : 0;
    if (const auto cursor = positionOf(visible, selection.cursor))
        target = std::clamp(static_cast<std::ptrdiff_t>(*cursor) + step, std::ptrdiff_t{0}, last);
    const std::string& id = visible[static_cast<std::size_t>(target)];
    if (extend) {
        // The range replaces the selection, so rows added outside it by Ctrl are dropped. With no
        // visible anchor the row is selected alone and becomes the anchor for the next Shift step.
        if (auto range = rangeSelection(selection, visible, id))
            return ResourceSelection{.selected = std::move(*range), .anchor = selection.anchor, .cursor = id};
    }
    return only(id);
}

ResourceSelection selectedAll(const ResourceSelection& selection, const VisibleIDs& visible)
{
    return {.selected = {visible.begin(), visible.end()},
            .anchor = visible.empty() ? std::nullopt : std::optional(visible.front()),
            .cursor = selection.cursor};
}

ResourceSelection pruned(const ResourceSelection& selection, const VisibleIDs& visible)
{
    ResourceSelection next = selection;
    // An anchor or cursor that is gone does no harm, since lookups ignore it, and it counts again
    // if its row returns.
    std::erase_if(next.selected,
                  [&](const std::string& id) { return std::ranges::find(visible, id) == visible.end(); });
    return next;
}

std::set<std::string> contextTargets(const std::set<std::string>& selected, const std::string& id)
{
    return selected.contains(id) ? selected : std::set<std::string>{id};
}

std::vector<DockerNetwork> networkList(const std::vector<DockerNetwork>& networks)
{
    std::vector<DockerNetwork> ordered;
    // The outer loop runs over the names, not the networks, so their order decides the result.
    for (const std::string_view builtIn : DockerNetwork::builtInNames) {
        const auto found = std::ranges::find(networks, builtIn, &DockerNetwork::Name);
        if (found != networks.end())
            ordered.push_back(*found);
    }
    std::ranges::copy_if(networks, std::back_inserter(ordered),
                         [](const DockerNetwork& network) { return !network.isBuiltIn(); });
    return ordered;
}

VisibleIDs visibleResourceIDs(std::string_view section, const RuntimeManager& runtime)
{
    VisibleIDs ids;
    // `identifier` is a pointer to a member, so one loop serves records keyed by Id and volumes,
    // keyed by Name.
    const auto collect = [&ids](const auto& records, auto identifier) {
        ids.reserve(records.size());
        for (const auto& record : records)
            ids.push_back(record.*identifier);
    };
    if (section == "Container")
        collect(runtime.containers(), &DockerContainer::Id);
    else if (section == "Images")
        collect(runtime.images(), &DockerImage::Id);
    else if (section == "Volumes")
        collect(runtime.volumes(), &DockerVolume::Name);
    else if (section == "Netzwerke")
        collect(networkList(runtime.networks()), &DockerNetwork::Id);
    return ids;
}

ResourceSelection selectionOf(const DashboardModel& model)
{
    return {
        .selected = model.resourceSelection(), .anchor = model.selectionAnchor(), .cursor = model.selectionCursor()};
}

void store(DashboardModel& model, const ResourceSelection& selection)
{
    // Anchor and cursor first: whoever follows the selection sees them already in place.
    model.setSelectionAnchor(selection.anchor);
    model.setSelectionCursor(selection.cursor);
    model.setResourceSelection(selection.selected);
}

} // namespace qb
