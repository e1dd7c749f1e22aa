/*
 * Makes an argument list, a start folder and a list of binds from YAML text or a typed Compose
 * command. Both inputs are first brought into one Project; prepare() runs Compose's "config" on
 * it, and resolveConfiguration rewrites the host paths in the answer and stores it. The final
 * arguments name that stored file instead of the files the input named. The order matters: the
 * original files and environment files have to reach the configuration run, and only after it are
 * their options dropped. A failure at any step is thrown and ends the preparation.
 */
#include "app/commands/compose_preparation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/cli_options.h"
#include "shared/command_words.h"
#include "shared/compose_config.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb {
namespace {

using Options = std::vector<CLIOptions::Pair>;

// What the input leaves for the configuration run to resolve.
struct Project {
    // Options that stand before "up", named without their dashes; they serve the configuration run
    // in full and the final run in part.
    Options options;
    // The words after "up", handed to the final run as they are.
    std::vector<std::string> upArguments;
    std::string directory;
};

std::string projectFile(const std::string& project, std::string_view name)
{
    // The project name becomes a folder name, so callers check it with isComposeProjectName first;
    // that admits neither slash nor dot.
    return paths::join(paths::dataFolder(), "compose-projects/" + project + "/" + std::string(name));
}

// A working copy in the data folder. One whose temporary file cannot be created is told in the
// dialog's own words; every other failure with the system's.
void writeCopy(const std::string& file, std::string_view bytes)
{
    try {
        files::writePrivateFile(file, bytes);
    } catch (const files::CannotCreate&) {
        throw AppFailure(localized("Compose-Datei konnte nicht erstellt werden."));
    }
}

Project fromYAML(const std::string& yaml, const std::string& project, const std::string& directory)
{
    if (!isComposeProjectName(project))
        throw AppFailure(
            localized("Compose-Projektname: Kleinbuchstaben, Ziffern, Unterstrich und Bindestrich verwenden."));
    // Trimmed for this test only; the file gets the text as it was typed.
    if (characters::trimmed(yaml).empty())
        throw AppFailure(localized("Compose-Inhalt fehlt."));
    const std::string file = projectFile(project, "compose.yaml");
    writeCopy(file, yaml);
    // The copy lies in the data folder, so relative paths in the YAML depend on the working folder
    // being passed on as the project directory. "-d" lets the start return while the containers
    // run.
    return {.options = {{"project-name", project}, {"file", file}}, .upArguments = {"-d"}, .directory = directory};
}

// The command's words after "docker compose" or "docker-compose".
std::vector<std::string> composeWords(std::vector<std::string> words)
{
    // The Compose word must follow "docker" directly: "docker compose up" loses two words and
    // "docker-compose up" one, while a command with an option between "docker" and "compose" is
    // refused.
    std::size_t prefix = 0;
    if (!words.empty() && words[0] == "docker-compose")
        prefix = 1;
    else if (words.size() >= 2 && words[0] == "docker" && words[1] == "compose")
        prefix = 2;
    else
        throw AppFailure(localized("Bitte docker compose … up eingeben."));
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(prefix));
    return words;
}

// The parameters are values because the body continues after a suspension, when references to the
// caller's objects could be stale.
QCoro::Task<Project> fromCommand(std::string command, std::string directory, CLIProcess process)
{
    const std::string home = paths::homeFolder();
    const auto words = composeWords(CommandWords::parse(command, directory, home));
    // The option parser is built from the help text of the tool itself, so the words are split by
    // the options which that tool reports. This runs in the home folder and does not depend on the
    // working folder, which prepare() checks later.
    const CLIResult help = co_await process.run({.arguments = {"compose", "--help"}, .directory = home});
    help.requireSuccess();
    // The remainder begins with the Compose action: "--file a.yaml up -d" leaves "up" and "-d",
    // and the file goes into the options.
    auto parsed = CLIOptions(characters::repaired(help.standardOutput)).parse(words);
    if (parsed.remainder.empty() || parsed.remainder.front() != "up")
        throw AppFailure(
            localized("Dieser Startdialog unterstützt docker compose … up. Andere Compose-Aktionen sind im Terminal "
                      "verfügbar."));

    Project project{.options = std::move(parsed.options),
                    .upArguments = {parsed.remainder.begin() + 1, parsed.remainder.end()},
                    .directory = directory};
    // Searched from the back, since the last of several project directories counts.
    const auto lastProjectDirectory =
        std::find_if(project.options.rbegin(), project.options.rend(),
                     [](const auto& option) { return option.name == "project-directory"; });
    if (lastProjectDirectory != project.options.rend()) {
        if (const auto& value = lastProjectDirectory->value)
            project.directory = DockerRunParser::resolve(*value, directory);
    }
    // Relative files are the dialog folder's, whatever the project directory.
    for (auto& [name, value] : project.options) {
        if (name == "file") {
            // The value is about to be resolved as a local path, which neither "-" (standard
            // input) nor an address with "://" is.
            if (!value || *value == "-" || value->find("://") != std::string::npos)
                throw AppFailure(
                    localized("Bitte eine lokale Compose-Datei verwenden; eingefügter Inhalt gehört in den Modus "
                              "Compose-YAML."));
            value = DockerRunParser::resolve(*value, directory);
        } else if (name == "env-file" && value) {
            value = DockerRunParser::resolve(*value, directory);
        } else if (name == "project-directory") {
            // Every occurrence gets the folder found above, so a repeated option cannot contradict
            // the one that prepare() puts in front.
            value = project.directory;
        }
    }
    co_return project;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

bool isComposeProjectName(std::string_view name)
{
    // Plain ASCII ranges, independent of the locale: "web_1" passes, "_web" and "Web" do not.
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return !name.empty() && lowerOrDigit(name.front()) &&
           std::all_of(name.begin() + 1, name.end(), [&](char c) { return lowerOrDigit(c) || c == '_' || c == '-'; });
}

namespace {

// Reads the configuration run's answer: makes every host path of the project absolute, notes it as
// a bind, and keeps the result as the project's private copy. Returns the binds with the copy's
// path as the one file of the final run.
struct ResolvedConfiguration {
    std::vector<BindRequirement> binds;
    int serviceCount = 0;
    std::string file;
};

ResolvedConfiguration resolveConfiguration(const CLIResult& result, const std::string& directory,
                                           const std::string& givenProject)
{
    result.requireSuccess();
    // Output that was cut would be incomplete JSON; checking here gives the real reason instead of
    // a parse error.
    if (result.truncated)
        throw AppFailure(localized("Compose-Konfiguration ist zu groß."));

    json::Value configuration = json::parse(result.standardOutput);
    // The entries point into `configuration`, so writing through them below changes the document
    // that is saved. It has to stay alive and keep its structure until the loop is done.
    const auto hostPaths = ComposeConfig::hostPaths(configuration);
    if (!hostPaths)
        throw AppFailure(localized("Compose liefert keine gültigen Services."));
    ResolvedConfiguration resolved;
    resolved.serviceCount = static_cast<int>(configuration["services"].size());
    for (const auto& path : *hostPaths) {
        // Compose reads the copy with "$$" as "$" again; the check needs the path itself.
        const std::string source =
            DockerRunParser::resolve(ComposeConfig::unescaped(path.text->get_ref<const std::string&>()), directory);
        *path.text = ComposeConfig::escaped(source);
        // The bind gets the plain path and the document the escaped one: "/srv/a$b" is noted as
        // such but stored as "/srv/a$$b".
        resolved.binds.push_back({.source = source, .readOnly = path.readOnly});
    }

    // The name Compose settled on decides the folder of the copy. Without one the given name is
    // used, and if that is empty too, the check below refuses it.
    const auto name = configuration.find("name");
    const std::string resolvedName =
        name != configuration.end() && name->is_string() ? name->get<std::string>() : givenProject;
    if (!isComposeProjectName(resolvedName))
        throw AppFailure(localized("Ungültiger aufgelöster Compose-Projektname."));
    resolved.file = projectFile(resolvedName, "compose.resolved.json");
    // Strict handling throws on invalid UTF-8; replacing the bytes would silently alter paths in
    // the copy.
    writeCopy(resolved.file, configuration.dump(2, ' ', false, json::Value::error_handler_t::strict) + "\n");
    return resolved;
}

} // namespace

QCoro::Task<PreparedCompose> PreparedCompose::prepare(Input input, CLIProcess process)
{
    // YAML wins if both inputs are set; a missing command is treated as empty text.
    Project project = input.yaml ? fromYAML(*input.yaml, input.project, input.directory)
                                 : co_await fromCommand(input.command.value_or(""), input.directory, process);
    // Checked only now because a command can name a project directory other than the input's
    // folder.
    if (!files::isFolder(project.directory))
        throw AppFailure(localized("Arbeitsordner ist nicht verfügbar."));

    // Shared by both runs, so that they work with the same project directory.
    const std::vector<std::string> base{"compose", "--ansi", "never", "--project-directory", project.directory};
    const CLIResult result = co_await process.run({
        .arguments = concat({base, CLIOptions::arguments(project.options), {"config", "--format", "json"}}),
        .host = input.host,
        .directory = project.directory,
    });
    ResolvedConfiguration resolved = resolveConfiguration(result, project.directory, input.project);

    // The stored copy already contains what the files and environment files contributed, and the
    // other three are set anew below. Options such as "project-name" still go along.
    constexpr std::array notPassedOn{"file", "env-file", "project-directory", "ansi", "progress"};
    Options passedOn;
    std::copy_if(project.options.begin(), project.options.end(), std::back_inserter(passedOn), [&](const auto& option) {
        return std::find(notPassedOn.begin(), notPassedOn.end(), option.name) == notPassedOn.end();
    });
    PreparedCompose prepared;
    prepared.directory = project.directory;
    prepared.binds = std::move(resolved.binds);
    prepared.serviceCount = resolved.serviceCount;
    // Project options must stand before "up". With the project name "shop" and "-d" the end reads:
    // --project-name shop --file …/compose.resolved.json up -d.
    prepared.arguments = concat({base,
                                 {"--progress", "plain"},
                                 CLIOptions::arguments(passedOn),
                                 {"--file", resolved.file, "up"},
                                 project.upArguments});
    co_return prepared;
}

} // namespace qb
