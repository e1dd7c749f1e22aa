/*
 * Prepares saved Docker network descriptions for being created again, by sorting them and by
 * cutting each down to an allowed set of keys.
 */
#include <iterator>
#include <utility>

#include "app/backup/backup_controller.h"

namespace qb {
namespace {

bool isConfigurationOnly(const json::Value& network)
{
    if (!network.is_object())
        return false;
    const auto found = network.find("ConfigOnly");
    // A missing key or a value that is no boolean counts as false; the type test comes first
    // because get would throw on another type.
    return found != network.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

const std::set<std::string>& BackupController::restorableNetworkKeys()
{
    static const std::set<std::string> keys = {"Name",       "Driver",   "Scope",      "EnableIPv4", "EnableIPv6",
                                               "IPAM",       "Internal", "Attachable", "Ingress",    "ConfigOnly",
                                               "ConfigFrom", "Options",  "Labels"};
    return keys;
}

void BackupController::networkRestoreOrder(std::vector<json::Value>& networks)
{
    // Two lists keep the saved order within each group: A, B (ConfigOnly), C becomes B, A, C.
    std::vector<json::Value> first;
    std::vector<json::Value> then;
    for (auto& network : networks)
        (isConfigurationOnly(network) ? first : then).push_back(std::move(network));
    first.insert(first.end(), std::make_move_iterator(then.begin()), std::make_move_iterator(then.end()));
    networks = std::move(first);
}

json::Value BackupController::restorableNetworkFields(const json::Value& network, const std::set<std::string>& allowed)
{
    json::Value kept = json::Value::object();
    if (!network.is_object())
        return kept;
    for (const auto& [key, value] : network.items()) {
        // Nulls go as well as unlisted keys: {"Name": "a", "Id": "1", "Options": null} leaves
        // {"Name": "a"}.
        if (allowed.contains(key) && !value.is_null())
            kept[key] = value;
    }
    return kept;
}

} // namespace qb
