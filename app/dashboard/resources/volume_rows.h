#pragma once

// The rows of the "Volumes" section: a volume's name, its driver and the containers that use it,
// and its buttons (details, rename, file manager, the automatic SMB mount, backup plan, delete).

#include <memory>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "app/dashboard/resources/resource_list.h"

namespace qb {

class DashboardModel;
class RuntimeManager;

std::unique_ptr<ResourceRowKind> makeVolumeRows(DashboardModel& model);

// The container filter of a volume's users, {"volume":["<name>"]}, with every byte but letters
// and digits percent-encoded.
std::string volumeUsersFilter(std::string_view name);

// The volume's inspect data and the containers that use it, in the detail column. Of several
// detail loads only the latest is shown; a failed request leaves the column as it was and is
// thrown.
QCoro::Task<> loadVolumeDetails(RuntimeManager& runtime, std::string name);

// The same as a tracked operation, returning at once.
void showVolumeDetails(RuntimeManager& runtime, const std::string& name);
// Mounts the volume and opens it in the file manager, as a tracked operation.
void revealVolume(RuntimeManager& runtime, const std::string& name);
// Stores the request to delete the volume in the model's `deletion`.
void confirmVolumeDeletion(DashboardModel& model, const DockerVolume& volume);

} // namespace qb
