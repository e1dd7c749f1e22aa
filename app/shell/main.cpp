// The app's entry. One app runs per user and data folder: a second launch brings the first one's
// window forward and ends. The first chooses the implementations (this host's machine, its clock,
// its SMB mounts and multicast DNS), creates the one runtime, shows its window and tray menu and
// starts the VM. The status line also goes to the standard output. Every quit (the menu, the
// window without a tray, Ctrl+C, SIGTERM, SIGHUP, the end of the desktop session) follows the
// app's quitting rules, so a running VM is stopped gracefully first; one more quit signal while
// that stop waits stops the VM hard and quits. Without a display (the offscreen platform) errors
// go to the standard error instead of an alert.

#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>

#include <chrono>

#include "app/dashboard/pages/runtime_page.h"
#include "app/host/descriptor.h"
#include "app/host/heap_arenas.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/launch/launcher.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/app_delegate.h"
#include "app/shell/bridge_prompt_dialog.h"
#include "app/shell/labels.h"
#include "app/shell/language.h"
#include "app/shell/login_view.h"
#include "app/shell/offscreen_notices.h"
#include "app/shell/quit_rules.h"
#include "app/shell/quit_signals.h"
#include "app/shell/single_instance.h"
#include "app/shell/update_views.h"
#include "app/views/style.h"
#include "platform/async/clock.h"
#include "platform/linux/autostart.h"
#include "platform/linux/avahi_discovery.h"
#include "platform/linux/desktop.h"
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

// What the menu's actions use of the terminal, the browser and the update check.
AppDelegate::MenuDesktop menuDesktop(Launcher& launcher, AppUpdateController& updates)
{
    AppDelegate::MenuDesktop desktop;
    desktop.stateLabel = [](const std::string& state) { return containerStateLabel(state); };
    desktop.openDockerTerminal = [&launcher](std::vector<std::string> arguments) -> QCoro::Task<> {
        launcher.openDockerTerminal(arguments);
        co_return;
    };
    desktop.openPort = [&launcher](DockerPort port) { return launcher.openPort(std::move(port)); };
    desktop.updateChecking = [&updates] { return updates.checking(); };
    desktop.checkForUpdates = [&updates] { updates.check(true); };
    return desktop;
}

} // namespace

int main(int argc, char** argv)
{
    blockQuitSignals(); // before any thread starts: only the event loop receives them
    limitHeapArenas();
    // Without a display Qt would end the app with advice of its own: the app runs without windows
    // instead, as it does on the offscreen platform, and says so.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool headless = QApplication::platformName() == QStringLiteral("offscreen");
    if (headless)
        quietOffscreenNotices();
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setQuitOnLastWindowClosed(false);
    raiseDescriptorLimit();
    Preferences preferences(Preferences::defaultPath());
    AppLanguage language(preferences);
    installLanguage(effectiveLanguage(language.selection()));
    if (noDisplay)
        print(stderr, localized("Kein Display (DISPLAY und WAYLAND_DISPLAY sind leer): Quillbarrow läuft ohne "
                                "Fenster, Meldungen erscheinen hier."));

    std::unique_ptr<SingleInstance> instance;
    try {
        instance = SingleInstance::claim(paths::dataFolder());
    } catch (const AppFailure& failure) {
        print(stderr, failure.what());
        return 1;
    }
    if (!instance) {
        if (!SingleInstance::askToShow(paths::dataFolder(), std::chrono::seconds(5)))
            print(stderr, localized("Quillbarrow läuft bereits, antwortet aber nicht."));
        return 0;
    }
    style::applyStyle(application);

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
    if (headless)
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
        .bridgePrompt = std::move(bridgePrompt),
        .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
    });

    QObject::connect(&runtime, &RuntimeManager::changed, &application, [&runtime, headless](RuntimeProperty property) {
        if (property == RuntimeProperty::state) {
            print(stdout, localized(runtime.state()));
        } else if (property == RuntimeProperty::error && runtime.error() && headless) {
            print(stderr, localized(*runtime.error()));
            runtime.setError(std::nullopt); // shown: the next error, even the same text, shows again
        }
    });

    linux_host::LinuxDesktop desktop;
    Launcher launcher(runtime, desktop, resources);
    MessageBoxUpdateAlerts updateAlerts;
    AppUpdateController updates({.preferences = preferences,
                                 .alerts = updateAlerts,
                                 .desktop = desktop,
                                 .installedBuild = installedBuildText(resources)});
    linux_host::AutostartEntry autostart(QCoreApplication::applicationFilePath().toStdString());
    LaunchAtLoginSetting launchAtLogin(autostart);
    provideAppSettingsBlocks({
        .launchAtLogin = [&launchAtLogin](QWidget* parent) { return new LaunchAtLoginSettings(launchAtLogin, parent); },
        .appUpdate = [&updates](QWidget* parent) { return new AppUpdateSettings(updates, parent); },
    });
    AppDelegate delegate(runtime, preferences, menuDesktop(launcher, updates), &language, &launcher);
    QObject::connect(instance.get(), &SingleInstance::showRequested, &delegate, &AppDelegate::showDashboard);
    // The window shows a refused quit in its alert; the terminal that sent the signal hears it too.
    // (Without a display every error goes there already.)
    if (!headless)
        delegate.setTerminalRefusal([](const std::string& message) { print(stderr, localized(message)); });
    if (!watchQuitSignals(application, [&delegate] { delegate.requestQuitFromTerminal(); }))
        print(stderr,
              localized("Strg+C beendet die App sofort: Die Signale zum Beenden lassen sich nicht überwachen."));

    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QTimer::singleShot(0, &updates, &AppUpdateController::startAutomaticChecks);
    return QApplication::exec();
}
