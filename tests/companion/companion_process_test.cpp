// quillbarrow-cli as the terminal runs it: the built program, the bundled Docker tools and a
// stand-in for the app's terminal-mount server. The tool it is given is a small script that
// logs each call and then becomes the real Docker tool, so that every help text and every
// compose model is the tools' own. The call made with the companion's own process id is the
// one the companion became.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "shared/argument_vector.h"
#include "tests/companion/fake_mount_server.h"
#include "tests/support/docker_tools.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;
using Environment = std::map<std::string, std::string>;

// Each call logs under its process id, which exec keeps, so the real tool runs under the id of the
// log. The arguments are written NUL-terminated. With none the file stays empty, because printf
// without operands would still write one NUL and look like one empty word. A call ending in --help
// leaves a mark of its words, each followed by "_", as in "run_--help_". Only the bare --help call
// waits for a mark, for at most 500 pauses of 0.01 s, and then exits with 1.
constexpr const char* loggingTool = R"sh(#!/bin/sh
log="$QB_TOOL_LOG/$$.$(date +%s%N)"
: >"$log.args"
[ $# -eq 0 ] || printf '%s\0' "$@" >"$log.args"
grep '^SigIgn:' /proc/self/status >"$log.signals"
case "$*" in *--help) touch "$QB_TOOL_MARKS/$(printf '%s_' "$@")" ;; esac
if [ "$*" = "--help" ]; then
  [ -n "$QB_HUGE_HELP" ] && exec head -c 16777300 /dev/zero
  # Waits until the call named by QB_RENDEZVOUS (words joined by "_") has started.
  if [ -n "$QB_RENDEZVOUS" ]; then
    for i in $(seq 500); do [ -e "$QB_TOOL_MARKS/$QB_RENDEZVOUS" ] && break; sleep 0.01; done
    [ -e "$QB_TOOL_MARKS/$QB_RENDEZVOUS" ] || exit 1
  fi
fi
exec "$QB_REAL_DOCKER" "$@"
)sh";

// What one run left behind, gathered by Companion::run after the process has ended.
struct Outcome {
    // The exit code, or 128 plus the signal number if a signal ended the process: SIGKILL (9)
    // gives 137.
    int status = -1;
    std::string errors;
    // Empty when no logged call carries the companion's process id, which means it ended without
    // becoming the tool.
    std::optional<Words> executed;       // the call the companion became
    // A multiset, so that asking for the same help text twice fails a comparison instead of being
    // merged away.
    std::multiset<std::string> captured; // the other calls, words joined by spaces
    std::string ignoredSignals;          // of the call it became
    // Stays empty when the run had no server, so an empty list proves something only together with
    // a reply.
    std::vector<TerminalMountRequest> requests;
};

// Reads back the script's record: a word counts once its NUL arrives, so "run\0-d\0" gives two
// words, two NULs in a row give an empty word, and an empty record gives none.
Words split(const std::string& record)
{
    Words words;
    std::string word;
    for (const char c : record) {
        if (c == '\0') {
            words.push_back(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    return words;
}

std::string joined(const Words& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Gives each test its own home, Docker configuration, logs and working folder below one temporary
// folder. The tests call run, which spawns the companion, waits for it and turns the script's logs
// into an Outcome.
class Companion : public testing::Test {
protected:
    Companion()
    {
        for (const auto& each : {work, config, log, marks})
            std::filesystem::create_directories(each);
        // Resolved only now, since canonical needs an existing folder. Expected bind paths are
        // built from this string and so contain no symbolic links.
        work = std::filesystem::canonical(work).string();
        tools = test::dockerToolsFolder();
        // The tests replace DOCKER_CONFIG, so the configuration itself must lead the Docker tool
        // to the bundled plugins, or compose would be missing.
        std::ofstream(config + "/config.json") << R"({"cliPluginsExtraDirs": [")" << tools << R"(/cli-plugins"]})";
        files::writeAtomically(tool, loggingTool, 0755);
    }

    // Runs the companion once with `arguments` after its three leading words: socket, engine
    // address and tool. `fixed` replaces those leading words, `extra` overrides or adds variables,
    // and without a `reply` nobody listens on the socket.
    Outcome run(const Words& arguments, const Environment& extra = {}, std::optional<TerminalMountReply> reply = {},
                const std::optional<Words>& fixed = {})
    {
        // Listens before the companion is spawned and lives until the outcome is complete, so no
        // request can come too early or be lost.
        std::optional<test::FakeMountServer> server;
        if (reply)
            server.emplace(socket, *reply);
        // Built from nothing rather than from the test runner's environment, so that a
        // DOCKER_CONTEXT set there, for instance, cannot change a result.
        Environment environment{{"PATH", "/usr/bin:/bin"},
                                {"HOME", folder.path()},
                                {"LANG", "de_DE.UTF-8"},
                                {"DOCKER_CONFIG", config},
                                {"DOCKER_HOST", "unix://" + engine},
                                {"QB_TOOL_LOG", log},
                                {"QB_TOOL_MARKS", marks},
                                {"QB_REAL_DOCKER", tools + "/bin/docker"}};
        for (const auto& [name, value] : extra)
            environment[name] = value;

        Words words{QB_COMPANION_PATH};
        const Words head = fixed.value_or(Words{socket, "unix://" + engine, tool});
        words.insert(words.end(), head.begin(), head.end());
        words.insert(words.end(), arguments.begin(), arguments.end());
        const pid_t child = spawn(words, environment);
        int status = 0;
        // The companion turns into the tool within the same process, so this one wait covers both.
        EXPECT_EQ(::waitpid(child, &status, 0), child);

        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.errors = files::readAll(folder / "stderr");
        for (const auto& entry : std::filesystem::directory_iterator(log)) {
            const std::string name = entry.path().filename().string();
            // The .signals files are read by name below, and only for the call the companion
            // became.
            if (!name.ends_with(".args"))
                continue;
            const Words called = split(files::readAll(entry.path().string()));
            // The dot belongs to the comparison: without it, process 123 would also claim the logs
            // of process 1234.
            if (name.starts_with(std::to_string(child) + ".")) {
                outcome.executed = called;
                // Drops the five characters of ".args" to reach the sibling file: "123.456.args"
                // becomes "123.456.signals".
                outcome.ignoredSignals = files::readAll(log + "/" + name.substr(0, name.size() - 5) + ".signals");
            } else {
                outcome.captured.insert(joined(called));
            }
            // Several tests call run more than once. A record left here would count among the next
            // run's calls.
            std::filesystem::remove(entry.path());
        }
        if (server)
            outcome.requests = server->requests();
        return outcome;
    }

    // Starts the program with exactly the given words and variables, in the work folder, which is
    // where a relative bind such as ./data is resolved. Standard output is discarded and standard
    // error goes to a file that run reads.
    pid_t spawn(Words& words, const Environment& environment) const
    {
        const ArgumentVector argv(words);
        Words assignments;
        for (const auto& [name, value] : environment)
            assignments.push_back(std::string(name).append("=").append(value));
        const ArgumentVector envp(assignments);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Truncated at each spawn, so a test with several runs sees only the messages of the
        // latest one.
        const std::string errors = folder / "stderr";
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        // The terminal's defaults, whatever the test runner changed.
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        // An ignored signal stays ignored across exec. Without this reset a runner that ignores
        // SIGPIPE would pass that on to the companion and the tool, and the check of the SigIgn
        // mask would measure the runner.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = -1;
        // posix_spawn returns its error number instead of setting errno, so 0 is the only success.
        const int failed = ::posix_spawn(&child, argv.program(), &actions, &attributes, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        EXPECT_EQ(failed, 0);
        return child;
    }

    // Must stay the first member: the initialisers below build their paths from it, and members
    // are initialised in order of declaration.
    test::TemporaryFolder folder;
    std::string work = folder / "work";
    std::string config = folder / "config";
    std::string log = folder / "log";
    std::string marks = folder / "marks";
    std::string tool = folder / "docker";
    std::string socket = folder / "mounts.sock";
    // Nothing listens here, so a tool call that needs the engine fails on its own. The tests
    // therefore judge the logged call and not the status of the tool.
    std::string engine = folder / "docker.sock";
    std::string tools;
};

const TerminalMountReply confirmed{.success = true};

// The server would confirm any request, so an empty request list shows that the companion did not
// ask. The captured calls show how far it had to look before letting the command through.
TEST_F(Companion, PassesEveryOtherCommandThroughUnchanged)
{
    struct Case {
        Words arguments;
        Environment environment;
        std::multiset<std::string> captured;
    };
    const std::string elsewhere = "unix://" + folder / "other.sock";
    // The third column is the cost of the decision. "compose ps" needs no help text, while
    // "compose logs start" needs three because one of its words is also the name of a command that
    // may share binds.
    const Case cases[] = {
        {{}, {}, {}},
        {{"ps", "--filter", "name=\xff\xfe"}, {}, {}}, // raw bytes, and no help asked for
        {{"run", "-v", "/srv:/srv", "alpine"}, {{"QUILLBARROW_AUTO_SHARES", "0"}}, {}},
        {{"--unknown", "run", "alpine"}, {}, {"--help", "run --help"}},
        {{"-H", elsewhere, "run", "-v", "/srv:/srv", "alpine"}, {}, {"--help", "run --help"}},
        {{"run", "-v", "/srv:/srv", "alpine"}, {{"DOCKER_HOST", elsewhere}}, {"--help", "run --help"}},
        {{"container", "run", "--help"}, {}, {"--help", "run --help"}},
        {{"--help", "run"}, {}, {"--help", "run --help"}},
        {{"compose", "--help", "up"}, {}, {"--help", "compose --help", "compose up --help"}},
        {{"compose", "ps"}, {}, {}},
        {{"compose", "logs", "start"}, {}, {"--help", "compose --help", "compose start --help"}},
        {{"compose", "up", "--help"}, {}, {"--help", "compose --help", "compose up --help"}},
        {{"compose", "run", "-h"}, {}, {"--help", "compose --help", "compose run --help"}},
    };
    for (const auto& [arguments, environment, captured] : cases) {
        const auto outcome = run(arguments, environment, confirmed);
        SCOPED_TRACE(joined(arguments));
        EXPECT_EQ(outcome.executed, arguments);
        EXPECT_EQ(outcome.captured, captured);
        EXPECT_TRUE(outcome.requests.empty());
        // The tool may print errors of its own, for example about the unknown option. Only the
        // companion's prefix is ruled out.
        EXPECT_THAT(outcome.errors, testing::Not(testing::HasSubstr("Quillbarrow: ")));
    }
}

TEST_F(Companion, RunAimedAtTheAppSharesItsBindsAndRunsInNormalForm)
{
    // Only "0" turns the examination off.
    const auto outcome = run({"-D", "container", "run", "-it", "-v", "./data:/data:ro", "--mount",
                              "type=bind,src=/srv/x,dst=/x", "alpine", "sh"},
                             {{"QUILLBARROW_AUTO_SHARES", "1"}}, confirmed);
    // The normal form puts -D first as --debug, shortens "container run" to "run", splits -it into
    // two long options and makes ./data absolute. The image and the words after it stay as they
    // were.
    EXPECT_EQ(outcome.executed,
              (Words{"--debug", "run", "--interactive", "--tty", "--volume=" + work + "/data:/data:ro",
                     "--mount=type=bind,src=/srv/x,dst=/x", "alpine", "sh"}));
    ASSERT_EQ(outcome.requests.size(), 1U);
    EXPECT_EQ(outcome.requests[0].binds, (std::vector<BindRequirement>{{.source = work + "/data", .readOnly = true},
                                                                       {.source = "/srv/x", .readOnly = false}}));
    EXPECT_EQ(outcome.requests[0].requireBridge, std::nullopt);
    // The tool starts with SIGPIPE as the terminal had it.
    const auto ignored = std::stoull(outcome.ignoredSignals.substr(outcome.ignoredSignals.find(':') + 1), nullptr, 16);
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13, so the bit
    // tested is 12, or 0x1000.
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U);

    // Without binds nothing is asked, and the normal form still applies.
    const auto plain = run({"run", "-d", "alpine"}, {}, confirmed);
    EXPECT_EQ(plain.executed, (Words{"run", "--detach", "alpine"}));
    EXPECT_TRUE(plain.requests.empty());
}

TEST_F(Companion, HelpTextsAreAskedForSideBySide)
{
    // The tool's global help waits for another help call to have started, and fails otherwise.
    files::writeAtomically(work + "/compose.yaml", "services:\n  web:\n    image: nginx\n");
    // The second word is a mark as the tool script names it. Compose appears twice because both of
    // its further help calls must start without waiting for the global one.
    const std::pair<Words, std::string> cases[] = {
        {{"run", "-d", "alpine"}, "run_--help_"},
        {{"compose", "up", "-d"}, "compose_--help_"},
        {{"compose", "up", "-d"}, "compose_up_--help_"},
    };
    for (const auto& [arguments, awaited] : cases) {
        SCOPED_TRACE(awaited);
        const auto outcome = run(arguments, {{"QB_RENDEZVOUS", awaited}}, confirmed);
        EXPECT_TRUE(outcome.executed);
        EXPECT_THAT(outcome.errors, testing::Not(testing::HasSubstr("Quillbarrow: ")));
        EXPECT_TRUE(outcome.requests.empty()); // nothing to share, so the app is not asked
        // A mark left from the previous case would end the wait at once, and calls made one after
        // another would pass too.
        std::filesystem::remove_all(marks);
        std::filesystem::create_directories(marks);
    }
}

TEST_F(Companion, ComposeSharesWhatTheResolvedModelBinds)
{
    std::filesystem::create_directories(work + "/site");
    files::writeAtomically(work + "/token.txt", "secret");
    files::writeAtomically(work + "/compose.yaml", R"(services:
  web:
    image: nginx
    volumes: ["./site:/usr/share/nginx/html:ro", "./a$$b:/data", "cache:/cache"]
    secrets: [token]
  worker:
    image: alpine
    secrets: [token, from-env]
volumes:
  cache: {}
secrets:
  token: {file: ./token.txt}
  unused: {file: ./unused.txt}
  from-env: {environment: HOME}
)");
    // "$$" is compose's escape for one dollar sign. The named volume, the unused secret and the
    // secret taken from the environment have no file to share, and the file of a used secret is
    // shared read-only.
    const std::set<std::pair<std::string, bool>> expected{
        {work + "/site", true}, {work + "/a$b", false}, {work + "/token.txt", true}};
    // Running only "worker" still expects the folders of "web": the binds come from the whole
    // model. The last form puts compose's own -f behind the subcommand.
    for (const Words& arguments : {Words{"compose", "up", "-d"}, Words{"compose", "run", "-T", "--rm", "worker"},
                                   Words{"compose", "-p", "demo", "up", "-f", "compose.yaml"}}) {
        SCOPED_TRACE(joined(arguments));
        const auto outcome = run(arguments, {}, confirmed);
        // Unlike run, compose keeps the user's words and is not brought into a normal form.
        EXPECT_EQ(outcome.executed, arguments);
        ASSERT_EQ(outcome.requests.size(), 1U);
        std::set<std::pair<std::string, bool>> binds;
        for (const auto& bind : outcome.requests[0].binds)
            binds.emplace(bind.source, bind.readOnly);
        EXPECT_EQ(binds, expected);
    }
    // Options after the subcommand that belong to compose reach the model's call.
    const auto outcome = run({"compose", "-p", "demo", "up", "-f", "compose.yaml"}, {}, confirmed);
    EXPECT_EQ(outcome.captured.count("compose --project-name=demo --file=compose.yaml config --format json"), 1U);
}

// For each way to fail, the companion must end by itself with a message and must not go on to the
// requested command.
TEST_F(Companion, FailuresEndWithTheirStatusAndMessage)
{
    struct Case {
        Words arguments;
        Environment environment;
        std::optional<TerminalMountReply> reply;
        int status;
        std::string message; // the end of standard error
    };
    const Words bindRun{"run", "-v", "/srv:/srv", "alpine"};
    // A missing reply means that no server listens. In the QB_HUGE_HELP case the word "run" makes
    // the companion ask for the help text, and the script answers with 16777300 bytes, 84 more
    // than Capture::maximumOutput.
    const Case cases[] = {
        {bindRun, {}, std::nullopt, 1, "Quillbarrow: Quillbarrow zuerst starten und warten, bis die VM bereit ist.\n"},
        {bindRun,
         {},
         TerminalMountReply{.success = false, .error = "Freigabe abgelehnt."},
         1,
         "Quillbarrow: Freigabe abgelehnt.\n"},
        {{"run", "--rm"}, {}, confirmed, 1, "Quillbarrow: Das Container-Image fehlt.\n"},
        {{"--context", "missing", "run", "alpine"},
         {},
         confirmed,
         1,
         "Quillbarrow: Docker-Konfiguration konnte nicht geprüft werden.\n"},
        {{"ps", "run"}, {{"QB_HUGE_HELP", "1"}}, confirmed, 1, "Quillbarrow: Docker-Konfiguration ist zu gross.\n"},
        {{"compose", "-f", "-", "up"},
         {},
         confirmed,
         1,
         "Quillbarrow: Automatische Mac-Freigaben benötigen eine Compose-Datei. Für stdin bitte vorher die Freigaben "
         "einrichten und QUILLBARROW_AUTO_SHARES=0 verwenden.\n"},
        {{"compose", "up", "--file=-"},
         {},
         confirmed,
         1,
         "Quillbarrow: Für Compose über stdin bitte vorher die Freigaben einrichten und QUILLBARROW_AUTO_SHARES=0 "
         "verwenden.\n"},
        {{"compose", "up", "--unknown"}, {}, confirmed, 1, "Quillbarrow: Unbekannte Option: --unknown\n"},
    };
    for (const auto& [arguments, environment, reply, status, message] : cases) {
        SCOPED_TRACE(joined(arguments));
        const auto outcome = run(arguments, environment, reply);
        EXPECT_EQ(outcome.status, status);
        // Only the end is compared, because a Docker tool that was asked first may have written
        // its own error before it.
        EXPECT_THAT(outcome.errors, testing::EndsWith(message));
        EXPECT_EQ(outcome.executed, std::nullopt);
    }

    // Two leading words instead of three: the call itself is malformed, which has its own status,
    // 2.
    const auto badCall = run({}, {}, {}, Words{socket, "unix://" + engine});
    EXPECT_EQ(badCall.status, 2);
    EXPECT_EQ(badCall.errors, "Quillbarrow: ungültiger Terminal-Aufruf.\n");
    // "ps" needs no help text, so the missing tool is first noticed when the companion tries to
    // become it. 127 is the status shells use for a command that was not found.
    const auto noTool = run({"ps"}, {}, {}, Words{socket, "unix://" + engine, folder / "missing"});
    EXPECT_EQ(noTool.status, 127);
    EXPECT_EQ(noTool.errors, "Quillbarrow: Docker CLI konnte nicht gestartet werden.\n");
}

TEST_F(Companion, SpeaksGermanWhateverTheLanguage)
{
    // The app's language choice and the locale: none of them changes what the companion says.
    struct Case {
        std::optional<std::string> preferences; // the app's "preferences.json"
        Environment locale;
    };
    const Case cases[] = {
        {std::nullopt, {{"LANG", "C"}}},
        {std::nullopt, {{"LANG", "en_US.UTF-8"}}},
        {std::nullopt, {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en"}}},
        {R"({"AppleLanguages": ["en"]})", {{"LANG", "de_DE.UTF-8"}}},
        {R"({"AppleLanguages": ["de"]})", {{"LANG", "en_US.UTF-8"}}},
    };
    // run sets HOME to the temporary folder, so this is the configuration folder below the
    // companion's home.
    const auto configFolder = std::filesystem::path(folder.path()) / ".config/Quillbarrow";
    std::filesystem::create_directories(configFolder);
    for (const auto& [preferences, locale] : cases) {
        SCOPED_TRACE(preferences.value_or("no preferences") + ", " + locale.begin()->second);
        // Removed first, or a case without preferences would inherit the file of the case before
        // it.
        std::filesystem::remove(configFolder / "preferences.json");
        if (preferences)
            files::writePrivateFile(configFolder / "preferences.json", *preferences);

        // The companion's own texts, a transfer text, the app's reply and a text of the shared core.
        const auto notRunning = run({"run", "-v", "/srv:/srv", "alpine"}, locale);
        EXPECT_THAT(notRunning.errors,
                    testing::EndsWith("Quillbarrow: Quillbarrow zuerst starten und warten, bis die VM bereit ist.\n"));
        // The catalogue has an English translation for this very text, so a companion that
        // translated the app's reply would be noticed.
        const auto refused =
            run({"run", "-v", "/srv:/srv", "alpine"}, locale,
                TerminalMountReply{.success = false, .error = "Docker-Konfiguration konnte nicht geprüft werden."});
        EXPECT_THAT(refused.errors,
                    testing::EndsWith("Quillbarrow: Docker-Konfiguration konnte nicht geprüft werden.\n"));
        // The file name alone has 104 bytes, a length the client refuses even though Linux has
        // room for 108 in a socket address.
        const auto longPath = run({"run", "-v", "/srv:/srv", "alpine"}, locale, std::nullopt,
                                  Words{folder / std::string(104, 's'), "unix://" + engine, tool});
        EXPECT_THAT(longPath.errors, testing::EndsWith("Quillbarrow: Terminal-Mount-Socket-Pfad ist zu lang.\n"));
        const auto unknown = run({"compose", "up", "--unknown"}, locale, confirmed);
        EXPECT_THAT(unknown.errors, testing::EndsWith("Quillbarrow: Unbekannte Option: --unknown\n"));
        const auto badCall = run({}, locale, {}, Words{socket, "unix://" + engine});
        EXPECT_EQ(badCall.errors, "Quillbarrow: ungültiger Terminal-Aufruf.\n");
        EXPECT_EQ(notRunning.status, 1);
        EXPECT_EQ(badCall.status, 2);
    }
}

} // namespace
} // namespace qb
