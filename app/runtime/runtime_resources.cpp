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
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds actionTimeout{45};
constexpr std::chrono::seconds inspectionTimeout{30};
constexpr std::chrono::seconds rereadTimeout{5};

} // namespace

QCoro::Task<> RuntimeManager::send(std::string method, std::string path, std::optional<json::Value> body)
{
    const QPointer self(this);

    // Of two actions on one container, issued together, only the first gets past this point.
    const auto activity = containerActivity(method, path);
    if (activity) {
        if (containerActivities().contains(activity->id))
            co_return;
        auto activities = containerActivities();
        activities[activity->id] = activity->text;
        setContainerActivities(std::move(activities));
    }
    bool activityShown = activity.has_value();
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
            const auto answer = co_await SocketHTTP::request({.timeout = inspectionTimeout,
                                                              .socket = dockerSocketPath(),
                                                              .method = "GET",
                                                              .path = path.substr(0, path.find('?'))});
            if (json::decode<DockerNetwork>(answer).isBuiltIn())
                throw AppFailure(localized("Docker-Standardnetzwerke können nicht gelöscht werden."));
            if (!self)
                throw Cancelled();
        } else if (volume && volumeFinder_) {
            co_await volumeFinder_->disconnect(volume);
            if (!self)
                throw Cancelled();
        }

        std::optional<std::string> encoded;
        if (body)
            encoded = json::write(*body);
        co_await SocketHTTP::request({.timeout = actionTimeout,
                                      .socket = dockerSocketPath(),
                                      .method = method,
                                      .path = path,
                                      .body = std::move(encoded)});
        if (!self)
            throw Cancelled();

        if (activity) {
            // The list shows the action's outcome before the slower synchronisation.
            const auto run = generation();
            try {
                const auto answer = co_await SocketHTTP::request({.timeout = rereadTimeout,
                                                                  .socket = dockerSocketPath(),
                                                                  .method = "GET",
                                                                  .path = "/containers/json?all=1"});
                if (!self)
                    throw Cancelled();
                auto fresh = json::decode<std::vector<DockerContainer>>(answer);
                if (generation() == run)
                    setContainers(mergeKeepingOrder(containers(), std::move(fresh)));
            } catch (const Cancelled&) {
                throw;
            } catch (const std::exception&) {
                // The synchronisation below reads the list again.
            }
            endActivity();
        }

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

} // namespace qb
