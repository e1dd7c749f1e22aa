/*
 * Prepares deletions for confirmation and runs them once confirmed. The functions that take a
 * selection store a DeleteRequest in the model, the dialog's texts are read back from there, and
 * performDeletion picks the way to run it by the type of its target. Containers and resource lists
 * run as batches, a single endpoint as one tracked operation.
 */
#include "app/dashboard/logic/deletion_requests.h"

#include <utility>
#include <variant>

#include "app/dashboard/logic/container_batch.h"
#include "app/runtime/runtime_manager.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {
namespace {

// Puts line breaks between the lines only, with none at the end: "a" and "b" give "a\nb", and an
// empty list gives an empty string.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    return joined;
}

bool isDefaultNetwork(const DockerNetwork& network)
{
    return std::ranges::find(DockerNetwork::builtInNames, network.Name) != DockerNetwork::builtInNames.end();
}

} // namespace

std::string imageEndpoint(const DockerImage& image)
{
    return "/images/" + image.Id;
}

std::string volumeEndpoint(std::string_view name)
{
    return "/volumes/" + pathSegment(name);
}

std::string networkEndpoint(const DockerNetwork& network)
{
    return "/networks/" + pathSegment(network.Id);
}

// Walks the runtime's current lists rather than the ids, so an id whose object has vanished is
// dropped and the result follows the list's order. Built-in networks are left out even when
// selected. Any other section, "Container" included, gives an empty result.
std::vector<ResourceDeletion> resourceDeletions(const DashboardModel& model, const std::set<std::string>& ids)
{
    const RuntimeManager& runtime = model.runtime();
    const auto& section = model.section();
    std::vector<ResourceDeletion> deletions;
    if (section == "Images") {
        for (const auto& image : runtime.images())
            if (ids.contains(image.Id))
                deletions.push_back({image.name(), imageEndpoint(image)});
    } else if (section == "Volumes") {
        for (const auto& volume : runtime.volumes())
            if (ids.contains(volume.Name))
                deletions.push_back({volume.Name, volumeEndpoint(volume.Name)});
    } else if (section == "Netzwerke") {
        for (const auto& network : runtime.networks())
            if (ids.contains(network.Id) && !isDefaultNetwork(network))
                deletions.push_back({network.Name, networkEndpoint(network)});
    }
    return deletions;
}

void batchResourceDeletion(DashboardModel& model, const std::set<std::string>& ids)
{
    auto deletions = resourceDeletions(model, ids);
    // With nothing left to delete, no dialog is requested and the model's pending deletion stays
    // as it was.
    if (deletions.empty())
        return;
    auto title = model.section() == "Volumes" ? localized("Ausgewählte Volumes und ihre Daten endgültig löschen?")
                                              : localized("Ausgewählte Objekte löschen?");
    // The names are copied out before the deletions are moved into the request.
    std::vector<std::string> names;
    for (const auto& deletion : deletions)
        names.push_back(deletion.name);
    model.setDeletion(
        DeleteRequest{std::move(title), DeleteRequest::Resources{std::move(deletions)}, joinedLines(names)});
}

// Title, names and ids all come from the containers that batchContainers returns, not from the ids
// passed in, so the dialog lists exactly what the request holds.
void confirmContainerDeletion(DashboardModel& model, const std::set<std::string>& ids)
{
    const auto containers = batchContainers(model, ContainerBatchAction::remove, ids);
    if (containers.empty())
        return;
    DeleteRequest::Containers target;
    std::vector<std::string> names;
    for (const auto& container : containers) {
        target.ids.insert(container.Id);
        names.push_back(container.name());
    }
    // A single container is named in the title and needs no message; several get a general title,
    // with the note on running containers and one name per line below it.
    if (containers.size() == 1) {
        model.setDeletion(
            DeleteRequest{localized("Container %1 löschen? Falls er läuft, wird er zuerst gestoppt.", {names.front()}),
                          std::move(target)});
        return;
    }
    model.setDeletion(
        DeleteRequest{localized("Ausgewählte Container löschen?"), std::move(target),
                      localized("Laufende Container werden zuerst gestoppt.") + "\n\n" + joinedLines(names)});
}

// The fallback title covers the time when no deletion is pending, so a caller may ask at any
// moment.
std::string deleteConfirmTitle(const DashboardModel& model)
{
    const auto& pending = model.deletion();
    return pending ? pending->title : localized("Löschen?");
}

std::optional<std::string> deleteConfirmMessage(const DashboardModel& model)
{
    const auto& pending = model.deletion();
    return pending ? pending->message : std::nullopt;
}

std::string deleteConfirmButtonTitle()
{
    return localized("Löschen");
}

QCoro::Task<> performDeletion(DashboardModel& model)
{
    const auto& pending = model.deletion();
    if (!pending)
        co_return;
    // The overload takes the request by value, so this copies it. Clearing or replacing the
    // model's deletion while the work is suspended therefore does not affect the running one.
    co_await performDeletion(model, *pending);
}

QCoro::Task<> performDeletion(DashboardModel& model, DeleteRequest request)
{
    // The pointers from get_if refer to this coroutine's own parameter and stay valid across the
    // awaits.
    if (const auto* containers = std::get_if<DeleteRequest::Containers>(&request.target)) {
        co_await runContainerBatch(model, ContainerBatchAction::remove, containers->ids);
    } else if (const auto* resources = std::get_if<DeleteRequest::Resources>(&request.target)) {
        co_await deleteResources(model, resources->deletions);
    } else if (const auto* endpoint = std::get_if<DeleteRequest::Endpoint>(&request.target)) {
        RuntimeManager& runtime = model.runtime();
        // The lambda holds its own copy of the path and sends nothing until it is called.
        co_await runtime.trackOperation([&runtime, path = endpoint->path] { return runtime.send("DELETE", path); });
    }
}

// Takes the list by value, which lets it move the names and endpoints into the steps while the
// caller's request stays intact.
QCoro::Task<> deleteResources(DashboardModel& model, std::vector<ResourceDeletion> deletions)
{
    RuntimeManager& runtime = model.runtime();
    // Returns without an error or a notice when the runtime is not ready or busy, or when a
    // container batch is running. This is tested here, at the start, because the state may have
    // changed since the dialog opened.
    if (!runtime.isReady() || runtime.busy() || model.containerBatchInProgress() || deletions.empty())
        co_return;
    // Each step pairs the display name with a function that sends its DELETE, so building the list
    // starts no request; runBatch receives them all together.
    std::vector<BatchStep> steps;
    for (auto& deletion : deletions)
        steps.push_back({std::move(deletion.name),
                         [&runtime, path = std::move(deletion.endpoint)] { return runtime.send("DELETE", path); }});
    co_await runBatch(model, std::move(steps), LoneFailure::asLine);
}

} // namespace qb
