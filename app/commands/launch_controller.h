#pragma once

// The command page's state and what it does by itself: the input mode and the text of each mode,
// the working folder, the Compose project, the automatic-sharing switch, and the status line and
// output transcript of the current or last launch. The page edits it, the detail column shows its
// output, and `start` runs a launch (launch_flow.cpp). Nothing of it is saved.
//
// The output transcript keeps the last `outputLimit` bytes of what the launches appended. The
// pane follows it piece by piece (`outputAppended`), so a talkative command never makes it lay
// out the whole text again.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/host/cli_process.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/task_handle.h"
#include "shared/uuid.h"

namespace qb {

class Launcher;

// ---- Input modes ----------------------------------------------------------------------------------

enum class LaunchKind { run, yaml, compose };

// In the order the page offers them.
inline constexpr LaunchKind launchKinds[] = {LaunchKind::run, LaunchKind::yaml, LaunchKind::compose};

// "Docker run", "Compose-YAML", "Compose-Befehl": the mode's key, also its German title.
std::string_view rawValue(LaunchKind kind);
// The mode of exactly one of the three keys; none for any other text.
std::optional<LaunchKind> launchKind(std::string_view raw);
// The key in the chosen language.
std::string title(LaunchKind kind);

// ---- Open panels ----------------------------------------------------------------------------------

// What the page's open panel is asked to offer; it answers with the chosen path, or none when the
// user cancelled.
struct OpenPanelRequest {
    bool folders = false;                   // folders choosable and files not; else files only
    std::vector<std::string> nameFilters{}; // the patterns of the files offered; empty: all
    std::string message{};                  // shown in the panel, in the chosen language
    bool operator==(const OpenPanelRequest&) const = default;
};
using PanelAnswer = std::function<void(std::optional<std::string> path)>;
// Shows the panel without blocking and calls the answer once, on the main thread, or never when
// the panel goes away unanswered.
using OpenPanel = std::function<void(const OpenPanelRequest& request, PanelAnswer answer)>;

// A Compose project's name for the folder `folderName`: lower-cased, each code point other than
// a-z, 0-9, "_" and "-" replaced by "-", and "projekt-" put in front unless it then begins with a
// letter or a digit. It always matches \A[a-z0-9][a-z0-9_-]*\z.
std::string projectName(std::string_view folderName);

// ---- The controller -------------------------------------------------------------------------------

// The published properties, for change notices.
enum class LaunchProperty {
    kind,
    runText,
    composeText,
    yamlText,
    project,
    directory,
    automaticallyShare,
    working,
    output,
    status,
};

// Owned through a shared pointer (make it with std::make_shared), so that a running launch can
// keep its controller until it has ended.
class LaunchController : public QObject, public std::enable_shared_from_this<LaunchController> {
    Q_OBJECT

public:
    static constexpr std::size_t outputLimit = 1024 * 1024;

    // `terminals` opens the terminal launches; with none, a launch in a terminal fails. It
    // outlives the controller.
    explicit LaunchController(Launcher* terminals = nullptr);
    ~LaunchController() override;
    LaunchController(const LaunchController&) = delete;
    LaunchController& operator=(const LaunchController&) = delete;

    Launcher* terminals() const { return terminals_; }

    // ---- Published state. Every setter announces a real change, and only a real change, through
    // `changed`.
    LaunchKind kind() const { return kind_; }
    void setKind(LaunchKind value) { assign(kind_, value, LaunchProperty::kind); }
    const std::string& runText() const { return runText_; }
    void setRunText(std::string value) { assign(runText_, std::move(value), LaunchProperty::runText); }
    const std::string& composeText() const { return composeText_; }
    void setComposeText(std::string value) { assign(composeText_, std::move(value), LaunchProperty::composeText); }
    const std::string& yamlText() const { return yamlText_; }
    void setYamlText(std::string value) { assign(yamlText_, std::move(value), LaunchProperty::yamlText); }
    const std::string& project() const { return project_; }
    void setProject(std::string value) { assign(project_, std::move(value), LaunchProperty::project); }
    // The working folder: the base of relative bind paths, of Compose files and of ".env".
    const std::string& directory() const { return directory_; }
    void setDirectory(std::string value) { assign(directory_, std::move(value), LaunchProperty::directory); }
    bool automaticallyShare() const { return automaticallyShare_; }
    void setAutomaticallyShare(bool value) { assign(automaticallyShare_, value, LaunchProperty::automaticallyShare); }
    bool working() const { return working_; }
    void setWorking(bool value) { assign(working_, value, LaunchProperty::working); }
    // One line on the current or last launch, in the chosen language.
    const std::string& status() const { return status_; }
    void setStatus(std::string value) { assign(status_, std::move(value), LaunchProperty::status); }

    // The editor text of the selected mode; writing it changes that mode's text only.
    const std::string& currentText() const;
    void setCurrentText(std::string value);

    // ---- Output
    // The raw bytes of the transcript, at most `outputLimit` of them.
    const std::string& outputData() const { return outputData_; }
    // What the output pane shows, as UTF-8 text: the transcript with every invalid or incomplete
    // byte sequence replaced by U+FFFD, or a note of its own in its place (the starting hint, or
    // the error of a Compose file that could not be loaded) until the next append.
    std::string output() const;
    // The bytes the pane reads: the note while one is shown, else `outputData`. They change only
    // by the notices: `changed(output)` for a new text, `outputAppended` for a longer one.
    const std::string& shownOutput() const { return note_ ? *note_ : outputData_; }
    // Appends `bytes` to the transcript, and keeps only its last `outputLimit` bytes.
    void appendOutput(std::string_view bytes);
    // An empty transcript and no note.
    void clearOutput();

    // A place in the transcript, and what it held before that place.
    struct OutputMark {
        std::string before;
        std::size_t position = 0; // in bytes appended since the transcript was last cleared
        std::size_t clears = 0;   // how often it was cleared before
    };
    OutputMark markOutput() const;
    // The transcript `mark.before` followed by `bytes`, within the limit, as if restored and then
    // appended. When the bytes appended since the mark are where `bytes` begins, only the rest is
    // appended, so the pane does not lay out again what it shows.
    void replaceOutputSince(const OutputMark& mark, std::string_view bytes);

    // ---- Panels. Each shows its panel through `panel` and changes nothing unless a path is chosen.
    // The folder panel: the chosen folder becomes the working folder.
    void chooseDirectory(const OpenPanel& panel);
    // The Compose-file panel: the file's text becomes the YAML, read off the main thread; its
    // folder becomes the working folder and names the project, and the mode becomes `yaml`. A
    // file that cannot be read as UTF-8 text changes nothing but the output, which shows why.
    void loadComposeFile(const OpenPanel& panel);

    // Asks the running launch to stop: cancels its runner and then its task. With no launch
    // running, nothing happens. Changes no published property itself.
    void cancel();

    // ---- The launch (launch_flow.cpp)
    // Starts a launch of the selected mode's input against `runtime`, in a terminal or in the app.
    // Refused, changing nothing, while a launch runs, while the VM does not run, or while the
    // runtime runs another command.
    void start(RuntimeManager& runtime, bool inTerminal);

    // The running launch, its runner of the Docker tool, and the identity of its output.
    const std::optional<TaskHandle>& task() const { return task_; }
    const std::optional<CLIProcess>& job() const { return job_; }
    const Uuid& token() const { return token_; }

    // The in-app run's output callback, callable from any thread: the chunk is appended on the
    // main thread if `token` is then still the controller's token.
    static void streamOutput(std::string_view chunk, std::weak_ptr<LaunchController> controller, Uuid token);
    // The end of every launch: a new token, not working, the hold of the runtime's command flag
    // let go, and no runner and no task.
    void finish();

signals:
    // After a published property changed its value.
    void changed(qb::LaunchProperty property);
    // The transcript lost `dropped` bytes at its front and then gained `added` at its end; the
    // pane shows it and no note.
    void outputAppended(std::size_t dropped, std::size_t added);

private:
    template <typename T>
    void assign(T& field, T value, LaunchProperty property)
    {
        if (!(field == value)) {
            field = std::move(value);
            emit changed(property);
        }
    }
    struct LaunchInputs;
    QCoro::Task<> runLaunch(LaunchInputs inputs);

    // The transcript becomes `bytes` (within the limit), shown in place of any note.
    void resetOutput(std::string_view bytes);
    QCoro::Task<> loadComposeFile(std::string path);

    Launcher* terminals_;
    LaunchKind kind_ = LaunchKind::run;
    std::string runText_;
    std::string composeText_;
    std::string yamlText_;
    std::string project_;
    std::string directory_;
    bool automaticallyShare_ = true;
    bool working_ = false;
    std::string status_;

    std::optional<TaskHandle> task_;
    std::optional<CLIProcess> job_;
    std::optional<RuntimeManager::CommandHold> command_; // `commandRunning` while a launch works
    std::string outputData_;
    std::optional<std::string> note_;
    std::size_t appended_ = 0; // bytes appended since the transcript was cleared
    std::size_t clears_ = 0;
    Uuid token_ = Uuid::random();
};

} // namespace qb
