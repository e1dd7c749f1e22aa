/*
 * Opens terminal windows, published ports and folders on the desktop. A terminal starts as script
 * text, which is written to the runtime's socket folder as an executable file and handed to the
 * desktop; the script deletes that file when it runs. Failures that come after the window was
 * requested arrive through a callback, which either reports to the runtime or ends a waiting
 * coroutine. For a port, the guest's health is fetched first, then the host is chosen from the
 * runtime's current addresses and forwarded ports.
 */
#include "app/launch/launcher.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include "app/host/cli_process.h"
#include "app/launch/terminal_scripts.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "shared/uuid.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// The longest time, beyond the event loop's own delay, before a started script or a cancelled
// token is noticed.
constexpr auto scriptPollInterval = 100ms;

// The PATH entry of the Docker tool's environment for `directory`, or the system's folders.
std::string searchPath(const std::string& resources, const std::string& directory)
{
    constexpr std::string_view prefix = "PATH=";
    const auto environment = CLIProcess::environment(resources, directory);
    const auto entry = std::find_if(environment.begin(), environment.end(),
                                    [prefix](const std::string& e) { return e.starts_with(prefix); });
    // The prefix is cut off, so "PATH=/a:/b" gives "/a:/b", which the script exports under the
    // name again.
    return entry == environment.end() ? "/usr/bin:/bin" : entry->substr(prefix.size());
}

} // namespace

Launcher::Launcher(RuntimeManager& runtime, Desktop& desktop, std::string resources)
    : runtime_(runtime)
    , desktop_(desktop)
    , resources_(std::move(resources))
{
}

void Launcher::openDockerTerminal(const std::optional<std::vector<std::string>>& arguments,
                                  const std::optional<std::string>& directory)
{
    launchTerminalScript(dockerTerminalScriptFor(arguments, directory));
}

QCoro::Task<> Launcher::runInDockerTerminal(std::vector<std::string> arguments, std::string directory,
                                            CancellationToken token)
{
    // Shared with the callback, which may still be called after this coroutine has ended, for
    // instance by cancellation.
    auto lateFailure = std::make_shared<std::optional<std::string>>();
    const std::string script = openTerminalScript(dockerTerminalScriptFor(arguments, directory),
                                                  [lateFailure](std::string text) { *lateFailure = std::move(text); });
    // The desktop deletes the script of a window that failed and tells so in one turn, so the
    // failure is read before the script's absence.
    for (;;) {
        if (const auto& failure = *lateFailure)
            throw AppFailure(*failure);
        if (!files::exists(script))
            co_return;
        // Checked after the script's absence, so a command that has already started counts as
        // success even when the token is cancelled in the same round.
        token.check();
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(scriptPollInterval);
        // Suspends instead of sleeping, so the event loop goes on and can deliver the late
        // failure.
        co_await qCoro(pause).waitForTimeout();
    }
}

std::string Launcher::dockerTerminalScriptFor(const std::optional<std::vector<std::string>>& arguments,
                                              const std::optional<std::string>& directory)
{
    // Comes before the tool is looked up and the script is built, so a failure here leaves no
    // script file behind.
    CLIProcess::prepareConfiguration(resources_);
    const std::string docker = CLIProcess::dockerExecutable(resources_);
    const std::string folder = directory.value_or(paths::homeFolder());
    return dockerTerminalScript({
        .directory = folder,
        .dockerSocket = runtime_.dockerSocketPath(),
        .searchPath = searchPath(resources_, folder),
        .configDirectory = CLIProcess::configDirectory(),
        .dockerExecutable = docker,
        .arguments = arguments,
    });
}

void Launcher::openVMTerminal()
{
    // A stopped VM and a base image without the terminal give the same text.
    if (!runtime_.running() || !runtime_.vmTerminalAvailable())
        throw AppFailure(localized("Für diese App-Version bitte unter Runtime das Basisimage aktualisieren."));
    launchTerminalScript(vmTerminalScript(paths::join(runtime_.socketDirectory(), "vm-terminal.sock")));
}

void Launcher::launchTerminalScript(const std::string& script)
{
    // The desktop may call back long after this method has returned. QPointer turns null when the
    // runtime is destroyed, and the failure is then dropped.
    openTerminalScript(script, [runtime = QPointer<RuntimeManager>(&runtime_)](const std::string& text) {
        if (runtime)
            runtime->report(std::make_exception_ptr(AppFailure(text)));
    });
}

std::string Launcher::openTerminalScript(const std::string& script, Desktop::LateFailure lateFailure)
{
    const std::string folder = runtime_.socketDirectory();
    files::createFolders(folder, 0700);
    // A random UUID for each window keeps two terminals opened together from sharing, and
    // deleting, one file.
    const std::string path = paths::join(folder, terminalScriptName(Uuid::random()));
    files::writeAtomically(path, script, 0700);
    try {
        desktop_.openTerminal(path, std::move(lateFailure));
    } catch (const std::exception&) {
        // No terminal runs it, so nothing else would delete the user's command.
        ::unlink(path.c_str());
        throw;
    }
    return path;
}

QCoro::Task<> Launcher::openPort(DockerPort port, std::optional<std::string> scheme)
{
    if (!runtime_.running())
        throw AppFailure(localized("VM zuerst starten."));
    const std::string health = co_await runtime_.fetchGuestHealth();
    // Read after the answer: the choice uses the addresses and forwarded ports of this moment.
    const PortHosts hosts{
        .bridged = !runtime_.activeBridgeID().empty(),
        .hostIPv4 = runtime_.macIPAddress(),
        .hostIPv6 = runtime_.macIPv6Addresses(),
        .vmAddresses = runtime_.vmIPAddresses(),
        .forwardedTCPPorts = runtime_.forwardedTCPPorts(),
        .forwardedIPv6TCPPorts = runtime_.forwardedIPv6TCPPorts(),
    };
    // Without a preferred host, browserURL has to find the host from the health answer and the
    // port itself.
    const std::string url = port.browserURL(health, scheme, preferredPortHost(port, hosts));
    if (!co_await desktop_.openURL(url))
        throw AppFailure(localized("Browser konnte nicht geöffnet werden: ") + url);
}

QCoro::Task<> Launcher::openFolder(std::string folder)
{
    // The path becomes a fully encoded file URL, so a space turns into "%20" and a "#" is not read
    // as a fragment.
    co_await desktop_.openURL(
        QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded).toStdString());
}

std::optional<std::string> preferredPortHost(const DockerPort& port, const PortHosts& hosts)
{
    // A port that is not published has no number and becomes 0, which the range test refuses.
    const std::int64_t publicPort = port.PublicPort.value_or(0);
    if (hosts.bridged || port.Type != "tcp" || publicPort < 1 || publicPort > 65535)
        return std::nullopt;
    // Narrowed after the range test; unchecked, 65616 would turn into 80 and match a port of
    // someone else.
    const auto forwarded = static_cast<std::uint16_t>(publicPort);
    const std::string binding = port.IP.value_or("");
    if (binding.find(':') != std::string::npos) {
        if (!hosts.forwardedIPv6TCPPorts.contains(forwarded) || hosts.hostIPv6.empty())
            return std::nullopt;
        return hosts.hostIPv6.front();
    }
    const bool anyOrVM =
        binding.empty() || binding == "0.0.0.0" ||
        std::find(hosts.vmAddresses.begin(), hosts.vmAddresses.end(), binding) != hosts.vmAddresses.end();
    if (!hosts.forwardedTCPPorts.contains(forwarded) || !hosts.hostIPv4 || !anyOrVM)
        return std::nullopt;
    return hosts.hostIPv4;
}

} // namespace qb
