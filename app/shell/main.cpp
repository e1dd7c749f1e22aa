// The app's entry. It chooses the implementations (this host's machine, its clock, its SMB mounts
// and multicast DNS), creates the one runtime and starts the VM at launch. There is no window yet
// beyond the bridge question: the status line goes to the standard output, errors to the standard
// error. A quit (Ctrl+C, SIGTERM, SIGHUP) follows the app's quitting rules, so a running VM is
// stopped gracefully first.

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "app/host/descriptor.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/native_bridge.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/bridge_prompt_dialog.h"
#include "app/shell/quit_rules.h"
#include "platform/async/clock.h"
#include "platform/linux/avahi_discovery.h"
#include "platform/linux/qemu_machine.h"
#include "platform/linux/rclone_mounts.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace {

using namespace qb;

void print(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

// Signals arrive as bytes on a socket that the event loop watches: a handler may do nothing else.
int quitSignals[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitSignals[1], &byte, 1);
}

void watchQuitSignals(QObject& owner, std::function<void()> quit)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignals) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignals[0], QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [quit = std::move(quit)] {
        char bytes[16];
        while (::read(quitSignals[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setQuitOnLastWindowClosed(false);
    raiseDescriptorLimit();

    const std::string resources = paths::resourcesFolder();
    qemu::HostPrograms programs;
    programs.shares.helper = paths::join(resources, "Helpers/quillbarrow-shares");
    qemu::QemuHost machines(programs);
    MonotonicClock clock;
    const std::shared_ptr<Discovery> discovery = std::make_shared<linux_host::AvahiDiscovery>();
    const auto smb = std::make_shared<linux_host::RcloneMounts>(
        paths::join(paths::socketFolder(), "volumes"), paths::join(paths::dataFolder(), "smb-cache"), discovery);

    // Without a display the bridge question is written out instead of shown.
    std::unique_ptr<BridgePrompt> bridgePrompt;
    if (QApplication::platformName() == QStringLiteral("offscreen"))
        bridgePrompt = std::make_unique<PrintedBridgePrompt>(stderr);
    else
        bridgePrompt = std::make_unique<BridgePromptDialog>();
    auto hostname = std::make_unique<VMHostname>(discovery);

    RuntimeManager runtime(RuntimeManager::Services{
        .machines = machines,
        .clock = clock,
        .makeVolumeFinder =
            [smb, discovery] { return std::make_unique<VolumeFinder>(smb, discovery, paths::socketFolder()); },
        .hostname = std::move(hostname),
        .resourcesFolder = resources,
        .nativeBridgeEnabled = nativeBridgeEnabled(resources),
        .bridgePrompt = std::move(bridgePrompt),
    });

    QObject::connect(&runtime, &RuntimeManager::changed, &application, [&runtime](RuntimeProperty property) {
        if (property == RuntimeProperty::state) {
            print(stdout, localized(runtime.state()));
        } else if (property == RuntimeProperty::error && runtime.error()) {
            print(stderr, localized(*runtime.error()));
            runtime.setError(std::nullopt); // shown: the next error, even the same text, shows again
        }
    });

    QuitRules quitting(runtime, [] { QApplication::quit(); });
    watchQuitSignals(application, [&quitting] { quitting.requestQuit(); });

    // The VM starts at every launch, as a tracked operation whose failure becomes the error.
    QTimer::singleShot(0, &runtime,
                       [&runtime] { runtime.trackOperation([&runtime] { return runtime.startOnLaunch(); }); });
    return QApplication::exec();
}
