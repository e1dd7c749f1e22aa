/*
 * Reads one on/off switch from "Info.json" in the given folder; a missing file, broken JSON or a
 * missing member leaves it off.
 */
#include "app/runtime/native_bridge.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "shared/json.h"

namespace qb {

bool nativeBridgeEnabled(const std::string& resourcesFolder)
{
    try {
        const auto text = files::readIfPresent(paths::join(resourcesFolder, "Info.json"));
        const auto info = text ? json::tryParse(*text) : std::nullopt;
        if (!info || !info->is_object())
            return false;
        // Only a JSON true counts; the text "true" or the number 1 does not.
        const auto value = info->find("QuillbarrowNativeBridgeEnabled");
        return value != info->end() && value->is_boolean() && value->get<bool>();
    } catch (const std::exception&) {
        return false; // unreadable: the switch is off
    }
}

} // namespace qb
