/*
 * Checks what PreparedCompose::prepare makes of pasted YAML or a typed docker compose command: the
 * files it writes, the binds and arguments it returns, the calls it makes and the failures it
 * reports. Tests enter through yaml(), command() or prepare(), which waits for the asynchronous
 * result, then read the call log and the files below dataFolder. Writing the answer file replaces
 * Compose's configuration for the calls after it, which allows shapes Compose would not print. The
 * German messages are compared word for word, so a changed wording has to be changed here too.
 */
#include "app/commands/compose_preparation.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/async/cancellation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/json.h"
#include "tests/support/app_folders.h"
#include "tests/support/docker_tools.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/file_mode.h"
#include "tests/support/shell_script.h"

namespace qb {

// GoogleTest finds this by argument-dependent lookup, which does not reach into the unnamed
// namespace below, so it has to stay outside. It makes a failed comparison of binds readable.
void PrintTo(const BindRequirement& bind, std::ostream* out)
{
    *out << bind.source << (bind.readOnly ? " (ro)" : "");
}

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The bundled Docker tools behind a script that writes each call down; while `answer` exists, a
// configuration run prints it instead of asking Compose.
class ComposePreparation : public testing::Test, protected test::AppFolders {
protected:
    // The body runs after the initialisers of the members below, so calls, answer and project
    // already have their values. The process member is also built by then, before the script
    // exists.
    ComposePreparation()
    {
        const std::string tools = paths::join(resourcesFolder, "DockerTools");
        fs::create_directories(tools);
        fs::create_symlink(paths::join(test::dockerToolsFolder(), "cli-plugins"), paths::join(tools, "cli-plugins"));
        // The arguments are joined with a space at either end, so ' config ' matches only a whole
        // word, even in last place, and not a path that contains it. Other calls reach the real
        // docker through exec with "$@", which keeps arguments with spaces intact and passes on
        // its exit status. The paths stand in single quotes, so they must not contain one.
        test::writeScript(paths::join(tools, "bin/docker"), test::recordCallLine(calls) + "if [ -f '" + answer +
                                                                "' ]; then case \" $* \" in *' config '*) cat '" +
                                                                answer + "'; exit 0;; esac; fi\nexec '" +
                                                                paths::join(test::dockerToolsFolder(), "bin/docker") +
                                                                "' \"$@\"");
        files::createFolders(project, 0755);
    }

    PreparedCompose prepare(PreparedCompose::Input input)
    {
        // A case may choose its own directory, but the host is overwritten each time; the expected
        // "--host" arguments rely on that.
        if (input.directory.empty())
            input.directory = project;
        input.host = "unix://" + socketFolder + "/docker.sock";
        return test::await(PreparedCompose::prepare(std::move(input), process));
    }
    PreparedCompose yaml(const std::string& text, const std::string& name = "demo")
    {
        return prepare({.yaml = text, .project = name});
    }
    PreparedCompose command(const std::string& text) { return prepare({.command = text}); }

    // Each call's arguments, in order.
    std::vector<Words> recordedCalls() const { return test::recordedCalls(calls); }

    json::Value resolvedFile(const std::string& name) const { return json::parse(files::readAll(resolvedPath(name))); }
    // The name must be the one the preparation settled on, since each project has its own folder:
    // "stack" when the command says -p stack.
    std::string resolvedPath(const std::string& name) const
    {
        return dataFolder + "/compose-projects/" + name + "/compose.resolved.json";
    }

    const std::string calls = folder / "calls";
    const std::string answer = folder / "answer.json";
    // The "$" is deliberate: Compose would read it as the start of a variable inside a file, but
    // not in an argument. Paths in the resolved copy therefore need "$$", while arguments and
    // binds keep the single "$".
    const std::string project = homeFolder + "/code/pro$ject"; // in the users' area: links are resolved
    // Shared by all preparations of one test, so a cancellation stays in force for the later ones.
    CLIProcess process{resourcesFolder};
};

TEST_F(ComposePreparation, AYAMLProjectIsResolvedIntoAPrivateCopyWhoseHostPathsAreTheBinds)
{
    fs::create_directories(project + "/data");
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", project + "/linked");
    files::writeAtomically(project + "/.env", "TAG=alpine\n");
    files::writeAtomically(project + "/token.txt", "secret\n");
    // The leading line break shows whether the copy is trimmed. TAG comes from the project's .env.
    // The named volume and the secret no service uses must not turn into binds; unused.txt does
    // not even exist.
    const std::string text = "\nservices:\n"
                             "  web:\n"
                             "    image: nginx:${TAG}\n"
                             "    volumes: ['./data:/data:ro', './linked:/linked', 'named:/named']\n"
                             "    secrets: [token]\n"
                             "  worker:\n"
                             "    image: busybox\n"
                             "    command: echo $$HOME\n"
                             "secrets:\n"
                             "  token: {file: ./token.txt}\n"
                             "  unused: {file: ./unused.txt}\n"
                             "volumes: {named: {}}\n";
    const PreparedCompose prepared = yaml(text);

    const std::string yamlCopy = dataFolder + "/compose-projects/demo/compose.yaml";
    EXPECT_EQ(files::readAll(yamlCopy), text); // untrimmed
    // The order counts as well: volumes first, then the secret, which is read-only without saying
    // so. The link is replaced by the folder it points to, and "./data" keeps its ro flag.
    const std::vector<BindRequirement> binds{
        {project + "/data", true},
        {folder / "elsewhere", false},
        {project + "/token.txt", true},
    };
    EXPECT_EQ(prepared.binds, binds);
    EXPECT_EQ(prepared.serviceCount, 2);
    EXPECT_EQ(prepared.directory, project);
    const std::string resolved = resolvedPath("demo");
    // The later run reads the resolved copy, not the pasted text, and its arguments carry no host,
    // unlike the configuration call below.
    EXPECT_EQ(prepared.arguments, (Words{"compose", "--ansi", "never", "--project-directory", project, "--progress",
                                         "plain", "--project-name=demo", "--file", resolved, "up", "-d"}));
    // Comparing the whole log also proves that this is the only call; a typed command needs one
    // more, for the help text.
    EXPECT_EQ(recordedCalls(),
              (std::vector<Words>{{"--host", "unix://" + socketFolder + "/docker.sock", "compose", "--ansi", "never",
                                   "--project-directory", project, "--project-name=demo", "--file=" + yamlCopy,
                                   "config", "--format", "json"}}));
    // Only the owner may read the copy or enter its folder: the copy holds values filled in from
    // files such as .env.
    EXPECT_EQ(test::modeOf(resolved), 0600u);
    EXPECT_EQ(test::modeOf(dataFolder + "/compose-projects/demo"), 0700u);

    // The copy spells the project's "$" as Compose must read it, and Compose reads the same
    // project from it: the same paths, the same command.
    const auto again =
        test::runDocker({"compose", "--project-directory", project, "--file", resolved, "config", "--format", "json"});
    ASSERT_EQ(again.status, 0);
    const json::Value copy = resolvedFile("demo");
    const json::Value reread = json::parse(again.output);
    EXPECT_EQ(copy["services"]["web"]["volumes"], reread["services"]["web"]["volumes"]);
    EXPECT_EQ(copy["secrets"], reread["secrets"]);
    // "$$HOME" in the YAML stands for a literal $HOME. With a single "$" in the copy, the second
    // reading would put in the variable's value and the two commands would differ.
    EXPECT_EQ(copy["services"]["worker"]["command"], reread["services"]["worker"]["command"]);
    EXPECT_EQ(copy["services"]["web"]["image"], "nginx:alpine");
    EXPECT_EQ(copy["secrets"]["token"]["file"], homeFolder + "/code/pro$$ject/token.txt");
}

TEST_F(ComposePreparation, InputThatCannotBeAProjectIsRefusedBeforeAnythingRuns)
{
    struct Case {
        PreparedCompose::Input input;
        const char* failure;
    };
    const char* badName = "Compose-Projektname: Kleinbuchstaben, Ziffern, Unterstrich und Bindestrich verwenden.";
    const char* notCompose = "Bitte docker compose … up eingeben.";
    const char* notUp = "Dieser Startdialog unterstützt docker compose … up. Andere Compose-Aktionen sind im "
                        "Terminal verfügbar.";
    const char* notLocal = "Bitte eine lokale Compose-Datei verwenden; eingefügter Inhalt gehört in den Modus "
                           "Compose-YAML.";
    // The YAML in the name rows is valid, so only the name can be at fault. "docker-compose down"
    // counts as a Compose command with the wrong action and gets another message than "docker run
    // up". "-f -" and a web address are refused because neither names a file on this machine.
    const Case cases[] = {
        {{.yaml = "services: {}", .project = "Demo"}, badName},
        {{.yaml = "services: {}", .project = ""}, badName},
        {{.yaml = "services: {}", .project = "-demo"}, badName},
        {{.yaml = "services: {}", .project = "_demo"}, badName},
        {{.yaml = "services: {}", .project = "demo\n"}, badName}, // would become a folder name
        {{.yaml = "services: {}", .project = "de/mo"}, badName},
        {{.yaml = " \n\t\n ", .project = "demo"}, "Compose-Inhalt fehlt."},
        {{.command = "compose up"}, notCompose},
        {{.command = "docker"}, notCompose},
        {{.command = "docker run up"}, notCompose},
        {{.command = "  "}, "Bitte einen Docker-Befehl eingeben."},
        {{.command = "docker compose"}, notUp},
        {{.command = "docker compose -p x"}, notUp},
        {{.command = "docker-compose down"}, notUp},
        {{.command = "docker compose --no-such-option up"}, "Unbekannte Option: --no-such-option"},
        {{.command = "docker compose -f - up"}, notLocal},
        {{.command = "docker compose --file=https://example.invalid/compose.yaml up"}, notLocal},
        {{.command = "docker compose --project-directory ./missing up"}, "Arbeitsordner ist nicht verfügbar."},
    };
    for (const auto& [input, failure] : cases) {
        EXPECT_EQ(test::failureOf([&] { prepare(input); }), failure) << input.yaml.value_or(input.command.value_or(""));
        // The log grows over all the rows. A call for the help text may be in it, but no
        // configuration run.
        for (const auto& call : recordedCalls())
            EXPECT_EQ(std::find(call.begin(), call.end(), "config"), call.end()) << input.command.value_or("");
    }
    // Checked after the last row: no refused input may leave even the parent folder behind.
    EXPECT_FALSE(files::exists(dataFolder + "/compose-projects"));
}

TEST_F(ComposePreparation, ACommandsOwnFilesAndOptionsReachTheConfigurationAndTheFinalRunAsTheyShould)
{
    fs::create_directories(homeFolder + "/code/other");
    // The folder "site" is never created, so the bind expected below shows that a missing source
    // is listed, not refused.
    files::writeAtomically(project + "/base.yaml", "services:\n  web:\n    image: nginx:${TAG}\n"
                                                   "    profiles: [extra]\n    volumes: ['./site:/usr/share/site']\n");
    files::writeAtomically(project + "/vars.env", "TAG=alpine\n");
    // The first --project-directory does not exist, yet the command is accepted: the last one
    // counts, and "../other" is taken from the project folder.
    const PreparedCompose prepared =
        command("docker compose --project-directory /nowhere -f base.yaml --env-file vars.env --ansi always "
                "--project-directory ../other --progress quiet --profile extra -p stack up -d --wait");

    const std::string other = homeFolder + "/code/other";
    // Short options become long ones and keep their typed order, with both project directories
    // replaced by the one that counts. The file and the env file are resolved against the folder
    // the command is typed in, not against --project-directory.
    const Words options{"--project-directory=" + other,
                        "--file=" + project + "/base.yaml",
                        "--env-file=" + project + "/vars.env",
                        "--ansi=always",
                        "--project-directory=" + other,
                        "--progress=quiet",
                        "--profile=extra",
                        "--project-name=stack"};
    const auto all = recordedCalls();
    // Stops here on another count, because the checks below index into the list.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Words{"compose", "--help"}));
    Words configuration{
        "--host", "unix://" + socketFolder + "/docker.sock", "compose", "--ansi", "never", "--project-directory",
        other};
    // The command's own options follow the fixed ones. What comes after "up" is left out, since it
    // belongs to that action and not to config.
    configuration.insert(configuration.end(), options.begin(), options.end());
    configuration.insert(configuration.end(), {"config", "--format", "json"});
    EXPECT_EQ(all[1], configuration);

    EXPECT_EQ(prepared.directory, other);
    // The command's file and env file are gone, as their content is already in the resolved copy,
    // and fixed values replace its --ansi and --progress. The profile has to stay: the web service
    // belongs to it, and Compose would not start the service without it.
    EXPECT_EQ(prepared.arguments, (Words{"compose", "--ansi", "never", "--project-directory", other, "--progress",
                                         "plain", "--profile=extra", "--project-name=stack", "--file",
                                         resolvedPath("stack"), "up", "-d", "--wait"}));
    // Relative bind paths are the project directory's, as Compose takes them.
    EXPECT_EQ(prepared.binds, (std::vector<BindRequirement>{{other + "/site", false}}));
    EXPECT_EQ(resolvedFile("stack")["services"]["web"]["image"], "nginx:alpine");
}

TEST_F(ComposePreparation, AConfigurationOfAnotherShapeOrSizeIsRefused)
{
    struct Case {
        std::string configuration;
        std::string failure;
    };
    const char* noServices = "Compose liefert keine gültigen Services.";
    // The dialog's name is valid here, so the two name rows show that the name in Compose's answer
    // is checked too. The last row is 17 MiB of blanks before "{}"; it has no services either, so
    // its message shows that the size is judged first.
    const Case cases[] = {
        {"[]", noServices},
        {R"({"name":"demo"})", noServices},
        {R"({"services":[]})", noServices},
        {R"({"services":{"web":"nginx"}})", noServices},
        {R"({"name":"Demo","services":{}})", "Ungültiger aufgelöster Compose-Projektname."},
        {R"({"name":"demo\n","services":{}})", "Ungültiger aufgelöster Compose-Projektname."},
        {std::string(17 << 20, ' ') + "{}", "Compose-Konfiguration ist zu groß."},
    };
    for (const auto& [configuration, failure] : cases) {
        // The script prints this file anew on each call, so every row replaces the answer of the
        // one before. The message is cut to 40 characters because of the 17 MiB row.
        files::writeAtomically(answer, configuration);
        EXPECT_EQ(test::failureOf([&] { yaml("services: {}"); }), failure) << configuration.substr(0, 40);
    }
    // The byte FF never occurs in UTF-8. It surfaces as the parser's own error, not as one of the
    // messages above.
    files::writeAtomically(answer, "{\"services\":{\"web\":{\"image\":\"a\xFF\"}}}");
    EXPECT_THROW(yaml("services: {}"), json::Error);

    // Accepted: no services at all, and no name, which leaves the dialog's.
    files::writeAtomically(answer, R"({"services":{}})");
    EXPECT_EQ(yaml("services: {}", "fallback").serviceCount, 0);
    EXPECT_TRUE(files::exists(resolvedPath("fallback")));
}

TEST_F(ComposePreparation, ACopyWhoseFileCannotBeCreatedIsRefusedInItsOwnWords)
{
    // Lets the configuration run succeed, so that the second round gets as far as writing the
    // resolved copy.
    files::writeAtomically(answer, R"({"services":{}})");
    // The pasted YAML is written before Compose is asked and the resolved copy after it, so the
    // rounds fail at different stages with the same words.
    for (const std::string copy : {"compose.yaml", "compose.resolved.json"}) {
        // A link into a missing folder: no file can be created where the copy is written.
        const std::string path = dataFolder + "/compose-projects/demo/" + copy;
        fs::create_directories(fs::path(path).parent_path());
        fs::create_symlink(folder / ("missing/" + copy), path);
        EXPECT_EQ(test::failureOf([&] { yaml("services: {}"); }), "Compose-Datei konnte nicht erstellt werden.")
            << copy;
        // Removes the link itself. If it stayed, the second round would fail on compose.yaml again
        // and prove nothing about the resolved copy.
        fs::remove(path);
    }
}

TEST_F(ComposePreparation, ACancelledRunnerEndsThePreparation)
{
    // Cancelled before the first preparation and still in force for the second. The empty log at
    // the end shows that not even the help call was started.
    process.cancel();
    EXPECT_THROW(command("docker compose up"), Cancelled);
    EXPECT_THROW(yaml("services: {}"), Cancelled);
    EXPECT_TRUE(recordedCalls().empty());
}

} // namespace
} // namespace qb
