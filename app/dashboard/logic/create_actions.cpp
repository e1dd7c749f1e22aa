/*
 * Turns a filled-in creation form into engine requests. Text checks come first, then
 * checkContainerForm tests a container form against a snapshot of the runtime and hands back the
 * chosen share, from which containerCreateBody builds the JSON. createResource drives these steps:
 * images, volumes and networks each take one call and return early, while a container is created,
 * its id read from the answer, and then started. The runtime is used again after suspensions, so
 * that path tests that it still exists before going on.
 */
#include "app/dashboard/logic/create_actions.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/runtime/runtime_manager.h"
#include "platform/async/cancellation.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/integers.h"
#include "shared/texts.h"

namespace qb {
namespace {

constexpr int highestPort = 65535;

// Compares plain ASCII ranges, independent of the locale. The bytes of a non-ASCII letter in UTF-8
// match none of them, so a name such as "büro" is refused.
bool isASCIIAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isNameCharacter(char c)
{
    return isASCIIAlphanumeric(c) || c == '_' || c == '.' || c == '-';
}

std::string portKey(int port)
{
    return std::to_string(port) + "/tcp";
}

bool choosesMount(const CreationForm& form)
{
    return !form.shareID.empty() || !form.volumeName.empty();
}

// The source is the path where the guest mounted the share, or the host path when shareMounts has
// no entry for it. A read-only share stays read-only even if the form asks for write access.
json::Value shareMount(const CreationForm& form, const ContainerEnvironment& environment, const HostShare& share)
{
    const auto mounted = environment.shareMounts.find(share.path);
    return {
        {"Type", "bind"},
        {"Source", mounted != environment.shareMounts.end() ? mounted->second : share.path},
        {"Target", form.target},
        {"ReadOnly", form.readOnly || share.readOnly},
    };
}

json::Value volumeMount(const CreationForm& form)
{
    return {{"Type", "volume"}, {"Source", form.volumeName}, {"Target", form.target}, {"ReadOnly", form.readOnly}};
}

} // namespace

std::optional<int> parsePort(std::string_view text)
{
    const auto value = signedInteger(text);
    // For example, 4294967376 would become 80 if it were narrowed to 32 bits first; here it fails
    // the upper bound.
    if (!value || *value < 1 || *value > highestPort)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::string checkedResourceName(std::string_view name)
{
    const std::string_view trimmedName = characters::trimmed(name);
    // The empty test must come first, because front() needs at least one character. " web-1 "
    // gives "web-1", while "-web" fails on its first character.
    if (trimmedName.empty() || !isASCIIAlphanumeric(trimmedName.front()) ||
        !std::ranges::all_of(trimmedName, isNameCharacter))
        throw AppFailure(localized("Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden."));
    return std::string(trimmedName);
}

json::Value volumeCreateBody(const std::string& name)
{
    return {{"Name", name}};
}

std::optional<HostShare> checkContainerForm(const CreationForm& form, const ContainerEnvironment& environment)
{
    // Looks the form's network up by name in the snapshot; a name that is not listed there counts
    // as not macvlan.
    const bool macvlan = std::ranges::any_of(environment.networks, [&](const DockerNetwork& network) {
        return network.Name == form.network && network.Driver == "macvlan";
    });
    if (macvlan && !environment.macvlanAvailable)
        throw AppFailure(environment.macvlanUnavailableReason);

    // An empty host port means no binding, so the container port is then not looked at, whatever
    // it holds.
    if (!form.hostPort.empty() && (!parsePort(form.hostPort) || !parsePort(form.containerPort)))
        throw AppFailure(localized("Ports müssen zwischen 1 und 65535 liegen."));

    if (!choosesMount(form))
        return std::nullopt;
    // "/data" passes; "data" and "/" are refused. Without a share or volume the target is never
    // used and so not checked.
    if (!form.target.starts_with('/') || form.target == "/")
        throw AppFailure(localized("Container-Mount benötigt einen absoluten Pfad unterhalb von /."));
    // Compares text with text, so shareID must be spelled exactly as text() writes the id.
    const auto share = std::ranges::find_if(
        environment.shares, [&](const HostShare& candidate) { return candidate.id.text() == form.shareID; });
    // A form with only a volume also ends here, since its empty shareID matches no share;
    // containerCreateBody then takes the volume.
    if (share == environment.shares.end())
        return std::nullopt;
    // Returned as a copy: createResource passes a temporary environment, which is gone by the time
    // the share is used.
    return *share;
}

json::Value containerCreateBody(const CreationForm& form, const ContainerEnvironment& environment,
                                const std::optional<HostShare>& share)
{
    json::Value hostConfig = {{"NetworkMode", form.network}};
    json::Value exposedPorts = json::Value::object();
    if (!form.hostPort.empty()) {
        const auto hostPort = parsePort(form.hostPort);
        const auto containerPort = parsePort(form.containerPort);
        // Repeats the form check so that both optionals hold a value before they are dereferenced
        // below.
        if (!hostPort || !containerPort)
            throw AppFailure(localized("Ports müssen zwischen 1 und 65535 liegen."));
        const std::string key = portKey(*containerPort);
        hostConfig["PortBindings"] = {
            {key, json::Value::array(
                      {{{"HostPort", std::to_string(*hostPort)},
                        {"HostIp", environment.ipv6ForNewContainers ? std::string() : std::string("0.0.0.0")}}})}};
        exposedPorts[key] = json::Value::object();
    }
    // A share takes precedence over a volume; with neither, the body has no "Mounts" at all.
    if (share)
        hostConfig["Mounts"] = json::Value::array({shareMount(form, environment, *share)});
    else if (!form.volumeName.empty())
        hostConfig["Mounts"] = json::Value::array({volumeMount(form)});
    return {{"Image", form.image}, {"HostConfig", std::move(hostConfig)}, {"ExposedPorts", std::move(exposedPorts)}};
}

std::string containerCreatePath(const std::string& name)
{
    // The name passed the name check: it needs no encoding.
    return "/containers/create?name=" + name;
}

std::string createdContainerID(std::string_view answer)
{
    const json::Value created = json::parse(answer);
    // The order matters: the key is looked up only in an object, and its type is read only once
    // the key is known to exist.
    if (!created.is_object() || !created.contains("Id") || !created["Id"].is_string())
        throw AppFailure(localized("Container-ID fehlt."));
    return created["Id"].get<std::string>();
}

QCoro::Task<> createResource(RuntimeManager& runtime, CreationForm form)
{
    // Becomes null when the runtime is destroyed, which can happen while this coroutine is
    // suspended; the plain reference would then dangle.
    const QPointer<RuntimeManager> alive(&runtime);
    const auto ensureAlive = [&] {
        if (!alive)
            throw Cancelled();
    };
    // An image pull uses form.image alone, so only the other kinds must have a valid name.
    const std::string name =
        form.kind == "Images" ? std::string(characters::trimmed(form.name)) : checkedResourceName(form.name);

    if (form.kind == "Images") {
        co_await runtime.pullImage(form.image);
        co_return;
    }
    if (form.kind == "Volumes") {
        co_await runtime.send("POST", "/volumes/create", volumeCreateBody(name));
        co_return;
    }
    if (form.kind == "Netzwerke") {
        if (form.networkCreation.driver == NetworkDriver::macvlan && !runtime.macvlanAvailable())
            throw AppFailure(localized("Macvlan ist nur mit Bridge-Anbindung verfügbar."));
        co_await runtime.send("POST", "/networks/create", form.networkCreation.payload(name));
        co_return;
    }

    // A function rather than a value, so that each call reads the runtime's state afresh.
    const auto environment = [&runtime] {
        return ContainerEnvironment{
            .networks = runtime.networks(),
            .macvlanAvailable = runtime.macvlanAvailable(),
            .macvlanUnavailableReason = runtime.macvlanUnavailableReason(),
            .ipv6ForNewContainers = runtime.settings().createsIPv6Containers(),
            .shares = runtime.settings().shares,
            .shareMounts = runtime.shareMounts(),
        };
    };
    const auto share = checkContainerForm(form, environment());
    if (share) {
        // The guest mounts the current shares first, so that the bind names where it put this one.
        co_await runtime.updateGuestShares();
        ensureAlive();
    }
    // The environment is read a second time because updateGuestShares may have changed shareMounts
    // since the check; the first snapshot could lack this share's guest path.
    const std::string body = json::write(containerCreateBody(form, environment(), share));
    const std::string answer = co_await runtime.dockerRequest("POST", containerCreatePath(name), body);
    ensureAlive();
    const std::string id = createdContainerID(answer);
    // Creating and starting are two requests, so when the start fails the container already
    // exists.
    co_await runtime.send("POST", "/containers/" + pathSegment(id) + "/start");
}

} // namespace qb
