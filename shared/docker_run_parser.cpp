#include "shared/docker_run_parser.h"

#include <pwd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "platform/paths.h"
#include "shared/cli_options.h"
#include "shared/command_words.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb::DockerRunParser {
namespace {

[[noreturn]] void fail(std::string_view german)
{
    throw AppFailure(localized(german));
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string lowercase(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// A boolean option value as the Docker tool reads it; nullopt for text it would refuse.
std::optional<bool> parseBool(std::string_view text)
{
    for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"})
        if (text == yes)
            return true;
    for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"})
        if (text == no)
            return false;
    return std::nullopt;
}

// A flag is set unless its value reads as false. A value that the tool refuses keeps the flag
// set: the command fails there anyway, and the stricter reading is the safe one.
bool flagSet(const std::optional<std::string>& value)
{
    return !value || parseBool(*value) != false;
}

std::optional<std::string> homeOfUser(const std::string& user)
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 16384> buffer{};
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        entry.pw_dir != nullptr)
        return std::string(entry.pw_dir);
    return std::nullopt;
}

std::string expandTilde(std::string_view path)
{
    if (!path.starts_with('~'))
        return std::string(path);
    const std::size_t slash = path.find('/');
    const std::string user(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    const auto home = user.empty() ? std::optional(paths::homeFolder()) : homeOfUser(user);
    if (!home)
        return std::string(path); // no such user: the tilde is a plain character
    return *home + std::string(slash == std::string_view::npos ? "" : path.substr(slash));
}

std::optional<std::string> realPath(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

// Symbolic links resolved in the longest part of the path that exists; the rest is kept.
std::string withLinksResolved(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return path; // the system would read a shorter path than this one
    std::size_t end = path.size();
    for (;;) {
        if (const auto real = realPath(end == 0 ? std::string("/") : path.substr(0, end)))
            return end >= path.size() ? *real : paths::join(*real, std::string_view(path).substr(end + 1));
        const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
        if (slash == std::string::npos)
            return path;
        end = slash;
    }
}

bool isDockerProgram(std::string_view word)
{
    if (word == "docker")
        return true;
    if (!word.starts_with('/'))
        return false;
    while (word.size() > 1 && word.ends_with('/'))
        word.remove_suffix(1);
    return word.substr(word.rfind('/') + 1) == "docker";
}

// The fields of a --mount value: "," separates, double quotes group, and two double quotes inside
// quotes give one.
std::vector<std::string> csv(std::string_view value)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            if (quoted && i + 1 < value.size() && value[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.push_back(std::exchange(field, {}));
        } else {
            field += c;
        }
    }
    if (quoted)
        fail("Ungültige Anführungszeichen im --mount-Argument.");
    fields.push_back(std::move(field));
    return fields;
}

// The fields as one value that the tool reads back into the same fields. It ends an unquoted
// field at a line feed, so a field that holds one is quoted too.
std::string csvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (i > 0)
            line += ',';
        if (field.find_first_of(",\"\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (char c : field)
            line.append(c == '"' ? 2 : 1, c);
        line += '"';
    }
    return line;
}

// -v SOURCE:TARGET[:MODE]: a bind when SOURCE is a host path.
std::optional<BindRequirement> volumeBind(std::string& value, std::string_view directory)
{
    auto parts = split(value, ':');
    if (parts.size() < 2 || !isHostPath(parts[0]))
        return std::nullopt;
    BindRequirement bind{.source = resolve(parts[0], directory), .readOnly = false};
    if (parts.size() >= 3) {
        const auto flags = split(parts[2], ',');
        bind.readOnly = std::find(flags.begin(), flags.end(), "ro") != flags.end();
    }
    std::string rewritten = bind.source;
    for (std::size_t i = 1; i < parts.size(); ++i)
        rewritten.append(":").append(parts[i]);
    value = std::move(rewritten);
    return bind;
}

struct Field {
    std::string key; // lowercase, as the tool compares keys
    std::optional<std::string> value;
};

Field splitField(std::string_view field)
{
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos)
        return {.key = lowercase(field), .value = std::nullopt};
    return {.key = lowercase(field.substr(0, equals)), .value = std::string(field.substr(equals + 1))};
}

// --mount type=bind,source=…: read as the tool reads it, with keys and the type in any case.
std::optional<BindRequirement> mountBind(std::string& value, std::string_view directory)
{
    std::vector<std::string> fields = csv(value);
    std::optional<std::size_t> typeField;
    std::optional<std::size_t> sourceField;
    bool readOnly = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field field = splitField(fields[i]);
        // A later field overrides an earlier one of the same kind, as in the tool.
        if (field.key == "type")
            typeField = i;
        else if (field.key == "src" || field.key == "source")
            sourceField = i;
        else if (field.key == "ro" || field.key == "readonly" || field.key == "read-only")
            readOnly = flagSet(field.value);
    }
    const auto type = typeField ? splitField(fields[*typeField]).value : std::optional<std::string>("volume");
    if (!type || lowercase(*type) != "bind")
        return std::nullopt;
    const auto source = sourceField ? splitField(fields[*sourceField]).value : std::nullopt;
    // An empty source, as an unset shell variable leaves it, would otherwise bind the working folder.
    if (!source || source->empty())
        fail("Quelle in --mount type=bind fehlt.");
    BindRequirement bind{.source = resolve(*source, directory), .readOnly = readOnly};
    std::string& written = fields[*sourceField];
    written = written.substr(0, written.find('=') + 1) + bind.source;
    value = csvLine(fields);
    return bind;
}

} // namespace

PreparedRun prepare(const std::vector<std::string>& arguments, std::string_view directory, std::string_view help)
{
    if (arguments.empty() || !isDockerProgram(arguments.front()))
        fail("Der Befehl muss mit docker run beginnen.");
    std::size_t next = 1;
    if (next < arguments.size() && arguments[next] == "container")
        ++next;
    if (next == arguments.size() || arguments[next] != "run")
        fail("Hier ist docker run vorgesehen. Compose hat einen eigenen Eingabemodus.");
    ++next;

    auto parsed = CLIOptions(help).parse({arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end()});
    if (parsed.remainder.empty())
        fail("Das Container-Image fehlt.");

    PreparedRun run;
    for (auto& [name, value] : parsed.options) {
        if (!value)
            continue;
        std::optional<BindRequirement> bind;
        if (name == "volume")
            bind = volumeBind(*value, directory);
        else if (name == "mount")
            bind = mountBind(*value, directory);
        if (bind)
            run.binds.push_back(std::move(*bind));
    }
    run.interactive = std::any_of(parsed.options.begin(), parsed.options.end(), [](const CLIOptions::Pair& option) {
        return (option.name == "interactive" || option.name == "tty") && flagSet(option.value);
    });

    run.arguments = {"run"};
    for (std::string& word : CLIOptions::arguments(parsed.options))
        run.arguments.push_back(std::move(word));
    // The tool would read an image word that begins with "-" as an option: keep it behind "--".
    if (parsed.remainder.front().starts_with('-'))
        run.arguments.emplace_back("--");
    run.arguments.insert(run.arguments.end(), parsed.remainder.begin(), parsed.remainder.end());
    return run;
}

PreparedRun prepareText(std::string_view command, std::string_view directory, std::string_view help)
{
    return prepare(CommandWords::parse(command, directory), directory, help);
}

std::string standardized(std::string_view path)
{
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> kept;
    for (std::string_view component : split(path, '/')) {
        if (component.empty() || component == ".")
            continue;
        if (component == ".." && !kept.empty() && kept.back() != "..")
            kept.pop_back();
        else if (component == ".." && absolute)
            continue; // above the root is the root
        else
            kept.push_back(component);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i)
        result.append(i == 0 ? "" : "/").append(kept[i]);
    return result.empty() ? "." : result;
}

std::string absolutePath(std::string_view path, std::string_view directory)
{
    const std::string expanded = expandTilde(path);
    if (expanded.starts_with('/'))
        return standardized(expanded);
    return standardized(paths::join(directory, expanded));
}

std::string resolve(std::string_view path, std::string_view directory)
{
    if (path == "/var/run/docker.sock" || path == "/run/docker.sock")
        return std::string(path);
    const bool relative = !expandTilde(path).starts_with('/');
    std::string absolute = absolutePath(path, directory);
    if (relative || paths::areaOf(absolute))
        return withLinksResolved(absolute);
    return absolute;
}

bool isHostPath(std::string_view source)
{
    return source.starts_with('/') || source.starts_with('.') || source.starts_with("~/");
}

} // namespace qb::DockerRunParser
