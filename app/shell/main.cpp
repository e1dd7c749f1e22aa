// The app's entry. It chooses the implementations (this host's machine, its clock, its SMB mounts
// and multicast DNS), creates the one runtime and starts the VM at launch. There is no window yet
// beyond the bridge question: the status line goes to the standard output, errors to the standard
// error. A quit (Ctrl+C, SIGTERM, SIGHUP) follows the app's quitting rules, so a running VM is
// stopped gracefully first; one more while that stop waits stops the VM hard and quits.

#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>

#include "app/host/descriptor.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/native_bridge.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/bridge_prompt_dialog.h"
#include "app/shell/language.h"
#include "app/shell/quit_rules.h"
#include "app/shell/quit_signals.h"
#include "platform/async/clock.h"
#include "platform/linux/avahi_discovery.h"
#include "platform/linux/qemu_machine.h"
#include "platform/linux/rclone_mounts.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/preferences.h"
#include "shared/texts.h"

namespace {

using namespace qb;

void print(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    blockQuitSignals(); // before any thread starts: only the event loop receives them
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setQuitOnLastWindowClosed(false);
    raiseDescriptorLimit();
    Preferences preferences(Preferences::defaultPath());
    AppLanguage language(preferences);
    installLanguage(effectiveLanguage(language.selection()));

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
        .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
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
    if (!watchQuitSignals(application, [&quitting] { quitting.requestQuitFromTerminal(); }))
        print(stderr, "Ctrl+C ends the app at once: its quit signals cannot be watched.");

    // The VM starts at every launch, as a tracked operation whose failure becomes the error.
    QTimer::singleShot(0, &runtime,
                       [&runtime] { runtime.trackOperation([&runtime] { return runtime.startOnLaunch(); }); });
    return QApplication::exec();
}
