// The user's actions on single Docker resources: the one engine request behind them, and the
// container removal, the logs, the inspections and the image pull of the detail pane.

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/host/socket_http.h"
#include "app/host/volume_finder.h"
#include "app/runtime/inventory.h"
#include "app/runtime/resource_requests.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

// Also covers a container stop, where Docker by default gives the container ten seconds before it
// kills it.
constexpr std::chrono::seconds actionTimeout{45};
constexpr std::chrono::seconds inspectionTimeout{30};
// Short, because a re-read that fails is simply skipped and the full synchronisation follows
// anyway.
constexpr std::chrono::seconds rereadTimeout{5};
constexpr std::chrono::seconds pullTimeout{600};

// The object `key` of `object`, or none.
const json::Value* member(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing group, a missing flag and a flag that is not a boolean all count as false. With
// "State" and "Paused", {"State":{"Paused":true}} gives true, {"State":{}} gives false.
bool isTrue(const json::Value& object, const char* outer, const char* inner)
{
    const auto* group = member(object, outer);
    const auto* flag = group == nullptr ? nullptr : member(*group, inner);
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

} // namespace

// Marks the container as in action, does the preparation a network or volume deletion needs, sends
// the request, updates the list and then synchronises. A failure removes the mark and reaches the
// caller, without a synchronisation.
QCoro::Task<> RuntimeManager::send(std::string method, std::string path, std::optional<json::Value> body)
{
    // The runtime can be destroyed during a wait, so this is tested after a wait before members
    // are used again.
    const QPointer self(this);

    // Of two actions on one container, issued together, only the first gets past this point.
    const auto activity = containerActivity(method, path);
    if (activity) {
        // The later action ends without a request and without an error. Nothing waits between this
        // check and setting the mark, so no other coroutine on this thread can slip in between.
        if (containerActivities().contains(activity->id))
            co_return;
        auto activities = containerActivities();
        activities[activity->id] = activity->text;
        setContainerActivities(std::move(activities));
    }
    bool activityShown = activity.has_value();
    // The exchange makes a second call do nothing. Otherwise the failure path could erase a mark
    // that a newer action on the same container has set.
    const auto endActivity = [&] {
        if (!std::exchange(activityShown, false) || !self)
            return;
        auto activities = self->containerActivities();
        activities.erase(activity->id);
        self->setContainerActivities(std::move(activities));
    };

    const auto volume = deletedVolume(method, path);
    std::exception_ptr failure;
    try {
        if (deletesNetwork(method, path)) {
            // The inspection uses the deletion's path without its query: "/networks/abc?x=1"
            // becomes "/networks/abc". Without a "?", find gives npos and substr keeps the whole
            // path.
            const auto answer = co_await SocketHTTP::request({.timeout = inspectionTimeout,
                                                              .socket = dockerSocketPath(),
                                                              .method = "GET",
                                                              .path = path.substr(0, path.find('?'))});
            if (json::decode<DockerNetwork>(answer).isBuiltIn())
                throw AppFailure(localized("Docker-Standardnetzwerke können nicht gelöscht werden."));
            if (!self)
                throw Cancelled();
        } else if (volume && volumeFinder_) {
            // Awaited before the deletion goes out; if it throws, the volume is not deleted.
            co_await volumeFinder_->disconnect(volume);
            if (!self)
                throw Cancelled();
        }

        // Stays empty without a body, so the request can tell "no body" from an empty one.
        std::optional<std::string> encoded;
        if (body)
            encoded = json::write(*body);
        co_await SocketHTTP::request({.timeout = actionTimeout,
                                      .socket = dockerSocketPath(),
                                      .method = method,
                                      .path = path,
                                      .body = std::move(encoded)});
        // Leaves through the failure path, where endActivity does nothing without a runtime, and
        // so never reaches the settings or the synchronisation.
        if (!self)
            throw Cancelled();

        if (activity) {
            // The list shows the action's outcome before the slower synchronisation.
            const auto run = generation();
            // The action itself has succeeded by now, so a failed re-read must not make it look
            // failed.
            try {
                const auto answer = co_await SocketHTTP::request({.timeout = rereadTimeout,
                                                                  .socket = dockerSocketPath(),
                                                                  .method = "GET",
                                                                  .path = "/containers/json?all=1"});
                if (!self)
                    throw Cancelled();
                auto fresh = json::decode<std::vector<DockerContainer>>(answer);
                // A list read from a run that has ended meanwhile is dropped.
                if (generation() == run)
                    setContainers(mergeKeepingOrder(containers(), std::move(fresh)));
            } catch (const Cancelled&) {
                // Passed on, because the code below would use the destroyed runtime.
                throw;
            } catch (const std::exception&) {
                // The synchronisation below reads the list again.
            }
            // Reached after a failed re-read too. From here the container takes new actions, even
            // while the synchronisation still runs.
            endActivity();
        }

        // Only after the engine has deleted the volume. With a and b in the list, deleting a saves
        // just b; deleting c, which is not in it, saves nothing.
        if (volume) {
            auto changed = settings();
            auto& automatic = changed.automaticSMBVolumes;
            if (automatic && std::find(automatic->begin(), automatic->end(), *volume) != automatic->end()) {
                std::erase(*automatic, *volume);
                setSettings(changed);
                changed.save();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        endActivity();
        std::rethrow_exception(failure);
    }
    co_await synchronizeAfterAction();
}

QCoro::Task<> RuntimeManager::removeContainer(std::string id)
{
    if (busy())
        co_return;
    // Held until the coroutine ends, by return or by exception. Meanwhile start and a second
    // removal return at once.
    const auto held = hold(published_.busy, RuntimeProperty::busy);
    const auto container = "/containers/" + pathSegment(id);
    const auto socket = dockerSocketPath();

    // Read before the stop, since a container that removes itself could no longer be inspected
    // afterwards.
    const auto inspected = json::parse(co_await SocketHTTP::request(
        {.timeout = inspectionTimeout, .socket = socket, .method = "GET", .path = container + "/json"}));
    // Sent only to a paused container: Docker answers it with an error for any other, which would
    // end the removal here.
    if (isTrue(inspected, "State", "Paused"))
        co_await SocketHTTP::request(
            {.timeout = inspectionTimeout, .socket = socket, .method = "POST", .path = container + "/unpause"});
    // 304: the container does not run.
    co_await SocketHTTP::request({.timeout = actionTimeout,
                                  .socket = socket,
                                  .method = "POST",
                                  .path = container + "/stop",
                                  .allowedStatuses = {304}});
    // A container that removes itself once stopped is gone (404) or going (409) by now.
    std::set<std::int64_t> removed;
    // For other containers the set stays empty, so a 404 or 409 makes the removal fail.
    if (isTrue(inspected, "HostConfig", "AutoRemove"))
        removed = {404, 409};
    co_await SocketHTTP::request({.timeout = inspectionTimeout,
                                  .socket = socket,
                                  .method = "DELETE",
                                  .path = container,
                                  .allowedStatuses = std::move(removed)});
    co_await synchronizeAfterAction();
}

QCoro::Task<> RuntimeManager::showLogs(std::string containerID)
{
    const QPointer self(this);
    // A ticket shared with inspect. If this load is 7 and an inspection then takes 8, the logs
    // arriving for 7 are dropped.
    const auto load = ++detailLoads_;
    setSelectedContainerID(containerID);
    setContainerDetailMode(ContainerDetailMode::output);
    setContainerSummary(std::nullopt);

    const auto answer = co_await SocketHTTP::request(
        {.timeout = inspectionTimeout,
         .socket = dockerSocketPath(),
         .method = "GET",
         .path = "/containers/" + pathSegment(containerID) + "/logs?stdout=1&stderr=1&tail=500&timestamps=1"});
    if (!self || detailLoads_ != load)
        co_return; // The user has asked for something else meanwhile.
    // Docker puts binary headers between the pieces of output, so they have to go before the text
    // is made valid UTF-8.
    setDetails(validUTF8(demultiplexedLogs(answer)));
}

QCoro::Task<> RuntimeManager::inspect(std::string path)
{
    const QPointer self(this);
    const auto load = ++detailLoads_;
    const auto segments = pathSegments(path);
    std::optional<std::string> container;
    if (segments.size() >= 2 && segments[0] == "containers")
        container = segments[1];
    setSelectedContainerID(container);
    setContainerSummary(std::nullopt);
    auto mode = ContainerDetailMode::output;
    // "/containers/abc/stats?stream=false" shows the resources, "/containers/abc/json" the
    // summary. A stats path without a query counts as a summary.
    if (container)
        mode =
            path.find("/stats?") != std::string::npos ? ContainerDetailMode::resources : ContainerDetailMode::summary;
    setContainerDetailMode(mode);

    const auto answer = co_await SocketHTTP::request(
        {.timeout = inspectionTimeout, .socket = dockerSocketPath(), .method = "GET", .path = path});
    // Selection and mode are compared as well, since they can change without a new load taking a
    // ticket.
    if (!self || detailLoads_ != load || selectedContainerID() != container || containerDetailMode() != mode)
        co_return; // The user has moved on.

    setDetails(prettyJSON(answer)); // clears the summaries
    setContainerDetailMode(mode);
    // Set after setDetails, which would clear it, and from the raw answer instead of the formatted
    // text.
    if (mode == ContainerDetailMode::summary)
        setContainerSummary(answer);
    const std::string kind = segments.empty() ? std::string() : segments[0];
    if (kind == "images")
        setInventorySummary(InventorySummary{.section = "Images", .data = answer});
    else if (kind == "networks")
        setInventorySummary(InventorySummary{.section = "Netzwerke", .data = answer});
}

QCoro::Task<> RuntimeManager::pullImage(std::string reference)
{
    const QPointer self(this);
    const auto answer = co_await SocketHTTP::request(
        {.timeout = pullTimeout, .socket = dockerSocketPath(), .method = "POST", .path = imagePullPath(reference)});
    // Docker can report a failed pull inside an answer whose status says success, so the body has
    // to be searched.
    if (const auto failure = pullFailure(answer))
        throw AppFailure(*failure);
    if (!self)
        co_return;
    setDetails(validUTF8(answer));
    co_await synchronize();
}

bool RuntimeManager::macvlanAvailable() const
{
    // The policy flag comes from the guest's health answer at start, so a chosen bridge alone is
    // not enough.
    return !activeBridgeID().empty() && macvlanPolicyAvailable();
}

std::string RuntimeManager::macvlanUnavailableReason() const
{
    // Meant for when macvlanAvailable is false: the policy is not tested here, so with a bridge
    // the text below is returned in any case. If both are lacking, the bridge is named first.
    if (activeBridgeID().empty())
        return localized("Macvlan ist nur mit Bridge-Anbindung verfügbar.");
    return localized("Für Macvlan bitte unter Runtime das Basisimage aktualisieren.");
}

} // namespace qb
