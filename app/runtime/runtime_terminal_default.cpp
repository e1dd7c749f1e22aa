// The default context of the user's own terminals: the contexts of the user's Docker
// configuration, and the choice of one of them, which registers the app's plug-ins there too.

#include <algorithm>

#include "app/host/cli_process.h"
#include "app/runtime/docker_context.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/terminal_default.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/texts.h"

namespace qb {
namespace {

std::string userConfigFolder()
{
    return paths::join(paths::homeFolder(), ".docker");
}

} // namespace

QCoro::Task<std::string> RuntimeManager::runUserDocker(std::vector<std::string> arguments, CancellationToken token)
{
    const CLIProcess cli(services_.resourcesFolder);
    const auto cancelRun = token.onCancel([cli] { cli.cancel(); });
    // The option outweighs the runner's environment, which names the app's own configuration.
    arguments.insert(arguments.begin(), {"--config", userConfigFolder()});
    auto result = co_await cli.run({.arguments = std::move(arguments), .directory = paths::homeFolder()});
    result.requireSuccess();
    co_return std::move(result.standardOutput);
}

QCoro::Task<> RuntimeManager::refreshTerminalContexts(CancellationToken token)
{
    const std::string listed = co_await runUserDocker(DockerContext::listArguments(), token);
    setTerminalContexts(TerminalDefault::offeredContexts(listed));
    const std::string shown = co_await runUserDocker({"context", "show"}, token);
    setTerminalContext(TerminalDefault::currentContext(shown));
}

QCoro::Task<> RuntimeManager::setTerminalDefault(std::string context, CancellationToken token)
{
    if (std::ranges::find(terminalContexts(), context) == terminalContexts().end())
        co_return;
    if (context == DockerContext::name) {
        const std::string endpoint = "unix://" + dockerSocketPath();
        const auto names = TerminalDefault::lines(co_await runUserDocker(DockerContext::listArguments(), token));
        if (std::ranges::find(names, DockerContext::name) != names.end())
            DockerContext::requireEndpoint(co_await runUserDocker(DockerContext::inspectArguments(), token), endpoint);
        else
            co_await runUserDocker(DockerContext::createArguments(endpoint), token);
    }

    // "config.json" holds the user's registry logins: it keeps its mode, private when new, and a
    // link there stays a link to the file it names.
    const std::string folder = userConfigFolder();
    files::createFolders(folder, 0700);
    const std::string config = paths::join(folder, "config.json");
    const std::string plugins =
        paths::join(services_.resourcesFolder, "DockerTools/" + std::string(CLIProcess::pluginFolderName));
    files::rewriteKeepingMode(config, TerminalDefault::withPluginFolder(files::readIfPresent(config), plugins), 0600);

    installZshIntegration();
    co_await runUserDocker({"context", "use", context}, token);
    co_await refreshTerminalContexts(token);
    setTerminalStatus(localized("Terminal-Standard: ") + terminalContext());
}

} // namespace qb
