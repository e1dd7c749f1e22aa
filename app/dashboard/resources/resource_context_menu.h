#pragma once

// The context menu of image, volume and network rows. For one target: "Details", and for a local
// volume or a user network of a renameable driver the file-manager and rename entries of the
// row's own buttons; for any number of targets "Löschen …", which asks to delete those of them
// that can be deleted.

#include <set>
#include <string>

class QMenu;

namespace qb {

class DashboardModel;

// Adds the entries for `targets` (row identifiers of the model's current section) to `menu`. Each
// entry looks its object up again when chosen: the poll may have removed it meanwhile.
void fillResourceContextMenu(QMenu& menu, DashboardModel& model, const std::set<std::string>& targets);

} // namespace qb
