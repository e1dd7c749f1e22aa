/*
 * Decides whether a network may be re-created under another name and builds the body for doing so,
 * from JSON the engine returned. `networkRenamePayload` checks the new name, then the kind of
 * network, then its attached containers, and only then copies settings. The two list queries check
 * their input's shape first and throw on anything but an array of objects. Below that level the
 * small lookup helpers treat a missing key and a value of the wrong type alike, as absent.
 */
#include "app/runtime/network_rename.h"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>

#include "app/runtime/network_creation.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

// Compared exactly, so "Bridge" is not reserved. The list guards both the new name and the network
// being renamed.
constexpr std::array<std::string_view, 3> reservedNames{"bridge", "host", "none"};

// The settings of a network that its create body carries over.
constexpr std::array<const char*, 9> copiedKeys{"Driver",      "Scope", "Internal", "Attachable", "EnableIPv4",
                                                ipv6SwitchKey, "IPAM",  "Options",  "Labels"};

constexpr const char* invalidAnswer = "Ungültige Netzwerkantwort.";
constexpr const char* badName = "Ungültiger Netzwerkname. Buchstaben, Zahlen, Punkt, Unterstrich und Bindestrich "
                                "verwenden; Systemnamen sind reserviert.";
constexpr const char* notOwnLocal = "Nur eigene lokale Bridge-, macvlan- und ipvlan-Netzwerke können umbenannt werden.";
constexpr const char* inUse = "Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; Stoppen "
                              "allein genügt nicht.";

bool isReserved(std::string_view name)
{
    return std::find(reservedNames.begin(), reservedNames.end(), name) != reservedNames.end();
}

// One to 255 characters, starting with a letter or digit.
bool isNetworkName(const std::string& name)
{
    static const std::regex pattern("^[a-zA-Z0-9][a-zA-Z0-9_.-]{0,254}$");
    return std::regex_match(name, pattern) && !isReserved(name);
}

// Accepts any JSON value and gives null for one that is not an object, so callers can chain
// lookups without type checks. A key holding JSON null is still found. The pointer leads into
// `object` and is valid only while that stays unchanged.
const json::Value* member(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json::Value& object, const char* key)
{
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool isTrue(const json::Value& object, const char* key)
{
    const auto* value = member(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool isOwnLocalNetwork(const json::Value& inspected)
{
    const auto name = text(inspected, "Name");
    const auto driver = text(inspected, "Driver");
    // An empty optional is unequal to "local", so a network without a readable scope is refused as
    // well.
    if (!name || isReserved(*name) || !driver || !networkDriver(*driver) || text(inspected, "Scope") != "local")
        return false;
    if (isTrue(inspected, "Ingress") || isTrue(inspected, "ConfigOnly"))
        return false;
    const auto* configFrom = member(inspected, "ConfigFrom");
    // An object whose "Network" is empty names no source and does not disqualify the network; only
    // a non-empty name does.
    if (configFrom != nullptr && configFrom->is_object()) {
        const auto from = text(*configFrom, "Network");
        if (from && !from->empty())
            return false;
    }
    return true;
}

// An empty array passes, and both queries then answer false.
void requireArrayOfObjects(const json::Value& list)
{
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const auto& e) { return e.is_object(); }))
        throw AppFailure(localized(invalidAnswer));
}

} // namespace

json::Value networkRenamePayload(const json::Value& inspected, const std::string& name)
{
    if (!isNetworkName(name))
        throw AppFailure(localized(badName));
    if (!isOwnLocalNetwork(inspected))
        throw AppFailure(localized(notOwnLocal));
    const auto* attached = member(inspected, "Containers");
    // A missing or empty "Containers" counts as unused. `containersUseNetwork` asks the same
    // question from the containers' side.
    if (attached != nullptr && attached->is_object() && !attached->empty())
        throw AppFailure(localized(inUse));

    json::Value body{{"Name", name}};
    // A key the answer lacks stays out of the new body instead of getting an invented value; a
    // null is copied as null.
    for (const auto* key : copiedKeys)
        if (const auto* value = member(inspected, key))
            body[key] = *value;
    return body;
}

bool networkNameTaken(const json::Value& networks, const std::string& name)
{
    requireArrayOfObjects(networks);
    // A network without a readable "Name" gives an empty optional, which equals no string and so
    // never matches.
    return std::any_of(networks.begin(), networks.end(),
                       [&](const json::Value& network) { return text(network, "Name") == name; });
}

bool containersUseNetwork(const json::Value& containers, const std::string& id, const std::string& name)
{
    requireArrayOfObjects(containers);
    return std::any_of(containers.begin(), containers.end(), [&](const json::Value& container) {
        const auto* settings = member(container, "NetworkSettings");
        const auto* networks = settings == nullptr ? nullptr : member(*settings, "Networks");
        // One entry that is not an object makes the whole map unusable; the decision then rests on
        // the network mode below.
        if (networks != nullptr && networks->is_object() &&
            std::all_of(networks->begin(), networks->end(), [](const auto& n) { return n.is_object(); })) {
            // Either the key or the recorded id is enough, so an attachment is found even if only
            // one of them matches.
            for (const auto& [attachedName, attached] : networks->items())
                if (attachedName == name || text(attached, "NetworkID") == id)
                    return true;
        }
        const auto* hostConfig = member(container, "HostConfig");
        const auto mode = hostConfig == nullptr ? std::nullopt : text(*hostConfig, "NetworkMode");
        // The mode may hold the name or the id. An absent mode is an empty optional and equals
        // neither.
        return mode == name || mode == id;
    });
}

std::string recoveryFileContents(const json::Value& body)
{
    // `dump` throws on strings that are not valid UTF-8; the library's exception is turned into
    // the project's own type here.
    try {
        return body.dump(2); // objects keep their keys sorted
    } catch (const json::Value::exception& error) {
        throw json::Error(error.what()); // a text that is not UTF-8
    }
}

} // namespace qb
