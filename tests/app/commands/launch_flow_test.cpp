// Launches of the command page on the runtime's fakes: a Docker tool of the test's own that
// answers the help texts and the runs, the fake guest's engine, and the fake desktop.

#include <unistd.h>

#include <QtTest/QSignalSpy>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/launch_controller.h"
#include "app/launch/launcher.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/docker_run_help.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

using Texts = std::vector<std::string>;

// The leading line break sets the note apart from the output before it. It is also there when
// nothing was printed, so a launch cancelled before its run shows exactly this text.
const std::string cancelNote =
    "\nCLI-Ausführung abgebrochen. Bereits erstellte Container bleiben in der Containerliste sichtbar.\n";

// The tool answers "run --help" with the help excerpt, a configuration run with the file
// "configuration", and every other call with the script of the file "behaviour".
class LaunchFlow : public RuntimeFixture {
protected:
    // Lays out a tool folder with a scripted docker and two plugins that merely succeed, then
    // brings the runtime into the state in which a start is accepted.
    LaunchFlow()
    {
        const std::string tools = paths::join(resourcesFolder, "DockerTools");
        writeScript(tools + "/cli-plugins/docker-compose", "exit 0");
        writeScript(tools + "/cli-plugins/docker-buildx", "exit 0");
        files::writeAtomically(folder / "help.txt", std::string(dockerRunHelp));
        // The call is recorded first, so even the calls answered by the two patterns are on file.
        // The spaces around $* let a pattern match whole words at either end of the arguments. The
        // behaviour file is sourced at each call, so a test changes what the tool does by
        // rewriting that file, and an "exit 125" in it ends the tool itself.
        writeScript(tools + "/bin/docker", recordCallLine(calls) + R"(
case " $* " in
  *' run --help '*) cat ')" + folder / "help.txt" +
                                               R"('; exit 0;;
  *' config --format json '*) cat ')" + folder / "configuration" +
                                               R"('; exit 0;;
esac
. ')" + folder / "behaviour" + "'");
        behave("echo hello");
        files::createFolders(work, 0755);
        serveGuestSockets();
        runtime->setRunning(true);
        controller->setDirectory(work);
        // The slot gets a plain pointer. A shared one would be held by the controller's own
        // connection and keep the controller alive for good, and the test that waits for its end
        // would never see it.
        QObject::connect(controller.get(), &LaunchController::changed,
                         [this, launched = controller.get()](LaunchProperty property) {
                             if (property == LaunchProperty::status)
                                 statuses.push_back(launched->status());
                         });
    }

    // What the tool does when it runs the command itself.
    void behave(const std::string& script) { files::writeAtomically(folder / "behaviour", script + "\n"); }

    // Starts a launch and waits for its end.
    void launch(LaunchKind kind, const std::string& text, bool inTerminal = false)
    {
        // The kind comes before the text, because setCurrentText() writes into the editor of the
        // current kind.
        controller->setKind(kind);
        controller->setCurrentText(text);
        controller->start(*runtime, inTerminal);
        // start() has to mark the controller as working before it returns. Otherwise the wait
        // below would end at once and check a launch that has not begun.
        ASSERT_TRUE(controller->working());
        ASSERT_TRUE(waitUntil([&] { return !controller->working(); }));
        expectEnded();
    }

    // What has to hold after any end, be it success, failure or cancellation: the runtime is free
    // for the next command, and the controller keeps neither task nor job.
    void expectEnded() const
    {
        EXPECT_FALSE(controller->working());
        EXPECT_FALSE(runtime->commandRunning());
        EXPECT_FALSE(controller->task());
        EXPECT_FALSE(controller->job());
    }

    // The calls that ran a command, leaving out the help runs.
    std::size_t commandRuns() const
    {
        // Without a single call the file does not exist, which counts as no runs.
        const std::string all = files::readIfPresent(calls).value_or("");
        // Counts the \036 marks of the calls and takes off those with a "--help" argument, which
        // ends in \037. One help run and one real run give 2 - 1 = 1.
        std::size_t count = 0;
        for (std::size_t at = 0; (at = all.find('\036', at)) != std::string::npos; ++at)
            ++count;
        const std::size_t helps = [&] {
            std::size_t n = 0;
            for (std::size_t at = 0; (at = all.find("--help\037", at)) != std::string::npos; ++at)
                ++n;
            return n;
        }();
        return count - helps;
    }

    const std::string calls = folder / "calls";
    const std::string work = homeFolder + "/code";
    // The order of these members matters: the launcher takes references to the runtime and the
    // desktop, and the controller a pointer to the launcher, so each is built after what it uses
    // and destroyed before it.
    std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    FakeDesktop desktop;
    Launcher launcher{*runtime, desktop, resourcesFolder};
    std::shared_ptr<LaunchController> controller = std::make_shared<LaunchController>(&launcher);
    Texts statuses;
};

TEST_F(LaunchFlow, AnInAppRunShowsItsOutputAndEndsWithItsExitStatus)
{
    struct Case {
        std::string behaviour;
        std::string status;
        std::string output;
    };
    // The first case shows both streams of the command in one output. In the second the command
    // prints nothing, so a note takes the place of an empty pane. In the third the exit status
    // makes the launch a failure, and the command's own words stay without an addition.
    const Case cases[] = {
        {"echo hello; echo oops >&2", "Erfolgreich (Exit 0)", "hello\noops\n"},
        {"exit 0", "Erfolgreich (Exit 0)", "Befehl beendet (Exit 0).\n"},
        {"echo 'no such image'; exit 125", "Fehlgeschlagen (Exit 125)", "no such image\n"},
    };
    for (const auto& [behaviour, status, output] : cases) {
        behave(behaviour);
        // The controller is the same for all cases, so the statuses of the previous one have to
        // go. Its output needs no clearing: a start begins a new transcript, as the exact
        // comparison below shows.
        statuses.clear();
        launch(LaunchKind::run, "docker run --rm alpine true");
        EXPECT_EQ(statuses, (Texts{"Prüfe Eingabe …", "Prüfe Mac-Freigaben …", "Läuft …", status})) << behaviour;
        EXPECT_EQ(controller->output(), output) << behaviour;
    }
}

TEST_F(LaunchFlow, AStartIsRefusedWhileItCannotRun)
{
    controller->setCurrentText("docker run alpine");
    // Two separate reasons to refuse: first the runtime is not running, then another command holds
    // it. Both starts must leave status and output as they were, without an error.
    runtime->setRunning(false);
    controller->start(*runtime, false);
    runtime->setRunning(true);
    runtime->setCommandRunning(true);
    controller->start(*runtime, false);
    runtime->setCommandRunning(false);
    EXPECT_FALSE(controller->working());
    EXPECT_EQ(controller->status(), "Bereit");
    EXPECT_EQ(controller->output(), "Befehl oder Compose-Inhalt eingeben und starten. Die Ausgabe erscheint hier.");

    controller->start(*runtime, false);
    // The token identifies a launch. If the second start had begun another one, the token would
    // have changed.
    const Uuid first = controller->token();
    controller->start(*runtime, false); // a second press while the first runs
    EXPECT_EQ(controller->token(), first);
    ASSERT_TRUE(waitUntil([&] { return !controller->working(); }));
    EXPECT_EQ(commandRuns(), 1u);
}

TEST_F(LaunchFlow, AnInputThatCannotRunFailsWithItsReasonAndRunsNothing)
{
    // Exists, but is a file. It has to be refused like a missing folder, so checking for existence
    // alone is not enough.
    files::writeAtomically(work + "/file", "");
    struct Case {
        std::string directory;
        std::string command;
        std::string message;
    };
    const Case cases[] = {
        {work + "/missing", "docker run alpine", "Bitte einen vorhandenen Arbeitsordner wählen."},
        {work + "/file", "docker run alpine", "Bitte einen vorhandenen Arbeitsordner wählen."},
        {work, "docker run -it alpine sh",
         "Dieser Befehl benötigt interaktive Eingabe (-i/-t). Bitte „Im Terminal starten“ verwenden."},
        {work, "docker run alpine | cat", ""}, // the tokenizer's own text
        {work, "docker run -v ./absent:/data alpine",
         "Mac-Bind fehlt: " + work + "/absent. Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen."},
    };
    for (const auto& [directory, command, message] : cases) {
        controller->setDirectory(directory);
        statuses.clear();
        launch(LaunchKind::run, command);
        // No exit status follows the word, because no command ran that could have had one.
        EXPECT_EQ(statuses.back(), "Fehlgeschlagen") << command;
        if (!message.empty())
            EXPECT_EQ(controller->output(), "\n" + message + "\n") << command;
        // Help runs may have happened while the input was examined. They are not counted, so zero
        // means that the container command was never started.
        EXPECT_EQ(commandRuns(), 0u) << command;
    }
}

// The run starts in the dialog's folder as the launch resolves it: "~" is the home folder, and a
// folder reached through a link is used under the path it leads to.
TEST_F(LaunchFlow, TheWorkingFolderIsTheHomesAndItsLinksAreResolved)
{
    std::filesystem::create_directory_symlink(work, homeFolder + "/linked");
    // Makes the tool print the folder it was started in, so the output tells how the directory was
    // resolved.
    behave("pwd");
    // A tilde, a tilde in front of a link, and a link with a slash at its end: all three have to
    // arrive as the same real path.
    for (const std::string& directory : Texts{"~/code", "~/linked", homeFolder + "/linked/"}) {
        controller->setDirectory(directory);
        launch(LaunchKind::run, "docker run --rm alpine true");
        EXPECT_EQ(controller->status(), "Erfolgreich (Exit 0)") << directory;
        EXPECT_EQ(controller->output(), work + "\n") << directory;
    }
}

TEST_F(LaunchFlow, AComposeProjectReportsItsServicesAndTheFoldersItShared)
{
    // Both bind sources have to exist on the disk, since a launch with a missing one is refused.
    files::createFolders(work + "/site", 0755);
    files::createFolders(work + "/logs", 0755);
    // The answer to the configuration call, from which the services are counted and the bind
    // sources taken. The YAML passed to launch() names no services, so the two in the output can
    // only come from here.
    files::writeAtomically(folder / "configuration", R"({"name": "demo", "services": {
        "web": {"image": "nginx", "volumes": [{"type": "bind", "source": ")" +
                                                         work + R"(/site", "target": "/s"}]},
        "log": {"image": "busybox", "volumes": [{"type": "bind", "source": ")" +
                                                         work + R"(/logs", "target": "/l"}]}
    }})");
    controller->setProject("demo");
    launch(LaunchKind::yaml, "services: {}\n");
    EXPECT_EQ(controller->status(), "Erfolgreich (Exit 0)");
    // The report comes before the command's own output, separated by an empty line. The folder of
    // logs is listed before that of site although the configuration names web first. The closing
    // "hello" is the fixture's default behaviour.
    EXPECT_EQ(controller->output(), "Compose gültig: 2 Service(s).\nMac-Freigaben eingerichtet:\n" + work + "/logs\n" +
                                        work + "/site\n\nhello\n");
}

TEST_F(LaunchFlow, ATerminalLaunchIsReportedOnlyOnceTheTerminalRunsIt)
{
    // A terminal that runs the script: its first action deletes it.
    desktop.terminal = [](const std::string& script) { ::unlink(script.c_str()); };
    // The same -it that is refused for a run inside the app is accepted here, because a terminal
    // can take the input.
    launch(LaunchKind::run, "docker run -it alpine sh", true);
    // "Läuft …" does not appear: the launch ends with handing the command over, and the app does
    // not follow it any further.
    EXPECT_EQ(statuses, (Texts{"Prüfe Eingabe …", "Prüfe Mac-Freigaben …", "Im Terminal gestartet"}));
    EXPECT_EQ(controller->output(), "Ausgabe und interaktive Eingabe sind im geöffneten Terminal verfügbar.\n");
    ASSERT_EQ(desktop.terminals.size(), 1u);
    // The script holds the command as parsed and quoted word by word, with -it written out as two
    // long options, not the text as typed.
    EXPECT_NE(desktop.terminals[0].text.find("'run' '--interactive' '--tty' 'alpine' 'sh'"), std::string::npos)
        << desktop.terminals[0].text;

    // An emulator that ends without running it.
    desktop.terminal = {};
    statuses.clear();
    controller->setCurrentText("docker run alpine");
    // Not through launch(), which would wait for the end. This launch cannot end before the test
    // has played the emulator's part below.
    controller->start(*runtime, true);
    // Two, because the terminal of the first half is still in the list.
    ASSERT_TRUE(waitUntil([&] { return desktop.terminals.size() == 2; }));
    const std::string script = desktop.terminals[1].script;
    ::unlink(script.c_str());
    // The script is already gone at this point, just as after a real start, and the event loop has
    // not run in between. The reported failure has to prevail over the missing script.
    desktop.terminals[1].lateFailure("Terminal konnte nicht geöffnet werden: xterm wurde beendet.");
    ASSERT_TRUE(waitUntil([&] { return !controller->working(); }));
    expectEnded();
    EXPECT_EQ(statuses, (Texts{"Prüfe Eingabe …", "Prüfe Mac-Freigaben …", "Fehlgeschlagen"}));
    EXPECT_EQ(controller->output(), "\nTerminal konnte nicht geöffnet werden: xterm wurde beendet.\n");
    EXPECT_EQ(runtime->error(), std::nullopt); // told here, not as an alert
}

TEST_F(LaunchFlow, CancelEndsACommandThatIgnoresTheRequestAndKeepsWhatItPrinted)
{
    // The shell ignores TERM, so asking it to end has no effect and it has to be killed. The trap
    // is set before the echo, so once "started" is seen, the signal is certainly ignored.
    behave("trap '' TERM; echo started; while :; do sleep 1; done");
    controller->setCurrentText("docker run alpine");
    controller->start(*runtime, false);
    // Cancelling earlier would test the other case, that of a launch that has not run yet.
    ASSERT_TRUE(waitUntil([&] { return controller->output() == "started\n"; }));
    controller->cancel();
    ASSERT_TRUE(waitUntil([&] { return !controller->working(); }));
    expectEnded();
    EXPECT_EQ(controller->status(), "Abgebrochen");
    EXPECT_EQ(controller->output(), "started\n" + cancelNote);

    // Cancelled before its first run: that run fails at once.
    controller->start(*runtime, false);
    // Follows the start without a turn of the event loop, so the launch has had no chance to
    // continue.
    controller->cancel();
    ASSERT_TRUE(waitUntil([&] { return !controller->working(); }));
    EXPECT_EQ(controller->status(), "Abgebrochen");
    // Nothing of the earlier "started" is left, since the second start began its own transcript.
    EXPECT_EQ(controller->output(), cancelNote);
}

TEST_F(LaunchFlow, ALaunchKeepsItsControllerUntilItHasEnded)
{
    // Long enough that the launch is still under way when the page's reference is dropped below.
    behave("sleep 0.3; echo done");
    controller->setCurrentText("docker run alpine");
    controller->start(*runtime, false);
    // Observes the controller without keeping it alive, so the check that follows proves that the
    // launch itself holds a reference.
    const std::weak_ptr<LaunchController> launched = controller;
    controller.reset(); // the page went away
    ASSERT_FALSE(launched.expired());
    // Two waits, because the runtime may be released a little before the launch lets go of the
    // controller. expectEnded() cannot be used here, as the fixture's pointer is empty.
    ASSERT_TRUE(waitUntil([&] { return !runtime->commandRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return launched.expired(); }));
    EXPECT_EQ(commandRuns(), 1u);
}

} // namespace
} // namespace qb::test
