#pragma once

// Container batch actions, without widgets: which of a row's targets an action applies to, the
// run that carries it out one container after the other, and the entries of a container row's
// context menu. `containerBatchInProgress` of the dashboard model keeps runs apart: while it is
// set the filter gives nothing, so a second run, the menu's entries and the rows' buttons wait.
//
// Runs over several objects go on after a failed object and end with one failure that holds a
// line per failed object: its display name, ": ", the error's text.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "shared/engine_records.h"

namespace qb {

class DashboardModel;

// The four batch actions, in the menu's order.
enum class ContainerBatchAction { start, stop, restart, remove };

// Whether `action` applies to a container in `state` (compared exactly).
bool batchActionApplies(ContainerBatchAction action, std::string_view state);

// The containers among `ids` that `action` applies to now, in the runtime's order: none unless
// the runtime is ready and idle and no batch runs; then each listed container without an
// activity of its own in flight whose state the action applies to. Unknown ids are ignored.
std::vector<DockerContainer> batchContainers(const DashboardModel& model, ContainerBatchAction action,
                                             const std::set<std::string>& ids);

// Runs `action` on the containers that the filter gives for `ids` at this moment, one after the
// other, as one tracked operation of the runtime whose failure becomes its error. With nothing to
// act on it does nothing. The flag is set before this returns, and the run has begun; a click
// drops the task, a test may await it (it never throws: failures go to the runtime's report).
QCoro::Task<> runContainerBatch(DashboardModel& model, ContainerBatchAction action, std::set<std::string> ids);

// ---- The sequential run that batch actions and deletions share -------------------------------

// One object of a run: its display name for the failure line, and what is done to it.
struct BatchStep {
    std::string name;
    std::function<QCoro::Task<>()> run;
};

// How the failure of a run over a single object is told: its error as it is (container actions),
// or as a failure line like any other (resource deletions).
enum class LoneFailure { asItIs, asLine };

// Runs the steps one after the other, each awaited before the next. A cancellation ends the run
// at once with that cancellation; any other failure is collected as a line and the run goes on.
// Throws one AppFailure with the lines joined by line feeds when any step failed.
QCoro::Task<> runInTurn(std::vector<BatchStep> steps, LoneFailure lone);

// Sets `containerBatchInProgress`, then runs the steps in turn as one tracked operation of the
// runtime, whose failure becomes the runtime's error. The flag is cleared however the run ends,
// before its failure is reported. The caller has checked the guards.
QCoro::Task<> runBatch(DashboardModel& model, std::vector<BatchStep> steps, LoneFailure lone);

// ---- The context menu of a container row ------------------------------------------------------

struct ContainerMenuEntry {
    std::string title;  // localised
    std::string symbol; // a symbol name of the app's icons
    bool destructive = false;
    bool separatorBefore = false;
    bool enabled = false;
    std::function<void()> trigger; // acts on the targets the menu was built for
};

// "Start", "Stop", "Restart", then after a divider the destructive "Löschen …", for the targets
// of a row's context menu (the selection when the row is selected, else the row alone). Each
// entry is enabled when the filter gives a container for it now; triggering it applies the filter
// again, so a row that the poll removed meanwhile is left out. Start, stop and restart run at
// once; "Löschen …" asks for confirmation first.
std::vector<ContainerMenuEntry> containerMenuEntries(DashboardModel& model, const std::set<std::string>& targets);

} // namespace qb
