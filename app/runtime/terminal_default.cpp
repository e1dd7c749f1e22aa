/*
 * Turns the Docker tool's text answers and the text of its configuration into values, running no
 * process and touching no file itself. The list output goes through `lines` before the app's own
 * context is merged in, while the configuration goes from text to JSON and back. RuntimeManager
 * feeds in what the tool and the file say and writes the new configuration.
 */
#include "app/runtime/terminal_default.h"

#include <algorithm>

#include "app/runtime/docker_context.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb::TerminalDefault {
namespace {

bool isListOfTexts(const json::Value& value)
{
    return value.is_array() && std::ranges::all_of(value, [](const json::Value& entry) { return entry.is_string(); });
}

} // namespace

std::vector<std::string> lines(std::string_view output)
{
    const std::string text = characters::repaired(output);
    std::vector<std::string> found;
    for (const std::string_view line : characters::nonEmptyLines(text))
        found.emplace_back(line);
    return found;
}

std::vector<std::string> offeredContexts(std::string_view listOutput)
{
    std::vector<std::string> names = lines(listOutput);
    names.emplace_back(DockerContext::name);
    // `unique` only finds equal neighbours, so the sort has to come first; together they absorb
    // the app's own name when Docker lists it already.
    std::ranges::sort(names);
    const auto duplicates = std::ranges::unique(names);
    names.erase(duplicates.begin(), duplicates.end());
    return names;
}

std::string currentContext(std::string_view showOutput)
{
    return std::string(characters::trimmed(characters::repaired(showOutput)));
}

std::string withPluginFolder(const std::optional<std::string>& config, const std::string& pluginFolder)
{
    json::Value object = config ? json::parse(*config) : json::Value::object();
    if (!object.is_object())
        throw AppFailure(localized("Ungültige Docker-Konfiguration."));
    json::Value folders = json::Value::array();
    if (const auto found = object.find("cliPluginsExtraDirs"); found != object.end() && isListOfTexts(*found))
        folders = *found;
    // Keeps repeated choices from growing the list: ["/a"] with "/b" becomes ["/a", "/b"], and a
    // second pass leaves it so.
    if (std::ranges::find(folders, json::Value(pluginFolder)) == folders.end())
        folders.push_back(pluginFolder);
    object["cliPluginsExtraDirs"] = std::move(folders);
    return object.dump(2) + "\n";
}

} // namespace qb::TerminalDefault
