/*
 * Maps section keys to their icon and colour through one constant table, with fallbacks for
 * unknown keys, and constructs the model that the dashboard's views share. The model stores the
 * runtime by reference and the launcher by pointer, owning neither.
 */
#include "app/dashboard/logic/dashboard_model.h"

#include <algorithm>
#include <utility>

namespace qb {
namespace {

struct SectionLook {
    std::string_view key;
    std::string_view icon;
    SectionColor color;
};

// The keys must match those of resourceSections and toolSections exactly; a section without a row
// here silently gets the fallback look.
constexpr SectionLook sectionLooks[] = {
    {"Container", "shippingbox", SectionColor::blue},
    {"Images", "square.stack.3d.up", SectionColor::indigo},
    {"Volumes", "externaldrive", SectionColor::teal},
    {"Netzwerke", "network", SectionColor::cyan},
    {"Builds", "hammer", SectionColor::orange},
    {"Backups", "externaldrive.badge.timemachine", SectionColor::green},
    {"Mac-Freigaben", "folder", SectionColor::blue},
    {"Befehle", "terminal", SectionColor::purple},
    {"Runtime", "server.rack", SectionColor::accent},
};

// Returns a pointer into the constant table, so it stays valid for the whole run, or null for an
// unknown key.
const SectionLook* lookOf(std::string_view key)
{
    const auto* found = std::ranges::find(sectionLooks, key, &SectionLook::key);
    return found == std::ranges::end(sectionLooks) ? nullptr : found;
}

} // namespace

bool isResourceSection(std::string_view key)
{
    return std::ranges::find(resourceSections, key) != std::ranges::end(resourceSections);
}

std::string_view sectionIcon(std::string_view key)
{
    const SectionLook* look = lookOf(key);
    return look ? look->icon : "circle";
}

SectionColor sectionColor(std::string_view key)
{
    const SectionLook* look = lookOf(key);
    return look ? look->color : SectionColor::accent;
}

DashboardModel::DashboardModel(RuntimeManager& runtime, Launcher* launcher, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , launcher_(launcher)
{
}

} // namespace qb
