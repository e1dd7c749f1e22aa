#include <set>

#include "companion/terminal_mount_client.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/json.h"

namespace qb {
namespace {

using json::Value;

// The model writes a literal "$" as "$$", the way a compose file must spell it.
std::string unescaped(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '$')
            ++i;
    }
    return result;
}

const Value* member(const Value& object, const std::string& key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* text(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// The entries of a service's list under `key`, when it is a list of objects only.
const Value* objectList(const Value& service, const char* key)
{
    const Value* list = member(service, key);
    if (!list || !list->is_array())
        return nullptr;
    for (const auto& entry : *list) {
        if (!entry.is_object())
            return nullptr;
    }
    return list;
}

} // namespace

std::vector<BindRequirement> TerminalMountClient::composeBinds(std::string_view model, std::string_view directory)
{
    const Value top = json::parse(model);
    const Value* services = top.is_object() ? member(top, "services") : nullptr;
    if (!services || !services->is_object())
        throw AppFailure("Ungültige Compose-Konfiguration.");
    for (const auto& [name, service] : services->items()) {
        if (!service.is_object())
            throw AppFailure("Ungültige Compose-Konfiguration.");
    }
    const auto host = [&](const std::string& path) {
        return DockerRunParser::absolutePath(unescaped(path), directory);
    };

    std::vector<BindRequirement> binds;
    for (const auto& [name, service] : services->items()) {
        const Value* volumes = objectList(service, "volumes");
        for (const auto& volume : volumes ? *volumes : Value::array()) {
            const std::string* type = text(volume, "type");
            const std::string* source = text(volume, "source");
            if (!type || *type != "bind" || !source)
                continue;
            const Value* readOnly = member(volume, "read_only");
            binds.push_back(
                {.source = host(*source), .readOnly = readOnly && readOnly->is_boolean() && readOnly->get<bool>()});
        }
    }
    for (const char* key : {"secrets", "configs"}) {
        std::set<std::string> used;
        for (const auto& [name, service] : services->items()) {
            const Value* list = objectList(service, key);
            for (const auto& entry : list ? *list : Value::array()) {
                if (const std::string* source = text(entry, "source"))
                    used.insert(*source);
            }
        }
        const Value* definitions = member(top, key);
        if (!definitions || !definitions->is_object())
            continue;
        for (const auto& name : used) {
            const Value* definition = member(*definitions, name);
            const std::string* file = definition && definition->is_object() ? text(*definition, "file") : nullptr;
            if (file)
                binds.push_back({.source = host(*file), .readOnly = true});
        }
    }
    return binds;
}

} // namespace qb
