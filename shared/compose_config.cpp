/*
 * Finds the host paths in a parsed Compose configuration and converts paths between their "$$" and
 * "$" spellings. The lookup helpers answer null for a missing key or an unexpected type, so
 * hostPaths passes over odd entries instead of failing on them. Its results point into the
 * caller's tree, which is why the tree is taken as non-const: assigning to a found string changes
 * the configuration itself. Such a string is still in Compose spelling, so it goes through
 * unescaped before use as a path and through escaped before it is written back.
 */
#include "shared/compose_config.h"

#include <set>

namespace qb::ComposeConfig {
namespace {

using json::Value;

Value* member(Value& object, const std::string& key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Value* text(Value& object, const char* key)
{
    Value* value = member(object, key);
    return value && value->is_string() ? value : nullptr;
}

bool isObjectOfObjects(const Value& value)
{
    if (!value.is_object())
        return false;
    for (const auto& [name, entry] : value.items()) {
        if (!entry.is_object())
            return false;
    }
    return true;
}

// The entries of a service's list under `key`, when it is a list of objects only.
Value* objectList(Value& service, const char* key)
{
    Value* list = member(service, key);
    if (!list || !list->is_array())
        return nullptr;
    for (const auto& entry : *list) {
        if (!entry.is_object())
            return nullptr;
    }
    return list;
}

} // namespace

std::optional<std::vector<HostPath>> hostPaths(Value& configuration)
{
    // nullopt means the shape was not recognised; an empty list means it was, and nothing is
    // mounted.
    Value* services = configuration.is_object() ? member(configuration, "services") : nullptr;
    if (!services || !isObjectOfObjects(*services))
        return std::nullopt;

    std::vector<HostPath> paths;
    for (auto& [name, service] : services->items()) {
        Value* volumes = objectList(service, "volumes");
        if (!volumes)
            continue;
        for (auto& volume : *volumes) {
            const Value* type = text(volume, "type");
            Value* source = text(volume, "source");
            // The null tests must stay in front of get_ref, which reads through the pointer.
            if (!type || type->get_ref<const std::string&>() != "bind" || !source)
                continue;
            const Value* readOnly = member(volume, "read_only");
            // Only a real boolean true counts: a missing value or the string "true" leaves the
            // path writable.
            paths.push_back({.text = source, .readOnly = readOnly && readOnly->is_boolean() && readOnly->get<bool>()});
        }
    }
    for (const char* key : {"secrets", "configs"}) {
        // Two services that use the same secret give one path. The set also orders the paths by
        // name, not by first use.
        std::set<std::string> used;
        for (auto& [name, service] : services->items()) {
            Value* list = objectList(service, key);
            if (!list)
                continue;
            for (auto& entry : *list) {
                if (const Value* source = text(entry, "source"))
                    used.insert(source->get<std::string>());
            }
        }
        Value* definitions = member(configuration, key);
        if (!definitions || !definitions->is_object())
            continue;
        for (const auto& name : used) {
            // A name that a service uses but nobody defines gives null here and is skipped.
            Value* definition = member(*definitions, name);
            if (Value* file = definition && definition->is_object() ? text(*definition, "file") : nullptr)
                paths.push_back({.text = file, .readOnly = true});
        }
    }
    return paths;
}

// Reads pairs from left to right: a$$b gives a$b, $$$$ gives $$, and a "$" without a partner is
// kept.
std::string unescaped(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '$')
            ++i;
    }
    return result;
}

// Doubles each "$", so a$b becomes a$$b and unescaped turns it back into a$b.
std::string escaped(std::string_view path)
{
    std::string result;
    result.reserve(path.size());
    for (const char c : path) {
        result += c;
        if (c == '$')
            result += '$';
    }
    return result;
}

} // namespace qb::ComposeConfig
