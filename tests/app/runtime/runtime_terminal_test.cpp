// The terminal's way to the app on the runtime: the `docker` wrapper, the PATH block of ".zshrc"
// and the app's own Docker context, with the bundled Docker tools.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/host/cli_process.h"
#include "app/runtime/docker_wrapper.h"
#include "shared/texts.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/docker_tools.h"
#include "tests/support/file_mode.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// The resources hold the bundled Docker tools (or a script in their place) and a companion that
// writes down how it was called.
class RuntimeTerminal : public RuntimeFixture {
protected:
    RuntimeTerminal()
    {
        writeScript(tool("cli-plugins/docker-compose"), "exit 0");
        writeScript(tool("cli-plugins/docker-buildx"), "exit 0");
        writeScript(tool("bin/docker"), "exit 0");
        // printf repeats its format for each argument, so the file gets one line per argument and
        // an empty argument leaves an empty line. The script expands QB_CALL only when it runs, so
        // a test must set it before it calls the wrapper.
        writeScript(companion(), "printf '%s\\n' \"$@\" >\"$QB_CALL\"");
    }

    std::string tool(const std::string& name) const { return paths::join(resourcesFolder, "DockerTools/" + name); }
    std::string companion() const { return tool("bin/quillbarrow-cli"); }
    std::string wrapper() const { return paths::join(socketFolder, "bin/docker"); }

    void useTheBundledDockerTools()
    {
        fs::remove_all(paths::join(resourcesFolder, "DockerTools/cli-plugins"));
        fs::remove(tool("bin/docker"));
        fs::create_symlink(paths::join(dockerToolsFolder(), "cli-plugins"), tool("cli-plugins"));
        fs::create_symlink(paths::join(dockerToolsFolder(), "bin/docker"), tool("bin/docker"));
    }

    // The app's own Docker configuration, as the tool reads it in the app's runs.
    std::string appContextHost()
    {
        // The tool ends its output with a newline, which stays in the result, so callers compare
        // with endpoint + "\n". A run that fails, as it does for an unknown context, becomes "(no
        // context)".
        const auto run =
            CLIProcess(resourcesFolder)
                .execute({.arguments = {"context", "inspect", "--format", "{{.Endpoints.docker.Host}}", "quillbarrow"},
                          .directory = homeFolder});
        return run.status == 0 ? run.standardOutput : "(no context)";
    }
};

TEST_F(RuntimeTerminal, TheSocketsFollowTheEnvironmentAndABridgeNeedsTheBundlesSwitch)
{
    // The bridge is saved before the runtime is made, and the test never hands it over by
    // setSettings(), so "br0" can only reach the runtime from the stored settings.
    RuntimeSettings settings;
    settings.bridgeID = "br0";
    settings.save();
    const auto runtime = makeRuntime();
    EXPECT_EQ(runtime->dockerSocketPath(), paths::join(socketFolder, "docker.sock"));
    // The one runtime object has to answer with three folders in turn: the fixture's, "/tmp/qb",
    // and ".quillbarrow" in the home folder once the variable is gone. A path kept from
    // construction would fail the second check.
    environment.set("QUILLBARROW_SOCKET_DIR", "/tmp/qb");
    EXPECT_EQ(runtime->dockerSocketPath(), "/tmp/qb/docker.sock") << "read anew at every use";
    environment.unset("QUILLBARROW_SOCKET_DIR");
    EXPECT_EQ(runtime->dockerSocketPath(), paths::join(homeFolder, ".quillbarrow/docker.sock"));
    EXPECT_FALSE(files::exists(paths::join(homeFolder, ".quillbarrow"))) << "nothing is created";

    EXPECT_EQ(runtime->activeBridgeID(), "") << "a stored bridge without the bundle's switch";
    // A user who edits the bundle's Info.json is heard at the next call.
    setBridgeSwitch(resourcesFolder, true);
    EXPECT_EQ(runtime->activeBridgeID(), "br0");
    setBridgeSwitch(resourcesFolder, false);
    EXPECT_EQ(runtime->activeBridgeID(), "");
}

TEST_F(RuntimeTerminal, TheWrapperBecomesTheCompanionWithTheAppsPathsBeforeTheUsersArguments)
{
    const auto runtime = makeRuntime();
    // The result is the folder that belongs in PATH, not the path of the wrapper inside it.
    EXPECT_EQ(runtime->installDockerShim(), paths::join(socketFolder, "bin"));
    EXPECT_EQ(modeOf(socketFolder), 0700U);
    EXPECT_EQ(modeOf(wrapper()), 0700U);

    const std::string call = folder / "call";
    environment.set("QB_CALL", call);
    ASSERT_EQ(std::system((wrapper() + " run -v 'my site':/www \"it's\" ''").c_str()), 0);
    EXPECT_EQ(files::readAll(call), paths::join(socketFolder, "terminal-mounts.sock") + "\nunix://" +
                                        paths::join(socketFolder, "docker.sock") + "\n" + tool("bin/docker") +
                                        "\nrun\n-v\nmy site:/www\nit's\n\n");

    // Installed again, the wrapper is the same file with its own mode again.
    const std::string before = files::readAll(wrapper());
    // This makes the mode 0744. The content stays as it was, so the next installation has to set
    // the mode even when there is nothing new to write.
    fs::permissions(wrapper(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    runtime->installDockerShim();
    EXPECT_EQ(files::readAll(wrapper()), before);
    EXPECT_EQ(modeOf(wrapper()), 0700U);
}

TEST_F(RuntimeTerminal, AWrapperIsOnlyWrittenWhenTheAppHoldsWhatItNames)
{
    const auto runtime = makeRuntime();
    runtime->installDockerShim();
    // A wrapper from a good installation is kept for comparison, so that the end of the test can
    // show that neither failed attempt changed or removed it.
    const std::string before = files::readAll(wrapper());

    fs::remove(companion());
    try {
        runtime->installDockerShim();
        ADD_FAILURE() << "no companion, yet a wrapper";
    } catch (const AppFailure& error) {
        EXPECT_EQ(error.message(), "Terminal-Mount-Client fehlt. App neu bauen.");
    }
    // The companion has to be back before the Docker tool goes. Otherwise the second attempt would
    // stop at the missing companion again and never reach the check for the tool.
    writeScript(companion(), "exit 0");
    fs::remove(tool("bin/docker"));
    try {
        runtime->installDockerShim();
        ADD_FAILURE() << "no Docker tool, yet a wrapper";
    } catch (const AppFailure& error) {
        EXPECT_EQ(error.message(), "Die mitgelieferte Docker CLI fehlt. Bitte die vollständige Quillbarrow-App "
                                   "verwenden.");
    }
    EXPECT_EQ(files::readAll(wrapper()), before);
}

TEST_F(RuntimeTerminal, TheProfileBlockGoesToTheZshFolderOnce)
{
    const auto runtime = makeRuntime();
    const std::string zdotdir = folder / "zdotdir";
    files::createFolders(zdotdir, 0700);
    // The variable is set after the runtime was made, so the folder for ".zshrc" has to be looked
    // up when the block is installed.
    environment.set("ZDOTDIR", zdotdir);

    runtime->installZshIntegration();
    const std::string block = profileBlock(paths::join(socketFolder, "bin"));
    EXPECT_EQ(files::readAll(paths::join(zdotdir, ".zshrc")), block);
    EXPECT_FALSE(files::exists(paths::join(homeFolder, ".zshrc")));
    EXPECT_EQ(runtime->terminalStatus(), "Mitgelieferte Docker CLI eingerichtet. Neues zsh-Terminal öffnen; der "
                                         "ausgewählte Docker-Context wird verwendet.");
    EXPECT_TRUE(files::exists(wrapper()));

    // The whole file is compared with a single block, so a second copy appended by this call would
    // make the check fail.
    runtime->installZshIntegration();
    EXPECT_EQ(files::readAll(paths::join(zdotdir, ".zshrc")), block);

    // The variable is set but empty here, which differs from an absent one. Taken literally, it
    // would name no folder at all for ".zshrc".
    environment.set("ZDOTDIR", "");
    runtime->installZshIntegration();
    EXPECT_EQ(files::readAll(paths::join(homeFolder, ".zshrc")), block) << "an empty ZDOTDIR is the home folder";

    // The status speaks the app's language.
    installCatalogue([](std::string_view german) {
        return german.starts_with("Mitgelieferte Docker CLI eingerichtet.") ? "Bundled Docker CLI set up." : "";
    });
    runtime->installZshIntegration();
    // The catalogue is taken away before the status is read. The English text can therefore only
    // come from a translation made when the status was set, not from one made on reading.
    installCatalogue({});
    EXPECT_EQ(runtime->terminalStatus(), "Bundled Docker CLI set up.");
}

TEST_F(RuntimeTerminal, TheAppsContextIsCreatedOnceAndAForeignOneIsLeftAlone)
{
    useTheBundledDockerTools();
    const auto runtime = makeRuntime();
    const std::string endpoint = "unix://" + paths::join(socketFolder, "docker.sock");

    // A context whose name only resembles the app's is no reason to skip it.
    CLIProcess::prepareConfiguration(resourcesFolder);
    // "quillbarrow-old" begins with the app's own name. A search for a prefix or a part of the
    // listing would take it for the app's context and skip the create, and appContextHost() would
    // then give "(no context)". Whole names have to be compared.
    ASSERT_EQ(CLIProcess(resourcesFolder)
                  .execute({.arguments = {"context", "create", "quillbarrow-old", "--docker", "host=unix:///x.sock"},
                            .directory = homeFolder})
                  .status,
              0);

    await(runtime->prepareDockerContext());
    EXPECT_EQ(appContextHost(), endpoint + "\n");
    EXPECT_EQ(runtime->terminalStatus(), "Context bereit: docker --context quillbarrow run \u2026");
    EXPECT_TRUE(files::exists(wrapper()));

    // The status is emptied so that the second preparation has to set it itself. The context
    // exists by now with the same endpoint, which counts as ready and not as a foreign one.
    runtime->setTerminalStatus("");
    installCatalogue([](std::string_view german) {
        return german == "Context bereit: docker --context quillbarrow run …" ? "Context ready: …" : "";
    });
    await(runtime->prepareDockerContext());
    installCatalogue({});
    EXPECT_EQ(runtime->terminalStatus(), "Context ready: …") << "in the app's language";

    // Another socket folder makes the context a foreign one, which keeps its endpoint.
    environment.set("QUILLBARROW_SOCKET_DIR", folder / "other-sockets");
    // The runtime now wants "other-sockets/docker.sock" while the context still names the first
    // socket, and this difference makes it foreign. The emptied status shows at the end that the
    // refusal wrote none.
    runtime->setTerminalStatus("");
    try {
        await(runtime->prepareDockerContext());
        ADD_FAILURE() << "a foreign context was accepted";
    } catch (const AppFailure& error) {
        EXPECT_EQ(error.message(), "Ein anderer Docker-Context namens quillbarrow existiert bereits. Bitte diesen im "
                                   "Terminal umbenennen; er wird nicht überschrieben.");
    }
    EXPECT_EQ(appContextHost(), endpoint + "\n");
    EXPECT_EQ(runtime->terminalStatus(), "");
}

TEST_F(RuntimeTerminal, ContextPreparationNeedsTheWrapperFirstAndEndsWithItsCancel)
{
    const std::string calls = folder / "calls";
    // The tool notes its arguments and then sleeps for 30 seconds, so the cancel below meets the
    // first command while it still runs.
    writeScript(tool("bin/docker"), "echo \"$@\" >>'" + calls + "'\nsleep 30");
    const auto runtime = makeRuntime();

    // Without the companion the wrapper cannot be installed. The absent call file then proves that
    // the preparation stopped before it ran the Docker tool even once.
    fs::rename(companion(), companion() + ".away");
    EXPECT_THROW(await(runtime->prepareDockerContext()), AppFailure);
    EXPECT_FALSE(files::exists(calls)) << "no run without a wrapper";
    fs::rename(companion() + ".away", companion());

    CancellationToken token;
    auto preparing = runtime->prepareDockerContext(token);
    ASSERT_TRUE(waitUntil([&] { return files::readIfPresent(calls).value_or("").ends_with("\n"); }));
    token.cancel();
    EXPECT_THROW(await(std::move(preparing)), Cancelled);
    // One recorded line means that the cancel ended the preparation during the listing and that no
    // "context create" followed.
    EXPECT_EQ(files::readAll(calls), "context ls --format {{.Name}}\n");
    EXPECT_EQ(runtime->terminalStatus(), "Context noch nicht eingerichtet.");

    // A cancel after the last run ended, before the operation heard of it, leaves the status too.
    fs::remove(calls);
    // Each command now ends by itself after 0.3 s. The listing prints nothing to standard output,
    // so the app's context counts as absent and the create follows as the last run.
    writeScript(tool("bin/docker"), "echo \"$@\" >>'" + calls + "'\nsleep 0.3");
    CancellationToken late;
    auto finishing = runtime->prepareDockerContext(late);
    ASSERT_TRUE(waitUntil(
        [&] { return files::readIfPresent(calls).value_or("").find("context create") != std::string::npos; }));
    // This thread sleeps for 1 s without serving events, while the tool needs 0.3 s. The cancel
    // therefore comes after the process has ended but before its result was handled, and it still
    // has to win over the "ready" status.
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the run ends meanwhile, unheard
    late.cancel();
    EXPECT_THROW(await(std::move(finishing)), Cancelled);
    EXPECT_EQ(runtime->terminalStatus(), "Context noch nicht eingerichtet.");
}

} // namespace
} // namespace qb::test
