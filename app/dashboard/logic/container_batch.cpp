/*
 * Filters containers by state and carries out an action on them one at a time. A menu entry's
 * trigger leads through runContainerBatch, which filters and makes one step per container, to
 * runBatch, which raises the model's flag and hands the run to the runtime as a tracked operation.
 * Inside it runInTurn awaits each step and gathers the failures. The flag belongs to a BatchFlag
 * object that travels with the run, so its lifetime decides when the next batch can begin.
 */
#include "app/dashboard/logic/container_batch.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <QPointer>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {
namespace {

// The symbol of the toolbar's "Starten", which "Start" shows too.
constexpr std::string_view startSymbolName = "play.fill";

bool oneOf(std::string_view state, std::initializer_list<std::string_view> states)
{
    return std::ranges::find(states, state) != states.end();
}

// Removal has no path here because act sends it through removeContainer and returns before asking
// for one.
std::string_view actionPath(ContainerBatchAction action)
{
    switch (action) {
    case ContainerBatchAction::start:
        return "/start";
    case ContainerBatchAction::stop:
        return "/stop";
    case ContainerBatchAction::restart:
        return "/restart";
    case ContainerBatchAction::remove:
        break;
    }
    return "";
}

// What the run does to one container, with its state as it was when the run took it.
QCoro::Task<> act(RuntimeManager& runtime, ContainerBatchAction action, DockerContainer container)
{
    const auto path = "/containers/" + pathSegment(container.Id);
    if (action == ContainerBatchAction::remove) {
        // The removal returns without a word while the runtime is busy: that container is not
        // removed, and the run must say so rather than count it as done.
        if (runtime.busy())
            throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
        co_await runtime.removeContainer(container.Id);
        co_return;
    }
    // A paused container is resumed first: a restart of one sends "/unpause", then "/restart". If
    // the first request throws, the second is not sent and the step fails.
    if (container.State == "paused")
        co_await runtime.send("POST", path + "/unpause");
    co_await runtime.send("POST", path + std::string(actionPath(action)));
}

// Clears the flag however the run ends, before its failure is reported.
class BatchFlag {
public:
    explicit BatchFlag(DashboardModel& model) : model_(&model) { model.setContainerBatchInProgress(true); }
    // Not copyable, since the destructor of a copy would clear the flag while the run is still
    // going.
    BatchFlag(const BatchFlag&) = delete;
    BatchFlag& operator=(const BatchFlag&) = delete;
    ~BatchFlag()
    {
        if (model_)
            model_->setContainerBatchInProgress(false);
    }

private:
    // Becomes null when the model is destroyed before the run ends; the destructor then leaves it
    // alone.
    QPointer<DashboardModel> model_;
};

QCoro::Task<> runHoldingFlag(std::shared_ptr<BatchFlag> flag, std::vector<BatchStep> steps, LoneFailure lone)
{
    // The flag moves into a local because locals are destroyed when the body ends or throws,
    // before the awaiting code sees the result. A coroutine parameter would live as long as the
    // coroutine's frame and could clear the flag too late.
    const auto held = std::move(flag);
    co_await runInTurn(std::move(steps), lone);
}

} // namespace

// A state that no list names, such as "dead", allows removal only; "removing" allows nothing.
bool batchActionApplies(ContainerBatchAction action, std::string_view state)
{
    switch (action) {
    case ContainerBatchAction::start:
        return oneOf(state, {"created", "exited"});
    case ContainerBatchAction::stop:
        return oneOf(state, {"running", "paused", "restarting"});
    case ContainerBatchAction::restart:
        return oneOf(state, {"created", "exited", "running", "paused", "restarting"});
    case ContainerBatchAction::remove:
        return state != "removing";
    }
    return false;
}

std::vector<DockerContainer> batchContainers(const DashboardModel& model, ContainerBatchAction action,
                                             const std::set<std::string>& ids)
{
    const RuntimeManager& runtime = model.runtime();
    // Checked before any container, so that menu entries turn off and a second run finds nothing
    // while one is going.
    if (!runtime.isReady() || runtime.busy() || model.containerBatchInProgress())
        return {};
    std::vector<DockerContainer> taken;
    for (const auto& container : runtime.containers())
        if (ids.contains(container.Id) && !runtime.containerActivities().contains(container.Id) &&
            batchActionApplies(action, container.State))
            taken.push_back(container);
    return taken;
}

QCoro::Task<> runInTurn(std::vector<BatchStep> steps, LoneFailure lone)
{
    // With a single step and asItIs the original exception is rethrown with its type; otherwise
    // even one failure becomes an AppFailure line.
    const bool bare = lone == LoneFailure::asItIs && steps.size() == 1;
    std::string lines;
    for (auto& step : steps) {
        std::exception_ptr failure;
        try {
            co_await step.run();
        } catch (const Cancelled&) {
            // Must come before the general handler, which would turn the cancellation into a
            // failure line. Lines gathered so far are dropped.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (bare)
            std::rethrow_exception(failure);
        if (!lines.empty())
            lines += '\n';
        // A step "web" that fails with "timeout" gives "web: timeout".
        lines += step.name + ": " + describe(failure);
    }
    if (!lines.empty())
        throw AppFailure(lines);
}

QCoro::Task<> runContainerBatch(DashboardModel& model, ContainerBatchAction action, std::set<std::string> ids)
{
    // The filter runs before the flag is raised; afterwards it would give nothing.
    auto containers = batchContainers(model, action, ids);
    if (containers.empty())
        co_return;
    RuntimeManager& runtime = model.runtime();
    std::vector<BatchStep> steps;
    for (auto& container : containers) {
        auto name = container.name();
        // This lambda is no coroutine itself: act receives its own copy of the container, so the
        // running task does not depend on the closure's captures.
        steps.push_back({std::move(name), [&runtime, action, container = std::move(container)] {
                             return act(runtime, action, container);
                         }});
    }
    co_await runBatch(model, std::move(steps), LoneFailure::asItIs);
}

QCoro::Task<> runBatch(DashboardModel& model, std::vector<BatchStep> steps, LoneFailure lone)
{
    // Raised before the operation is handed over, so no second batch passes the filter in between.
    auto flag = std::make_shared<BatchFlag>(model);
    co_await model.runtime().trackOperation([flag = std::move(flag), steps = std::move(steps), lone]() mutable {
        // The flag is moved on, not copied, as a reference left in the closure would keep it set
        // after the run. The closure therefore works for one call only.
        return runHoldingFlag(std::move(flag), std::move(steps), lone);
    });
}

std::vector<ContainerMenuEntry> containerMenuEntries(DashboardModel& model, const std::set<std::string>& targets)
{
    const auto applies = [&](ContainerBatchAction action) { return !batchContainers(model, action, targets).empty(); };
    // The targets are captured by value and outlive the menu's own set; the model is held by
    // reference and must outlive the entries.
    const auto run = [&model, targets](ContainerBatchAction action) {
        return [&model, targets, action] { runContainerBatch(model, action, targets); };
    };
    return {
        {localized("Start"), std::string(startSymbolName), false, false, applies(ContainerBatchAction::start),
         run(ContainerBatchAction::start)},
        {localized("Stop"), "stop.fill", false, false, applies(ContainerBatchAction::stop),
         run(ContainerBatchAction::stop)},
        {localized("Restart"), "arrow.clockwise", false, false, applies(ContainerBatchAction::restart),
         run(ContainerBatchAction::restart)},
        {localized("Löschen …"), "trash", true, true, applies(ContainerBatchAction::remove),
         [&model, targets] { confirmContainerDeletion(model, targets); }},
    };
}

} // namespace qb
