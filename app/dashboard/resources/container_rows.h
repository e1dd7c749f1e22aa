#pragma once

// The rows of the "Container" section: one card per container of the runtime, in the runtime's
// order. A card shows the container's name, image, state and status text and its published
// ports, and a row of small icon buttons: start or stop, restart, logs, a terminal in the
// container, details, resource use, its individual backup plan and its deletion. While an action
// on the container is in flight the card shows the action's text with a spinner and takes no
// further actions; while a batch runs every card's buttons wait. Its context menu holds the
// container batch actions for the row's targets.

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "app/dashboard/resources/resource_list.h"

namespace qb {

class BackupController;
class Launcher;

// The clock button of a container's or a volume's own backup plan: green while the target has an
// enabled plan with a folder and the shared plan is off, enabled while the backup engine may
// start; `action` runs on a click (it opens the plan's sheet).
RowButton individualBackupButton(const BackupController& controller, const IndividualBackupTarget& target,
                                 std::function<void()> action);

class ContainerRows : public ResourceRowKind {
public:
    // The model's launcher opens the container's terminal and its ports; without one those
    // buttons do nothing.
    explicit ContainerRows(DashboardModel& model);

    std::vector<RuntimeProperty> runtimeDependencies() const override;
    std::vector<DashboardProperty> modelDependencies() const override;
    void prepare() override;
    std::vector<std::string> identifiers() const override;
    RowContent content(const std::string& id) const override;
    void fillContextMenu(QMenu& menu, const std::set<std::string>& targets) override;
    void showDetails(const std::string& id) override;

private:
    const DockerContainer* find(const std::string& id) const;
    std::vector<RowButton> actions(const DockerContainer& container, bool idle) const;
    std::vector<RowButton> portButtons(const DockerContainer& container) const;

    DashboardModel& model_;
    RuntimeManager& runtime_;
    Launcher* launcher_;
    std::unordered_map<std::string, std::size_t> positions_; // of the containers, by id
};

std::unique_ptr<ResourceRowKind> makeContainerRows(DashboardModel& model);

} // namespace qb
