/*
 * Holds what the app and the helper must agree on: the request lines, each one JSON object ended
 * by a newline, and the folder names below the run folder.
 */
#include "platform/linux/shares_protocol.h"

#include "platform/paths.h"
#include "shared/json.h"

namespace qb::shares {

std::string addRequest(const MachineShare& share)
{
    json::Value add = {{"key", share.key}, {"source", share.path}, {"readOnly", share.readOnly}};
    return json::Value{{"add", add}}.dump() + "\n";
}

std::string removeRequest(std::string_view key)
{
    return json::Value{{"remove", std::string(key)}}.dump() + "\n";
}

std::string fuseOptionValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        // A bare comma would start the next option: "/a,b" becomes "/a\,b". The backslash itself
        // is escaped too.
        if (c == ',' || c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

Layout layoutIn(const std::string& runFolder)
{
    return {.staging = paths::join(runFolder, "staging"),
            .exported = paths::join(runFolder, "exported"),
            .preparing = paths::join(runFolder, "preparing")};
}

} // namespace qb::shares
