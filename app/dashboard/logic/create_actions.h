#pragma once

// What the creation sheet's create button does, without widgets: the form as the user filled it
// in, the checks it must pass, the request bodies made from it, and the one operation that pulls
// an image or creates a volume, a network or a container (and starts it). Every check throws
// AppFailure with the German text that the sheet shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/runtime/network_creation.h"
#include "app/runtime/runtime_state.h"
#include "shared/engine_records.h"
#include "shared/json.h"
#include "shared/settings.h"

namespace qb {

class RuntimeManager;

// The sheet's state, the texts as typed. `kind` is the section key the sheet was opened for.
struct CreationForm {
    std::string kind = "Container";
    std::string name{};
    std::string image = "nginx:alpine";
    std::string hostPort = "8080"; // empty: no port binding
    std::string containerPort = "80";
    std::string network = "bridge";
    std::string shareID{};    // the chosen share's id as UUID text, empty for none
    std::string volumeName{}; // the chosen volume, empty for none
    NetworkCreation networkCreation{};
    std::string target = "/usr/share/nginx/html";
    bool readOnly = true;

    bool operator==(const CreationForm&) const = default;
};

// What the container checks and body read of the runtime.
struct ContainerEnvironment {
    std::vector<DockerNetwork> networks{};
    bool macvlanAvailable = false;
    std::string macvlanUnavailableReason{};
    bool ipv6ForNewContainers = false;
    std::vector<HostShare> shares{};
    TextMap shareMounts{}; // a share's host path → where the guest mounted it
};

// A port as typed: an optional sign and decimal digits only, within 1 to 65535; none otherwise.
// The value is range-checked before it is narrowed, so no long number wraps into the range.
std::optional<int> parsePort(std::string_view text);

// The trimmed name, which must be a letter or digit followed by letters, digits, ".", "_" or
// "-"; else "Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden.".
std::string checkedResourceName(std::string_view name);

// The body of POST "/volumes/create" for the trimmed name.
json::Value volumeCreateBody(const std::string& name);

// The checks of a container form in their order: the macvlan policy of the chosen network, the
// ports (only with a host port), the mount path (only with a share or a volume). Returns the
// chosen share when the settings still have it.
std::optional<HostShare> checkContainerForm(const CreationForm& form, const ContainerEnvironment& environment);

// The body of POST "/containers/create" for a checked form; `share` is what the check returned.
json::Value containerCreateBody(const CreationForm& form, const ContainerEnvironment& environment,
                                const std::optional<HostShare>& share);

// The create request's path for the checked, trimmed name.
std::string containerCreatePath(const std::string& name);

// The "Id" of the engine's create answer. A body that is not JSON throws the reader's error; one
// without a string "Id" throws "Container-ID fehlt.".
std::string createdContainerID(std::string_view answer);

// Pulls the image, or creates the volume, the network or the container and starts it, as the
// form's kind says. Throws the first check that fails, or what the runtime's request fails with.
QCoro::Task<> createResource(RuntimeManager& runtime, CreationForm form);

} // namespace qb
