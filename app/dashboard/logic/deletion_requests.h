#pragma once

// Deletion requests, without widgets. Every deletion the dashboard offers goes through one
// confirmation: a row or menu builds a DeleteRequest (dashboard_model.h) and stores it in the
// model's `deletion`; the window's dialog shows it while it is set, and its destructive button
// runs it with performDeletion. This builds the requests for containers and for the selected
// images, volumes or networks, gives the dialog its content, and runs what was confirmed.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/dashboard/logic/dashboard_model.h"

namespace qb {

// ---- Builders ---------------------------------------------------------------------------------

// The engine paths that DELETE goes to. A volume name is percent-encoded, so that an outside name
// cannot change the path; an ordinary name stays as it is.
std::string imageEndpoint(const DockerImage& image);
std::string volumeEndpoint(std::string_view name);
std::string networkEndpoint(const DockerNetwork& network);

// The objects of the current section whose row identifiers are in `ids`, in the runtime's order
// (networks without the default ones); empty for any section but images, volumes and networks.
// Unknown ids are ignored.
std::vector<ResourceDeletion> resourceDeletions(const DashboardModel& model, const std::set<std::string>& ids);

// Stores the request for the selected resources `ids` (a context menu's targets); nothing when
// none of them can be deleted.
void batchResourceDeletion(DashboardModel& model, const std::set<std::string>& ids);

// Stores the request for the containers among `ids` that the batch filter lets through for
// deletion: the single form for one, the form with the names for several, nothing for none.
void confirmContainerDeletion(DashboardModel& model, const std::set<std::string>& ids);

// ---- The confirmation dialog's content --------------------------------------------------------

// The dialog's title: the pending request's, else "Löschen?" (localised).
std::string deleteConfirmTitle(const DashboardModel& model);
// The text under the title, verbatim: the pending request's message, when it has one.
std::optional<std::string> deleteConfirmMessage(const DashboardModel& model);
// The destructive button: its localised title "Löschen" and its symbol.
std::string deleteConfirmButtonTitle();
inline constexpr std::string_view deleteConfirmButtonSymbol = "trash";

// ---- Runs -------------------------------------------------------------------------------------

// Runs the pending request as it is at the call (the run keeps its own copy, so the dialog may
// clear `deletion` right after): containers through the container batch deletion, resources one
// after the other, an endpoint with one DELETE whatever the runtime's state. Nothing without a
// pending request. The task ends with the run; a click drops it. It never throws.
QCoro::Task<> performDeletion(DashboardModel& model);
// The same for a request the caller kept, for a dialog that clears `deletion` before it tells
// its answer.
QCoro::Task<> performDeletion(DashboardModel& model, DeleteRequest request);

// One DELETE per object, in order, as one tracked operation under `containerBatchInProgress`;
// nothing unless the runtime is ready and idle and no batch runs. A failure of any object, also
// of the only one, is a line of the run's failure.
QCoro::Task<> deleteResources(DashboardModel& model, std::vector<ResourceDeletion> deletions);

} // namespace qb
