#pragma once

// What the app opens on the desktop for the user: terminal windows with the app's Docker or the
// VM's shell, and published container ports in the browser. The menu and the dashboard call it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/async/cancellation.h"
#include "platform/desktop.h"
#include "shared/engine_records.h"

namespace qb {

class RuntimeManager;

class Launcher {
public:
    // The runtime and the desktop outlive the launcher; `resources` is the app's resources folder
    // (the one that holds "DockerTools").
    Launcher(RuntimeManager& runtime, Desktop& desktop, std::string resources);

    // A terminal whose Docker reaches the app's engine with the app's own configuration, in
    // `directory` (none: the home folder), after running `arguments` as a Docker command when
    // given (an empty list still runs the bare tool). Throws when the configuration cannot be
    // prepared, the tool is missing, or the script cannot be written or opened.
    void openDockerTerminal(const std::optional<std::vector<std::string>>& arguments = std::nullopt,
                            const std::optional<std::string>& directory = std::nullopt);

    // openDockerTerminal, then waits until the window has started the command: the script deletes
    // itself as its first action. Throws what openDockerTerminal throws, the desktop's late
    // failure of a window that ended without running it, or Cancelled when `token` is cancelled
    // first (the window may open all the same).
    QCoro::Task<> runInDockerTerminal(std::vector<std::string> arguments, std::string directory,
                                      CancellationToken token = {});

    // The VM's shell. Throws AppFailure "Für diese App-Version bitte unter Runtime das
    // Basisimage aktualisieren." unless the VM runs and its base image serves the terminal.
    void openVMTerminal();

    // Writes `script` as "terminal-<UUID>.command" (0700 from the start) into the socket folder,
    // which is created 0700 when missing, and opens it in a terminal window. When no terminal
    // opens, the file is deleted again and the failure thrown.
    void launchTerminalScript(const std::string& script);

    // Opens the published `port` in the browser (`scheme` none: DockerPort::browserURL chooses).
    // Throws AppFailure "VM zuerst starten." while the VM does not run, the guest request's error,
    // the error of DockerPort::browserURL, or "Browser konnte nicht geöffnet werden: " and the
    // address when the opener fails.
    QCoro::Task<> openPort(DockerPort port, std::optional<std::string> scheme = std::nullopt);

    // Opens `folder` in the file manager. Whether the opener managed is not reported: a folder
    // that vanished simply does not open.
    QCoro::Task<> openFolder(std::string folder);

private:
    // launchTerminalScript with the late failure told to `lateFailure`; the script's path.
    std::string openTerminalScript(const std::string& script, Desktop::LateFailure lateFailure);
    std::string dockerTerminalScriptFor(const std::optional<std::vector<std::string>>& arguments,
                                        const std::optional<std::string>& directory);

    RuntimeManager& runtime_;
    Desktop& desktop_;
    std::string resources_;
};

// What decides the host of a published port's browser address, read once the guest answered.
struct PortHosts {
    bool bridged = false; // a bridge is active: the host forwards nothing
    std::optional<std::string> hostIPv4{};
    std::vector<std::string> hostIPv6{};
    std::vector<std::string> vmAddresses{};
    std::set<std::uint16_t> forwardedTCPPorts{};
    std::set<std::uint16_t> forwardedIPv6TCPPorts{};
};

// The host's own address for a TCP port (1 to 65535) that the host forwards under NAT: its first
// IPv6 address for an IPv6 binding, else its IPv4 address when the binding is empty, "0.0.0.0"
// or one of the VM's addresses. None otherwise: the binding or the VM's address is used.
std::optional<std::string> preferredPortHost(const DockerPort& port, const PortHosts& hosts);

} // namespace qb
