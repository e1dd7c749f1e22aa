#include "app/runtime/terminal_default.h"

#include <algorithm>

#include "app/runtime/docker_context.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb::TerminalDefault {
namespace {

bool isLineBreak(const characters::Character& c)
{
    return c.valid && ((c.code >= 0x0A && c.code <= 0x0D) || c.code == 0x85 || c.code == 0x2028 || c.code == 0x2029);
}

bool isListOfTexts(const json::Value& value)
{
    return value.is_array() && std::ranges::all_of(value, [](const json::Value& entry) { return entry.is_string(); });
}

} // namespace

std::vector<std::string> lines(std::string_view output)
{
    const std::string text = characters::repaired(output);
    std::vector<std::string> found;
    std::size_t begin = 0;
    for (std::size_t index = 0; index <= text.size();) {
        const bool end = index == text.size();
        const auto c = end ? characters::Character{} : characters::at(text, index);
        if (end || isLineBreak(c)) {
            if (index > begin)
                found.push_back(text.substr(begin, index - begin));
            if (end)
                break;
            begin = index + c.size;
        }
        index += c.size;
    }
    return found;
}

std::vector<std::string> offeredContexts(std::string_view listOutput)
{
    std::vector<std::string> names = lines(listOutput);
    names.emplace_back(DockerContext::name);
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
    if (std::ranges::find(folders, json::Value(pluginFolder)) == folders.end())
        folders.push_back(pluginFolder);
    object["cliPluginsExtraDirs"] = std::move(folders);
    return object.dump(2) + "\n";
}

} // namespace qb::TerminalDefault
