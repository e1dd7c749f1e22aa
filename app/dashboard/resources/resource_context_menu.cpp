/*
 * Fills the menu that opens on resource rows. The state of the runtime decides once, while the
 * menu is filled, which entries exist and which are enabled; the actions run later and therefore
 * capture identifiers, never pointers to volumes or networks. A single target gets its own entries
 * and a separator first, and the delete entry closes the menu in every case.
 */
#include "app/dashboard/resources/resource_context_menu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/resources/image_rows.h"
#include "app/dashboard/resources/network_rows.h"
#include "app/dashboard/resources/resource_selection.h"
#include "app/dashboard/resources/volume_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"

namespace qb {
namespace {

QAction* addEntry(QMenu& menu, const QString& text, std::string_view symbol, std::function<void()> action)
{
    QAction* entry = menu.addAction(icons::symbol(symbol), text);
    // The menu is the context object of the connection, so the action cannot run once the menu is
    // destroyed.
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

const DockerVolume* volumeNamed(const RuntimeManager& runtime, const std::string& name)
{
    // The result points into the runtime's own list and holds only until that list changes; the
    // actions below search again by name.
    const auto& volumes = runtime.volumes();
    const auto found = std::ranges::find(volumes, name, &DockerVolume::Name);
    return found == volumes.end() ? nullptr : &*found;
}

const DockerNetwork* networkWithID(const RuntimeManager& runtime, const std::string& id)
{
    const auto& networks = runtime.networks();
    const auto found = std::ranges::find(networks, id, &DockerNetwork::Id);
    return found == networks.end() ? nullptr : &*found;
}

// The entries of one target.
void addSingleEntries(QMenu& menu, DashboardModel& model, const std::string& id)
{
    RuntimeManager& runtime = model.runtime();
    const std::string& section = model.section();
    // The capture copies the section's text although the local is a reference. The action can thus
    // compare the section the menu was opened in with the one shown when the entry is chosen.
    addEntry(menu, uiText("Details"), "info.circle", [&model, section, id] {
        RuntimeManager& runtime = model.runtime();
        // As for a single selection: only a row that is still listed loads its details; the
        // poll may have removed it while the menu was open.
        const auto visible = visibleResourceIDs(section, runtime);
        if (model.section() != section || std::ranges::find(visible, id) == visible.end())
            return;
        if (section == "Images")
            showImageDetails(runtime, id);
        else if (section == "Volumes")
            showVolumeDetails(runtime, id);
        else if (section == "Netzwerke")
            showNetworkDetails(runtime, id);
    });
    if (section == "Volumes") {
        const DockerVolume* volume = volumeNamed(runtime, id);
        // With another driver the volume gets neither entry, only "Details" and the delete entry.
        if (volume != nullptr && volume->Driver == "local") {
            addEntry(menu, uiText("Im Finder öffnen"), "folder", [&runtime, id] {
                revealVolume(runtime, id);
            })->setEnabled(!runtime.volumeMountBusy());
            // The enabled state is fixed at this moment; a runtime that becomes busy while the
            // menu is open does not grey the entry out.
            addEntry(menu, uiText("Volume umbenennen"), "pencil", [&model, id] {
                if (const DockerVolume* volume = volumeNamed(model.runtime(), id))
                    model.setRenamingVolume(*volume);
            })->setEnabled(!runtime.busy() && !runtime.commandRunning());
        }
    }
    if (section == "Netzwerke") {
        const DockerNetwork* network = networkWithID(runtime, id);
        // A network that can never be renamed gets no entry at all, whereas a blocked macvlan
        // network or a busy runtime only disables it.
        if (network != nullptr && !network->isBuiltIn() && isRenameableDriver(network->Driver)) {
            const bool blocked = isBlockedMacvlan(*network, runtime);
            addEntry(menu, uiText("Netzwerk umbenennen"), "pencil", [&model, id] {
                if (const DockerNetwork* network = networkWithID(model.runtime(), id))
                    model.setRenamingNetwork(*network);
            })->setEnabled(!blocked && !runtime.busy() && !runtime.commandRunning());
        }
    }
    menu.addSeparator();
}

} // namespace

void fillResourceContextMenu(QMenu& menu, DashboardModel& model, const std::set<std::string>& targets)
{
    if (targets.size() == 1)
        addSingleEntries(menu, model, *targets.begin());
    const RuntimeManager& runtime = model.runtime();
    // The last condition needs at least one deletion among the targets: with three targets of
    // which one can be deleted, the entry is enabled. The action passes on all targets and leaves
    // the choice to batchResourceDeletion.
    const bool canDelete = runtime.isReady() && !runtime.busy() && !model.containerBatchInProgress() &&
                           !resourceDeletions(model, targets).empty();
    QAction* remove =
        addEntry(menu, uiText("Löschen …"), "trash", [&model, targets] { batchResourceDeletion(model, targets); });
    // Replaces the plain icon that addEntry has set with the red one.
    remove->setIcon(icons::symbol("trash", style::Tone::red));
    remove->setEnabled(canDelete);
}

} // namespace qb
