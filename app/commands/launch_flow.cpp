// A launch of the command page: from the dialog's input to one run of the Docker tool on the
// app's engine, in the app or in a terminal, with the host folders it binds shared first. Every
// launch ends through finish(), whatever happened on the way, and reports only through the
// controller's status line and transcript.

#include <coroutine>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QPointer>

#include "app/commands/compose_preparation.h"
#include "app/commands/launch_controller.h"
#include "app/launch/launcher.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/cancellation.h"
#include "platform/async/main_thread.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/bind_requirement.h"
#include "shared/characters.h"
#include "shared/command_words.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

// What a launch reads of the dialog, taken once at its start.
struct LaunchController::LaunchInputs {
    QPointer<RuntimeManager> runtime;
    bool inTerminal = false;
    LaunchKind kind = LaunchKind::run;
    std::string text;
    std::string project;
    bool automaticallyShare = true;
    std::string directory; // the working folder: absolute, standardised, links resolved
    CLIProcess runner;
    Uuid token;
    CancellationToken cancellation{}; // the launch task's
};

namespace {

// Resumes the awaiting coroutine from the main thread's event loop, after what is posted already.
struct NextTurn {
    static bool await_ready() { return false; }
    static void await_suspend(std::coroutine_handle<> handle)
    {
        async::postToMainThread([handle] { handle.resume(); });
    }
    static void await_resume() {}
};

// The dialog's folder as the launch uses it: "~" expanded, relative to the home folder,
// standardised, and with its links resolved as far as it exists.
std::string workingFolder(const std::string& directory)
{
    const std::string absolute = DockerRunParser::absolutePath(directory, paths::homeFolder());
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute : resolved.string();
}

// What a launch's input comes to: the final run of the tool and the host paths it binds.
struct Launch {
    std::vector<std::string> arguments;
    std::string directory;
    std::vector<BindRequirement> binds;
    std::optional<int> serviceCount{}; // of a Compose project
};

QCoro::Task<Launch> prepareRun(std::string text, std::string directory, bool inTerminal, CLIProcess runner)
{
    const std::string home = paths::homeFolder();
    const CLIResult help = co_await runner.run({.arguments = {"run", "--help"}, .directory = home});
    help.requireSuccess();
    const auto words = CommandWords::parse(text, directory, home);
    PreparedRun run = DockerRunParser::prepare(words, directory, characters::repaired(help.standardOutput));
    if (run.interactive && !inTerminal)
        throw AppFailure(
            localized("Dieser Befehl benötigt interaktive Eingabe (-i/-t). Bitte „Im Terminal starten“ verwenden."));
    co_return Launch{.arguments = std::move(run.arguments), .directory = directory, .binds = std::move(run.binds)};
}

// The launch's input made ready to run, and for Compose the configuration's number of services.
QCoro::Task<Launch> prepare(LaunchKind kind, std::string text, std::string project, std::string directory,
                            bool inTerminal, std::string host, CLIProcess runner)
{
    if (kind == LaunchKind::run)
        co_return co_await prepareRun(std::move(text), std::move(directory), inTerminal, std::move(runner));
    const bool yaml = kind == LaunchKind::yaml;
    PreparedCompose compose = co_await PreparedCompose::prepare(
        {
            .yaml = yaml ? std::optional(text) : std::nullopt,
            .command = yaml ? std::nullopt : std::optional(text),
            .project = std::move(project),
            .directory = std::move(directory),
            .host = std::move(host),
        },
        std::move(runner));
    co_return Launch{.arguments = std::move(compose.arguments),
                     .directory = std::move(compose.directory),
                     .binds = std::move(compose.binds),
                     .serviceCount = compose.serviceCount};
}

// The ended in-app run in the transcript: its whole output in place of the chunks, what is shown
// already staying where it is; then the status and the notes.
void showResult(LaunchController& controller, const LaunchController::OutputMark& before, const CLIResult& result)
{
    controller.replaceOutputSince(before, result.combined);
    const std::string status = std::to_string(result.status);
    controller.setStatus(result.status == 0 ? localized("Erfolgreich (Exit 0)")
                                            : localized("Fehlgeschlagen (Exit %1)", {status}));
    if (result.truncated)
        controller.appendOutput(localized("\n[Ausgabe gekürzt]\n"));
    if (result.combined.empty())
        controller.appendOutput(localized("Befehl beendet (Exit %1).\n", {status}));
}

RuntimeManager& alive(const QPointer<RuntimeManager>& runtime)
{
    if (!runtime)
        throw Cancelled(); // the app is closing
    return *runtime;
}

} // namespace

void LaunchController::start(RuntimeManager& runtime, bool inTerminal)
{
    if (working_ || !runtime.running() || runtime.commandRunning())
        return;
    setWorking(true);
    command_.emplace(runtime.holdCommandRunning());
    clearOutput();
    setStatus(localized("Prüfe Eingabe …"));
    token_ = Uuid::random();
    job_.emplace(runtime.resourcesFolder());

    LaunchInputs inputs{
        .runtime = &runtime,
        .inTerminal = inTerminal,
        .kind = kind_,
        .text = currentText(),
        .project = project_,
        .automaticallyShare = automaticallyShare_,
        .directory = workingFolder(directory_),
        .runner = *job_,
        .token = token_,
    };
    // The task owns the controller: a launch ends, and clears its flags, also when the page that
    // started it has gone.
    task_ = TaskHandle::start([self = shared_from_this(), inputs = std::move(inputs)](CancellationToken token) mutable {
        inputs.cancellation = std::move(token);
        return self->runLaunch(std::move(inputs));
    });
}

QCoro::Task<> LaunchController::runLaunch(LaunchInputs in)
{
    co_await NextTurn{}; // the start returns first
    const CancellationToken& cancellation = in.cancellation;
    // Cancelling the task stops the tool wherever the launch waits for it.
    const auto stopRunner = cancellation.onCancel([runner = in.runner] { runner.cancel(); });

    std::exception_ptr failure;
    try {
        if (!files::isFolder(in.directory))
            throw AppFailure(localized("Bitte einen vorhandenen Arbeitsordner wählen."));
        const std::string host = "unix://" + alive(in.runtime).dockerSocketPath();
        Launch launch = co_await prepare(in.kind, in.text, in.project, in.directory, in.inTerminal, host, in.runner);
        if (launch.serviceCount)
            appendOutput(localized("Compose gültig: %1 Service(s).\n", {std::to_string(*launch.serviceCount)}));

        cancellation.check();
        setStatus(localized("Prüfe Mac-Freigaben …"));
        const auto added =
            co_await alive(in.runtime)
                .prepareMacBinds(std::move(launch.binds), in.automaticallyShare, std::nullopt, cancellation);
        if (!added.empty()) {
            std::string block = localized("Mac-Freigaben eingerichtet:") + "\n";
            for (const auto& folder : added)
                block += folder + "\n";
            appendOutput(block + "\n");
        }
        cancellation.check();

        if (in.inTerminal) {
            if (terminals_ == nullptr)
                throw AppFailure(
                    localized("Kein Terminalprogramm gefunden. Bitte eines installieren oder TERMINAL setzen."));
            co_await terminals_->runInDockerTerminal(std::move(launch.arguments), std::move(launch.directory),
                                                     cancellation);
            setStatus(localized("Im Terminal gestartet"));
            appendOutput(localized("Ausgabe und interaktive Eingabe sind im geöffneten Terminal verfügbar.\n"));
        } else {
            setStatus(localized("Läuft …"));
            const OutputMark before = markOutput();
            const CLIResult result = co_await in.runner.run({
                .arguments = std::move(launch.arguments),
                .host = host,
                .directory = std::move(launch.directory),
                .onOutput = [controller = weak_from_this(),
                             token = in.token](std::string_view chunk) { streamOutput(chunk, controller, token); },
            });
            token_ = Uuid::random(); // chunks still on their way are dropped
            showResult(*this, before, result);
        }
        co_await alive(in.runtime).synchronize(cancellation);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            setStatus(localized("Abgebrochen"));
            appendOutput(localized("\nCLI-Ausführung abgebrochen. Bereits erstellte Container bleiben in der "
                                   "Containerliste sichtbar.\n"));
        } catch (...) {
            setStatus(localized("Fehlgeschlagen"));
            appendOutput("\n" + describe(std::current_exception()) + "\n");
        }
        if (in.runtime) {
            try {
                co_await in.runtime->synchronize();
            } catch (...) { // NOLINT(bugprone-empty-catch): the launch's own failure is what it shows
            }
        }
    }
    finish();
}

void LaunchController::streamOutput(std::string_view chunk, std::weak_ptr<LaunchController> controller, Uuid token)
{
    async::postToMainThread([bytes = std::string(chunk), controller = std::move(controller), token] {
        const auto self = controller.lock();
        if (self && self->token_ == token)
            self->appendOutput(bytes);
    });
}

void LaunchController::finish()
{
    token_ = Uuid::random();
    setWorking(false);
    command_.reset();
    job_.reset();
    task_.reset();
}

} // namespace qb
