#include "companion/terminal_mount_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>

#include "channel/unique_fd.h"
#include "companion/capture.h"
#include "shared/argument_vector.h"
#include "shared/characters.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/terminal_mount.h"

namespace qb {
namespace {

using Options = std::vector<CLIOptions::Pair>;
using Words = std::vector<std::string>;

constexpr const char* notRunning = "Quillbarrow zuerst starten und warten, bis die VM bereit ist.";

// The Docker tools do not list their own help option. Read before the real table, it makes
// "--help" (and "-h", where the command gives the letter no other meaning) an option to look
// for rather than one that cannot be parsed. Only the tables of run and of a compose subcommand
// get it: before the command word, help stays unparsable and so passes through.
constexpr std::string_view helpOption = "  -h, --help   Print usage\n";

CLIOptions tableWithHelp(std::string_view help)
{
    std::string text(helpOption);
    text += help;
    return CLIOptions(text);
}

std::optional<CLIOptions::Parsed> tryParse(const CLIOptions& table, const Words& words)
{
    try {
        return table.parse(words);
    } catch (const AppFailure&) {
        return std::nullopt;
    }
}

bool has(const Options& options, std::string_view name)
{
    return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.name == name; });
}

// The value of the last option named `name`, or nothing when there is none or it has no value.
std::optional<std::string> lastValue(const Options& options, std::string_view name)
{
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->name == name)
            return it->value;
    }
    return std::nullopt;
}

Options named(const Options& options, std::string_view name)
{
    Options selected;
    std::copy_if(options.begin(), options.end(), std::back_inserter(selected),
                 [&](const auto& option) { return option.name == name; });
    return selected;
}

Words concat(std::initializer_list<Words> parts)
{
    Words all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Words after(const Words& words, std::size_t count)
{
    return {words.begin() + static_cast<std::ptrdiff_t>(std::min(count, words.size())), words.end()};
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string workingFolder()
{
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error)
        throw std::system_error(error);
    return folder.string();
}

// A unix socket path with its symbolic links resolved as far as it exists.
std::filesystem::path resolvedSocket(std::string_view path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return error ? std::filesystem::path(path).lexically_normal() : resolved;
}

bool readsStandardInput(const CLIOptions::Pair& option)
{
    return option.name == "file" && option.value == "-";
}

// What the companion does with one command: the arguments to execute and the binds to share
// before.
struct Plan {
    Words arguments;
    std::vector<BindRequirement> binds;
};

class Examination {
public:
    Examination(std::string tool, std::string expectedHost, Words arguments)
        : tool_(std::move(tool))
        , expectedHost_(std::move(expectedHost))
        , arguments_(std::move(arguments))
    {
    }

    // The plan for the command, or nothing when it passes through unchanged.
    std::optional<Plan> plan()
    {
        // Asking the tool for its help costs more than most commands themselves, and only a
        // command with these words among its arguments can be one that is prepared: "run", or
        // "compose" with one of the compose subcommands.
        const auto mentions = [&](std::string_view word) {
            return std::find(arguments_.begin(), arguments_.end(), word) != arguments_.end();
        };
        const bool mentionsRun = mentions("run");
        if (!mentionsRun && !(mentions("compose") && (mentions("up") || mentions("create") || mentions("start"))))
            return std::nullopt;

        // Help texts that do not depend on each other are asked for together. A command that
        // begins with "compose" has no global options, so its compose help can start at once.
        const bool composeFirst = arguments_[0] == "compose";
        Capture globalHelp(tool_, {"--help"});
        std::optional<Capture> runHelp;
        if (mentionsRun && !composeFirst)
            runHelp.emplace(tool_, Words{"run", "--help"});
        std::optional<ComposeHelp> composeHelp;
        if (composeFirst)
            composeHelp.emplace(startComposeHelp({}, after(arguments_, 1)));

        const auto global = tryParse(CLIOptions(globalHelp.finish()), arguments_);
        if (!global)
            return std::nullopt;
        global_ = global->options;
        const Words& words = global->remainder;
        const bool run =
            !words.empty() && (words[0] == "run" || (words.size() > 1 && words[0] == "container" && words[1] == "run"));
        if (run && runHelp)
            return planRun(words, std::move(*runHelp));
        if (words.empty() || words[0] != "compose")
            return std::nullopt;
        runHelp.reset();
        if (composeHelp)
            return planCompose(after(words, 1), std::move(*composeHelp));
        return planCompose(after(words, 1), startComposeHelp(CLIOptions::arguments(global_), after(words, 1)));
    }

private:
    // The compose help and the help of the likely subcommand, the first of the four among the
    // words; both depend on the global options only.
    struct ComposeHelp {
        Capture compose;
        std::optional<Capture> subcommand;
        std::string guess;
    };

    ComposeHelp startComposeHelp(const Words& global, const Words& words) const
    {
        const auto guess = std::find_if(words.begin(), words.end(), isPrepared);
        ComposeHelp help{.compose = Capture(tool_, concat({global, {"compose", "--help"}})),
                         .subcommand = std::nullopt,
                         .guess = guess == words.end() ? "" : *guess};
        if (!help.guess.empty())
            help.subcommand.emplace(tool_, concat({global, {"compose", help.guess, "--help"}}));
        return help;
    }

    std::optional<Plan> planRun(const Words& words, Capture runHelp)
    {
        if (!TerminalMountClient::targetsRuntime(tool_, global_, expectedHost_))
            return std::nullopt;
        const std::string help = runHelp.finish();
        const auto options = tryParse(tableWithHelp(help), after(words, words[0] == "run" ? 1 : 2));
        if (!options || has(options->options, "help"))
            return std::nullopt;
        const auto prepared = DockerRunParser::prepare(concat({{"docker"}, words}), workingFolder(), help);
        return Plan{concat({CLIOptions::arguments(global_), prepared.arguments}), prepared.binds};
    }

    std::optional<Plan> planCompose(const Words& words, ComposeHelp help)
    {
        const Words global = CLIOptions::arguments(global_);
        if (!TerminalMountClient::targetsRuntime(tool_, global_, expectedHost_))
            return std::nullopt;
        const std::string composeText = help.compose.finish();
        const CLIOptions composeTable(composeText);
        const auto parsed = tryParse(composeTable, words);
        if (!parsed || parsed->remainder.empty() || !isPrepared(parsed->remainder[0]))
            return std::nullopt;
        const CLIOptions::Parsed& before = *parsed;
        const std::string& subcommand = before.remainder[0];
        if (std::any_of(before.options.begin(), before.options.end(), readsStandardInput))
            throw AppFailure("Automatische Mac-Freigaben benötigen eine Compose-Datei. Für stdin bitte vorher die "
                             "Freigaben einrichten und QUILLBARROW_AUTO_SHARES=0 verwenden.");
        std::string subcommandText;
        if (help.subcommand && help.guess == subcommand) {
            subcommandText = help.subcommand->finish();
        } else {
            help.subcommand.reset(); // the guess was wrong
            subcommandText = TerminalMountClient::capture(tool_, concat({global, {"compose", subcommand, "--help"}}));
        }

        const CLIOptions subcommandTable = tableWithHelp(composeText + "\n" + subcommandText);
        const auto behind = subcommandTable.parse(after(before.remainder, 1));
        if (has(behind.options, "help"))
            return std::nullopt;
        Options composeOptions = before.options;
        for (const auto& option : behind.options) {
            if (composeTable.definitions.contains("--" + option.name))
                composeOptions.push_back(option);
        }
        if (std::any_of(composeOptions.begin(), composeOptions.end(), readsStandardInput))
            throw AppFailure("Für Compose über stdin bitte vorher die Freigaben einrichten und "
                             "QUILLBARROW_AUTO_SHARES=0 verwenden.");

        const std::string model = TerminalMountClient::capture(
            tool_,
            concat({global, {"compose"}, CLIOptions::arguments(composeOptions), {"config", "--format", "json"}}));
        return Plan{arguments_, TerminalMountClient::composeBinds(model, workingFolder())};
    }

    static bool isPrepared(const std::string& word)
    {
        return word == "up" || word == "run" || word == "create" || word == "start";
    }

    std::string tool_;
    std::string expectedHost_;
    Words arguments_;
    Options global_;
};

// Writes "Quillbarrow: " and the text as it stands, and exits with `status`. The companion speaks
// German in every language: it installs no catalogue, so the shared core's texts stay German too,
// and the app's reply is written as the app worded it.
[[noreturn]] void fail(std::string_view text, int status)
{
    std::cerr << "Quillbarrow: " << text << "\n" << std::flush;
    ::_exit(status);
}

} // namespace

void TerminalMountClient::main(int argc, char** argv)
{
    const Words all(argv + std::min(argc, 1), argv + argc);
    if (all.size() < 3)
        fail("ungültiger Terminal-Aufruf.", 2);
    const std::string& socketPath = all[0];
    const std::string& tool = all[2];
    const Words arguments = after(all, 3);
    if (arguments.empty() || environment("QUILLBARROW_AUTO_SHARES") == "0")
        execute(tool, arguments);

    std::optional<Plan> plan;
    try {
        plan = Examination(tool, all[1], arguments).plan();
        if (plan) {
            std::erase_if(plan->binds, [](const auto& bind) { return !bind.source.starts_with('/'); });
            if (!plan->binds.empty())
                prepare(plan->binds, socketPath);
        }
    } catch (const std::exception& failure) {
        fail(describe(failure), 1);
    }
    execute(tool, plan ? plan->arguments : arguments);
}

void TerminalMountClient::execute(const std::string& tool, const std::vector<std::string>& arguments)
{
    const ArgumentVector argv(tool, arguments);
    ::execv(tool.c_str(), argv.data());
    fail("Docker CLI konnte nicht gestartet werden.", 127);
}

std::string TerminalMountClient::capture(const std::string& tool, const std::vector<std::string>& arguments)
{
    return Capture(tool, arguments).finish();
}

bool TerminalMountClient::targetsRuntime(const std::string& tool, const std::vector<CLIOptions::Pair>& options,
                                         std::string_view expectedHost)
{
    std::string endpoint;
    if (const auto host = lastValue(options, "host")) {
        endpoint = *host;
    } else {
        const auto contextOption = lastValue(options, "context");
        const std::string context = contextOption ? *contextOption : environment("DOCKER_CONTEXT");
        const Words config = CLIOptions::arguments(named(options, "config"));
        const Words format{"--format", "{{.Endpoints.docker.Host}}"};
        if (!context.empty())
            // After "--", a name that begins with a dash stays a name.
            endpoint =
                characters::trimmed(capture(tool, concat({config, {"context", "inspect"}, format, {"--", context}})));
        else if (const std::string variable = environment("DOCKER_HOST"); !variable.empty())
            endpoint = variable;
        else
            endpoint = characters::trimmed(capture(tool, concat({config, {"context", "inspect"}, format})));
    }
    constexpr std::string_view scheme = "unix://";
    if (!endpoint.starts_with(scheme) || !expectedHost.starts_with(scheme))
        return false;
    return resolvedSocket(std::string_view(endpoint).substr(scheme.size())) ==
           resolvedSocket(expectedHost.substr(scheme.size()));
}

void TerminalMountClient::prepare(const std::vector<BindRequirement>& binds, const std::string& socketPath)
{
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        throw AppFailure("Terminal-Mount-Socket konnte nicht erstellt werden.");
    TerminalMountIO::configure(socket.get(), std::chrono::seconds(120));
    const auto address = TerminalMountIO::address(socketPath);
    if (::connect(socket.get(), address.get(), address.length) != 0)
        throw AppFailure(notRunning);
    // Only the app of this user may learn which folders this user binds, and share them.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != ::getuid())
        throw AppFailure(notRunning);

    TerminalMountIO::write(TerminalMountRequest{.binds = binds}, socket.get());
    const auto reply = TerminalMountIO::read<TerminalMountReply>(socket.get());
    if (reply.success)
        return;
    throw AppFailure(reply.error && !reply.error->empty() ? *reply.error
                                                          : "Mac-Freigaben konnten nicht eingerichtet werden.");
}

} // namespace qb
