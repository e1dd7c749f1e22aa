// The default context of the user's terminals: what the Docker tool's answers offer, the
// registration of the app's plug-ins in the user's "config.json", and the choice on the runtime,
// with a Docker tool that answers from files and writes down its calls.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/runtime/docker_wrapper.h"
#include "app/runtime/terminal_default.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/file_mode.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// The answer is split into lines, empty ones are dropped, and the app's own name is added before
// sorting, so a name that comes twice is offered once. Byte order puts "Alpha" before "default",
// because capitals have the lower codes.
TEST(TerminalDefaultAnswers, OffersTheAppsContextOnceBesideTheUsersInByteOrder)
{
    // The fourth answer separates its names with vertical tab, form feed, U+0085, U+2028 and
    // U+2029, which all end a line here just as "\n" does. In the last, the lone byte E9 is not
    // valid UTF-8 and comes out as U+FFFD instead of failing the whole list.
    const struct {
        std::string listed;
        std::vector<std::string> offered;
    } cases[] = {
        {"", {"quillbarrow"}},
        {"quillbarrow\n", {"quillbarrow"}},
        {"default\r\nzeta\r\nAlpha\r\n", {"Alpha", "default", "quillbarrow", "zeta"}},
        {"a\vb\fc\u0085d\u2028e\u2029f\n\n\ng", {"a", "b", "c", "d", "e", "f", "g", "quillbarrow"}},
        {"caf\xE9\ndefault\ndefault", {"caf\uFFFD", "default", "quillbarrow"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalDefault::offeredContexts(c.listed), c.offered) << c.listed;
    // Blanks are trimmed on both sides, and an answer of nothing but a line end gives an empty
    // name, not an error.
    EXPECT_EQ(TerminalDefault::currentContext("  colima\r\n"), "colima");
    EXPECT_EQ(TerminalDefault::currentContext("\n"), "");
}

TEST(TerminalDefaultAnswers, RegistersThePluginFolderOnceAndKeepsEverythingElse)
{
    const std::string plugins = "/opt/Q/Resources/DockerTools/cli-plugins";
    // An absent file starts a new object. A value that is not a list of strings is replaced whole,
    // so ["/x",1] loses "/x" too, while ["/x"] keeps its entry and gets the folder behind it. A
    // folder already listed is not added twice.
    const struct {
        std::optional<std::string> config;
        std::string written;
    } cases[] = {
        {std::nullopt, R"({"cliPluginsExtraDirs":[")" + plugins + R"("]})"},
        {R"({"cliPluginsExtraDirs":"/x"})", R"({"cliPluginsExtraDirs":[")" + plugins + R"("]})"},
        {R"({"cliPluginsExtraDirs":["/x",1]})", R"({"cliPluginsExtraDirs":[")" + plugins + R"("]})"},
        {R"({"cliPluginsExtraDirs":["/x"]})", R"({"cliPluginsExtraDirs":["/x",")" + plugins + R"("]})"},
        {R"({"cliPluginsExtraDirs":[")" + plugins + R"("]})", R"({"cliPluginsExtraDirs":[")" + plugins + R"("]})"},
        {R"({"zz":1,"auths":{"r.example":{"auth":"c2VjcmV0"}},"currentContext":"x"})",
         R"({"auths":{"r.example":{"auth":"c2VjcmV0"}},"cliPluginsExtraDirs":[")" + plugins +
             R"("],"currentContext":"x","zz":1})"},
    };
    for (const auto& c : cases) {
        const std::string written = TerminalDefault::withPluginFolder(c.config, plugins);
        // Parsing again and dumping without indentation compares the content alone; the check
        // after it pins the layout, two spaces and a final line end.
        EXPECT_EQ(json::parse(written).dump(), c.written) << c.config.value_or("(no file)");
        EXPECT_EQ(written, json::parse(written).dump(2) + "\n") << "pretty printed";
    }
    // Valid JSON that is no object is refused with the app's own message, while text that does not
    // parse lets the parser's json::Error through. Callers have to expect both.
    EXPECT_EQ(failureOf([&] { TerminalDefault::withPluginFolder("[]", plugins); }), "Ungültige Docker-Konfiguration.");
    EXPECT_EQ(failureOf([&] { TerminalDefault::withPluginFolder("\"text\"", plugins); }),
              "Ungültige Docker-Konfiguration.");
    EXPECT_THROW(TerminalDefault::withPluginFolder("{", plugins), json::Error);
}

// The Docker tool answers "context ls", "show" and "inspect" with the files of `answers`, makes
// a context by adding it to the list, switches by rewriting the show answer, and fails a run whose
// subcommand has a file "fail-<subcommand>".
class RuntimeTerminalDefault : public RuntimeFixture {
protected:
    // The members below are initialised before this body runs, so `answers` already holds its path
    // when the script text takes it in.
    RuntimeTerminalDefault()
    {
        fs::create_directories(answers);
        // The tool is called as "--config <folder> context <subcommand> ...", so $4 is the
        // subcommand and $5 the context's name: "create quillbarrow" appends that name to the "ls"
        // file. The failure check comes first, so a refused run changes no answer.
        installFakeDocker(resourcesFolder, calls, "a='" + answers + "'\n" + R"(
[ -e "$a/fail-$4" ] && { echo "refused $4" >&2; exit 1; }
case "$4" in
  ls) cat "$a/ls" ;;
  show) cat "$a/show" ;;
  inspect) cat "$a/inspect" ;;
  create) echo "$5" >>"$a/ls" ;;
  use) echo "$5" >"$a/show" ;;
esac)");
        answer("ls", "default\n");
        answer("show", "default\n");
    }

    std::string tool(const std::string& name) const { return paths::join(resourcesFolder, "DockerTools/" + name); }
    // Replaces the whole answer. The temporary stream closes at the end of the statement, so the
    // text is on disk before the tool can read it. An empty text still creates the file, which is
    // all that a "fail-" marker needs.
    void answer(const std::string& name, const std::string& text) const
    {
        std::ofstream(paths::join(answers, name)) << text;
    }
    std::string userConfig() const { return paths::join(homeFolder, ".docker"); }
    std::string configFile() const { return paths::join(userConfig(), "config.json"); }
    std::string endpoint() const { return "unix://" + paths::join(socketFolder, "docker.sock"); }

    // The subcommands run so far, each with what follows it, and the calls forgotten.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> taken;
        for (const auto& arguments : callsAfter(calls, "--config", userConfig())) {
            std::string words;
            // Arguments are joined by single blanks without quotes, so one that contains blanks
            // looks like several in the expected calls.
            for (std::size_t i = 0; i < arguments.size(); ++i)
                words += (i > 0 ? " " : "") + arguments[i];
            taken.push_back(words);
        }
        // Removing the record makes the next call return only what ran since; a missing file is no
        // error here.
        fs::remove(calls);
        return taken;
    }

    const std::string answers = folder / "answers";
    const std::string calls = folder / "calls";
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
};

TEST_F(RuntimeTerminalDefault, ChoosingTheAppsContextMakesItRegistersThePluginsAndSwitches)
{
    await(runtime->setTerminalDefault("quillbarrow"));
    EXPECT_TRUE(takeCalls().empty()) << "nothing is offered before the first refresh";

    await(runtime->refreshTerminalContexts());
    EXPECT_EQ(runtime->terminalContexts(), (std::vector<std::string>{"default", "quillbarrow"}));
    EXPECT_EQ(runtime->terminalContext(), "default");
    // The app's context is offered although the tool listed only "default".
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"context ls --format {{.Name}}", "context show"}));

    await(runtime->setTerminalDefault("quillbarrow"));
    // The choice lists the contexts afresh, makes the missing one, switches, and then reads list
    // and current context again, so the runtime shows what the tool reports.
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{
                  "context ls --format {{.Name}}",
                  "context create quillbarrow --description Quillbarrow Linux runtime --docker host=" + endpoint(),
                  "context use quillbarrow",
                  "context ls --format {{.Name}}",
                  "context show",
              }));
    const std::string plugins = tool("cli-plugins");
    EXPECT_EQ(files::readAll(configFile()), "{\n  \"cliPluginsExtraDirs\": [\n    \"" + plugins + "\"\n  ]\n}\n");
    EXPECT_EQ(modeOf(configFile()), 0600U) << "it will hold the user's registry logins";
    EXPECT_EQ(files::readAll(paths::join(homeFolder, ".zshrc")), profileBlock(paths::join(socketFolder, "bin")));
    EXPECT_EQ(runtime->terminalStatus(), "Terminal-Standard: quillbarrow");

    // A show run that fails leaves the current context as it was, beside the new list.
    answer("ls", "default\nquillbarrow\nother\n");
    // The script tests only that this file exists. The list is read before the failing show run,
    // so "other" appears although the refresh as a whole fails.
    answer("fail-show", "");
    EXPECT_NE(failureOf([&] { await(runtime->refreshTerminalContexts()); }), noFailure);
    EXPECT_EQ(runtime->terminalContexts(), (std::vector<std::string>{"default", "other", "quillbarrow"}));
    EXPECT_EQ(runtime->terminalContext(), "quillbarrow");
}

TEST_F(RuntimeTerminalDefault, TheUsersConfigKeepsItsModeItsLinkAndItsLogins)
{
    // The user keeps the file elsewhere, readable by the group, and links it in.
    const std::string kept = folder / "dotfiles/docker-config.json";
    fs::create_directories(fs::path(kept).parent_path());
    // Mode 0640 differs from the 0600 that a newly made file gets, so a rewrite that applied the
    // default mode would show.
    files::writeAtomically(kept, R"({"auths":{"registry.test":{"auth":"c2VjcmV0"}},"credsStore":"pass"})", 0640);
    fs::create_directories(userConfig());
    fs::create_symlink(kept, configFile());

    // A choice does nothing until a refresh has offered its context.
    await(runtime->refreshTerminalContexts());
    await(runtime->setTerminalDefault("default"));
    // Choosing a second time must not register the plug-in folder again.
    await(runtime->setTerminalDefault("default"));

    // The write has to go through the link to the kept file; replacing the path itself would leave
    // a plain file here and the user's own copy out of date.
    EXPECT_TRUE(fs::is_symlink(configFile()));
    EXPECT_EQ(modeOf(kept), 0640U);
    EXPECT_EQ(json::parse(files::readAll(kept)),
              json::parse(R"({"auths":{"registry.test":{"auth":"c2VjcmV0"}},"credsStore":"pass",)"
                          R"("cliPluginsExtraDirs":[")" +
                          tool("cli-plugins") + R"("]})"));
    EXPECT_EQ(runtime->terminalStatus(), "Terminal-Standard: default");
}

TEST_F(RuntimeTerminalDefault, ARefusalSwitchesNothing)
{
    // The name is the app's but the host is not its socket, which marks the context as somebody
    // else's.
    const std::string foreign =
        R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":"unix:///var/run/docker.sock"}}}])";
    // The first case fails at the inspection, before any "config.json" is made. The other two
    // choose "default", which needs no inspection, and fail on the user's file before the switch.
    const struct {
        std::string context, listed, inspected;
        std::optional<std::string> config;
        std::string failure;
    } cases[] = {
        {"quillbarrow", "default\nquillbarrow\n", foreign, std::nullopt,
         "Ein anderer Docker-Context namens quillbarrow existiert bereits. Bitte diesen im Terminal umbenennen; er "
         "wird nicht überschrieben."},
        {"default", "default\n", "", R"(["not", "an", "object"])", "Ungültige Docker-Konfiguration."},
        {"default", "default\n", "", "{\"cut\": ", "(not JSON)"},
    };
    for (const auto& c : cases) {
        // Each case starts without the file that the one before it left.
        fs::remove_all(userConfig());
        if (c.config) {
            fs::create_directories(userConfig());
            std::ofstream(configFile()) << *c.config;
        }
        answer("ls", c.listed);
        answer("show", "default\n");
        answer("inspect", c.inspected);
        await(runtime->refreshTerminalContexts());
        // A marker that any status written by the refused choice would replace.
        runtime->setTerminalStatus("before");
        std::string failure;
        try {
            await(runtime->setTerminalDefault(c.context));
            // Reached only if nothing was thrown, so a choice that wrongly succeeds fails the
            // comparison below.
            failure = noFailure;
        } catch (const AppFailure& error) {
            failure = error.message();
        } catch (const json::Error&) {
            // The parser's wording is not pinned down, only the type of the failure.
            failure = "(not JSON)";
        }
        EXPECT_EQ(failure, c.failure) << c.context;
        // Without a file to begin with, both sides are empty, so the first case also proves that
        // none was created.
        EXPECT_EQ(files::readIfPresent(configFile()), c.config) << "untouched";
        // The refresh's own two calls are in this list as well, so it has a last element for the
        // message below.
        const auto made = takeCalls();
        EXPECT_TRUE(std::ranges::none_of(made, [](const std::string& call) { return call.starts_with("context use"); }))
            << made.back();
        EXPECT_EQ(runtime->terminalStatus(), "before");
    }
}

TEST_F(RuntimeTerminalDefault, AnExistingAppContextIsCheckedNotMadeAgain)
{
    answer("ls", "default\nquillbarrow\n");
    answer("inspect", R"([{"Name":"quillbarrow","Endpoints":{"docker":{"Host":")" + endpoint() + R"("}}}])");
    await(runtime->refreshTerminalContexts());
    // Drops the refresh's calls, so that the indexes below count from the choice: 0 is the fresh
    // listing, 1 the inspection that takes the place of "create", 2 the switch.
    takeCalls();
    await(runtime->setTerminalDefault("quillbarrow"));
    const auto made = takeCalls();
    // Ends the test here if there are fewer calls, as the next lines index into the list.
    ASSERT_GE(made.size(), 3U);
    EXPECT_EQ(made[1], "context inspect quillbarrow");
    EXPECT_EQ(made[2], "context use quillbarrow");
}

} // namespace
} // namespace qb::test
