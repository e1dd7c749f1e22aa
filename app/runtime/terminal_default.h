#pragma once

// The user's own Docker configuration (".docker" in the home folder), as the choice of the
// terminal's default context reads and changes it: the Docker tool's answers about its contexts,
// and the registration of the app's plug-in folder in its "config.json".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::TerminalDefault {

// The tool's output as text (every invalid byte replaced), one entry per line: lines end at any
// line break (line feed, vertical tab, form feed, carriage return, next line, line and paragraph
// separator), and empty ones are dropped.
std::vector<std::string> lines(std::string_view output);

// The contexts offered as the terminal's default, from the output of the list run: the app's
// own and every listed one, each once, in ascending order of their bytes.
std::vector<std::string> offeredContexts(std::string_view listOutput);

// The current context from the output of the show run, without white space at either end.
std::string currentContext(std::string_view showOutput);

// The new content of "config.json" (none: there is no such file yet): the same object with
// `pluginFolder` appended to its list "cliPluginsExtraDirs" unless the list holds exactly that
// text already; a value there that is not a list of texts is replaced by a new list. Pretty
// printed with sorted keys. Throws json::Error for bytes that are no JSON, and AppFailure
// "Ungültige Docker-Konfiguration." for JSON that is not an object.
std::string withPluginFolder(const std::optional<std::string>& config, const std::string& pluginFolder);

} // namespace qb::TerminalDefault
