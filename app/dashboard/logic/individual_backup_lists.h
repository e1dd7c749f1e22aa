#pragma once

// What the individual plans section and its target picker list, derived from the runtime's
// containers and volumes and the stored plans, without widgets: the targets that exist now, the
// rows of the section, the targets offered for new plans, their order and the ties between them.

#include <set>
#include <string>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "shared/engine_records.h"

namespace qb {

// The containers in the runtime's order (by id and display name), then the volumes in its order
// (by name twice): the targets as the rows of the dashboard build them.
std::vector<IndividualBackupTarget> availableTargets(const std::vector<DockerContainer>& containers,
                                                     const std::vector<DockerVolume>& volumes);

struct IndividualBackupLists {
    // The available targets with a plan, by their live names, then one target per plan whose
    // container or volume is gone, by the plan's stored name.
    std::vector<IndividualBackupTarget> rows;
    // The ids of the available targets.
    std::set<std::string> available;
    // The available targets without a plan: what the picker offers.
    std::vector<IndividualBackupTarget> offered;
};

IndividualBackupLists individualBackupLists(const std::vector<DockerContainer>& containers,
                                            const std::vector<DockerVolume>& volumes,
                                            const BackupPreferences& preferences);

// The targets of `kind` among `targets`, by name in the file manager's order; equal names keep
// their order.
std::vector<IndividualBackupTarget> sortedTargets(const std::vector<IndividualBackupTarget>& targets,
                                                  IndividualBackupTarget::Kind kind);

// For the plan of a container that is gone: the first container of the runtime's list with the
// plan's name, unless that one has a plan of its own. None for a volume or an available target.
const DockerContainer* relinkCandidate(const IndividualBackupTarget& target, bool available,
                                       const std::vector<DockerContainer>& containers,
                                       const BackupPreferences& preferences);

// The offered targets of the other kind tied to `target` by a named-volume mount, in the order of
// `offered`: the containers that use a volume, or the volumes that a container mounts.
std::vector<IndividualBackupTarget> relatedTargets(const IndividualBackupTarget& target,
                                                   const std::vector<IndividualBackupTarget>& offered,
                                                   const std::vector<DockerContainer>& containers);

} // namespace qb
