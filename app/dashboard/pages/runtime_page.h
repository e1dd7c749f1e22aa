#pragma once

// The "Runtime" page: the app's own settings, the Linux VM's size and maintenance, the Docker
// Engine's updates, the VM's network attachment and the tools (socket path, guest status, the
// serial console, the terminals' default Docker context).
//
// The page keeps no state of its own: it shows the runtime's published state and the dashboard
// model's `terminalSelection`, and every control that edits a setting writes only what the user
// changed into the runtime's settings in memory. Nothing is saved here; the next operation that
// saves the settings, at the latest the next VM start, takes them to the file. Showing the page
// writes nothing back, even where a control cannot show a stored value as it stands.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "platform/async/cancellation.h"

class QLabel;

namespace qb {

class DashboardModel;
class GroupedForm;
class RuntimeManager;

// The app shell's blocks of the "App" section, made anew for every page: launch at login and the
// app update. The app hands them over once at launch; a page made without them shows only the
// data folder's button in that section.
struct AppSettingsBlocks {
    std::function<QWidget*(QWidget* parent)> launchAtLogin;
    std::function<QWidget*(QWidget* parent)> appUpdate;
};
void provideAppSettingsBlocks(AppSettingsBlocks blocks);

// The largest CPU count offered: the host's processors (at least 1), but no more than a machine
// may have.
std::int64_t offeredCPUMaximum(std::int64_t processorCount, unsigned machineMaximum);

// The name a terminal context is shown under in the picker; the picker's values stay the names.
std::string contextDisplayName(std::string_view name);

// "console.log" of `dataFolder` as text, invalid bytes replaced; "Noch keine Konsole vorhanden."
// when the file is missing or cannot be read.
std::string consoleSnapshot(const std::string& dataFolder);

// The page grows with its rows; the column it stands in scrolls it.
class RuntimePage : public QWidget {
    Q_OBJECT

public:
    RuntimePage(DashboardModel& model, QWidget* parent = nullptr);
    ~RuntimePage() override;
    RuntimePage(const RuntimePage&) = delete;
    RuntimePage& operator=(const RuntimePage&) = delete;

protected:
    // Each time the page is shown it loads the terminal contexts; hiding it cancels that load.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // One row's way of following the published state.
    using Update = std::function<void()>;

    void buildAppSection();
    void buildVMSection();
    void buildSizeRows();
    void buildBaseImageRows();
    void buildForceStopRow();
    void buildEngineSection();
    void buildNetworkSection();
    void buildAttachmentRow();
    void buildIPv4ModeRow();
    void buildManualIPv4Rows();
    void buildIPv6Rows();
    void buildManualIPv6Rows();
    void buildAddressRows();
    void buildToolsSection();
    void buildDiagnosticRows();
    void buildTerminalDefaultRows();
    void showState();

    // Asks before a maintenance operation; "Abbrechen" is the default answer.
    void confirm(const QString& title, const QString& explanation, const QString& action, bool destructive,
                 std::function<QCoro::Task<>(RuntimeManager&)> operation);
    // Runs `operation` as a tracked operation of the runtime, without waiting for it.
    void track(std::function<QCoro::Task<>(RuntimeManager&)> operation);

    void openAppDataFolder();
    void showConsole();
    void loadTerminalContexts();

    DashboardModel& model_;
    RuntimeManager& runtime_;
    GroupedForm* form_ = nullptr;
    std::vector<Update> updates_;
    Update macPrompt_; // the MAC address field's prompt, read from the data folder
    CancellationToken contextLoad_;
};

} // namespace qb
