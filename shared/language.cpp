#include "shared/language.h"

#include <cstdlib>

namespace qb::language {
namespace {

std::string_view variable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// The locale that names the interface language, as Qt reads it on Unix.
std::string_view interfaceLocale()
{
    if (const auto list = variable("LANGUAGE"); !list.empty())
        return list.substr(0, list.find(':'));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto locale = variable(name); !locale.empty())
            return locale;
    }
    return {};
}

} // namespace

std::string storedSelection(const Preferences& preferences)
{
    const json::Value* stored = preferences.find(preferenceKey);
    if (stored == nullptr || !stored->is_array() || stored->empty() || !stored->front().is_string())
        return std::string(system);
    const auto entry = stored->front().get<std::string>();
    const auto start = entry.find_first_not_of('-');
    std::string code = start == std::string::npos ? "" : entry.substr(start, entry.find('-', start) - start);
    if (code == german || code == english)
        return code;
    return std::string(system);
}

std::string systemLanguage()
{
    const std::string_view locale = interfaceLocale();
    // The language is the part before the territory, the code set and the modifier.
    const std::string_view code = locale.substr(0, locale.find_first_of("_-.@"));
    // ASCII letters in either case, as Qt reads them.
    const bool isGerman = code.size() == 2 && (code[0] | 0x20) == 'd' && (code[1] | 0x20) == 'e';
    return std::string(isGerman ? german : english);
}

std::string chosen(const Preferences& preferences)
{
    const std::string selection = storedSelection(preferences);
    return selection == system ? systemLanguage() : selection;
}

} // namespace qb::language
