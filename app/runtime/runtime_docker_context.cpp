// The terminal's way to the app's engine: the `docker` wrapper, the PATH block of ".zshrc", and
// the app's own Docker context "quillbarrow".

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>

#include "app/host/cli_process.h"
#include "app/runtime/docker_context.h"
#include "app/runtime/docker_wrapper.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string profileFolder(const std::optional<std::string>& directory)
{
    if (directory)
        return *directory;
    const char* zdotdir = std::getenv("ZDOTDIR");
    if (zdotdir != nullptr && *zdotdir != '\0')
        return zdotdir;
    return paths::homeFolder();
}

// One run of the Docker tool on the app's own configuration; a failed run throws.
QCoro::Task<CLIResult> runDocker(const CLIProcess& cli, std::vector<std::string> arguments)
{
    auto result = co_await cli.run({.arguments = std::move(arguments), .directory = paths::homeFolder()});
    result.requireSuccess();
    co_return result;
}

} // namespace

std::string RuntimeManager::installDockerShim()
{
    const std::string& resources = services_.resourcesFolder;
    CLIProcess::prepareConfiguration(resources);
    const std::string sockets = socketDirectory();
    const std::string bin = paths::join(sockets, "bin");
    files::createFolders(sockets, 0700);
    files::createFolders(bin, 0700);

    const std::string companion = paths::join(resources, "DockerTools/bin/quillbarrow-cli");
    if (!isExecutableFile(companion))
        throw AppFailure("Terminal-Mount-Client fehlt. App neu bauen.");
    const DockerWrapper wrapper{.companion = companion,
                                .mountSocket = paths::join(sockets, "terminal-mounts.sock"),
                                .dockerHost = "unix://" + dockerSocketPath(),
                                .dockerTool = CLIProcess::dockerExecutable(resources)};
    // A new file replaces the old one whole, created with its final mode.
    files::writeAtomically(paths::join(bin, "docker"), wrapper.script(), 0700);
    return bin;
}

void RuntimeManager::installZshIntegration(const std::optional<std::string>& directory)
{
    const std::string bin = installDockerShim();
    appendProfileBlock(paths::join(profileFolder(directory), ".zshrc"), bin);
    setTerminalStatus(localized("Mitgelieferte Docker CLI eingerichtet. Neues zsh-Terminal öffnen; der "
                                "ausgewählte Docker-Context wird verwendet."));
}

QCoro::Task<> RuntimeManager::prepareDockerContext(CancellationToken token)
{
    installDockerShim();
    const CLIProcess cli(services_.resourcesFolder);
    const auto cancelRun = token.onCancel([cli] { cli.cancel(); });
    const std::string endpoint = "unix://" + dockerSocketPath();
    const auto contexts = co_await runDocker(cli, DockerContext::listArguments());
    if (DockerContext::listed(contexts.standardOutput)) {
        const auto inspected = co_await runDocker(cli, DockerContext::inspectArguments());
        DockerContext::requireEndpoint(inspected.standardOutput, endpoint);
    } else {
        co_await runDocker(cli, DockerContext::createArguments(endpoint));
    }
    // A stop that came while the last run's answer was on its way leaves the status alone.
    token.check();
    setTerminalStatus(localized("Context bereit: docker --context quillbarrow run …"));
}

} // namespace qb
