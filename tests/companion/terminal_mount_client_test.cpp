/*
 * Checks the companion's client side piece by piece: which binds a compose model yields, how the
 * output of a child process is read and limited, how the app's answer is treated, and which engine
 * a Docker call would reach. Models are literal JSON, children are small shell scripts, and the
 * app is played by FakeMountServer or by a forked process under another user. The engine tests
 * create real contexts with the bundled Docker tool. Failures are mostly compared by their message
 * text.
 */
#include "companion/terminal_mount_client.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "companion/capture.h"
#include "shared/failure.h"
#include "tests/companion/fake_mount_server.h"
#include "tests/support/docker_tools.h"
#include "tests/support/failure_text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using test::failureOf;

// Expected both when nothing listens and when the listener belongs to another user.
constexpr const char* notRunning = "Quillbarrow zuerst starten und warten, bis die VM bereit ist.";

// Makes the comparison independent of order. It also merges duplicates, so a caller that cares
// about them must compare sizes as well.
std::set<std::pair<std::string, bool>> asSet(const std::vector<BindRequirement>& binds)
{
    std::set<std::pair<std::string, bool>> set;
    for (const auto& bind : binds)
        set.emplace(bind.source, bind.readOnly);
    return set;
}

TEST(ComposeBinds, CollectsBindVolumesAndTheFilesOfUsedSecretsAndConfigs)
{
    test::ScopedEnvironment environment;
    environment.set("HOME", "/home/anna");
    // "$$" stands for one dollar sign, relative sources are joined to the project folder and
    // normalised, and "~" follows HOME. A read_only that is not a boolean counts as false. A bind
    // without a source drops only itself, whereas one entry that is not an object makes the whole
    // list of "worker" count for nothing.
    const auto binds = TerminalMountClient::composeBinds(R"({
        "services": {
          "web": {
            "volumes": [
              {"type": "bind", "source": "/srv/a$$b", "target": "/a", "read_only": true},
              {"type": "bind", "source": "./data/../logs/", "target": "/l", "read_only": "yes"},
              {"type": "bind", "source": "~/cache", "target": "/c"},
              {"type": "volume", "source": "named", "target": "/n"},
              {"type": "bind", "target": "/no-source"}
            ],
            "secrets": [{"source": "token"}, {"source": "from-env"}],
            "configs": [{"source": "settings"}]
          },
          "worker": {
            "volumes": [{"type": "bind", "source": "/skipped"}, "not-an-object"],
            "secrets": [{"source": "token"}]
          },
          "plain": {"volumes": {"type": "bind", "source": "/skipped"}}
        },
        "secrets": {
          "token": {"file": "/srv/token.txt"},
          "unused": {"file": "/srv/unused.txt"},
          "from-env": {"environment": "TOKEN"}
        },
        "configs": {"settings": {"file": "conf/app.ini"}}
    })",
                                                         "/srv/project");
    const std::set<std::pair<std::string, bool>> expected{
        {"/srv/a$b", true},
        {"/srv/project/logs", false},
        {"/home/anna/cache", false},
        {"/srv/token.txt", true}, // used by two services, listed once
        {"/srv/project/conf/app.ini", true},
    };
    EXPECT_EQ(asSet(binds), expected);
    // The set above would hide a secret listed twice, once for each service using it.
    EXPECT_EQ(binds.size(), expected.size());
}

TEST(ComposeBinds, RefusesModelsOfAnotherShape)
{
    // The wrong shape is tried at each level: the document, a missing "services", its type, and
    // the type of one service. Broken JSON, below, surfaces as the parser's own error instead.
    for (const char* model : {"[]", R"({"name":"x"})", R"({"services":[]})", R"({"services":{"web":[]}})"})
        EXPECT_EQ(failureOf([&] { TerminalMountClient::composeBinds(model, "/srv"); }),
                  "Ungültige Compose-Konfiguration.")
            << model;
    EXPECT_THROW(TerminalMountClient::composeBinds("{\"services\":", "/srv"), json::Error);
    EXPECT_TRUE(TerminalMountClient::composeBinds(R"({"services":{"web":{}}})", "/srv").empty());
}

TEST(Capture, ReadsOutputAndRefusesEveryOtherEnd)
{
    struct Case {
        const char* script;
        std::string output; // or the failure
    };
    // Bytes that are not UTF-8 become U+FFFD: one for the stray 0xFF, and a single one for the two
    // bytes of a cut-off three-byte character. The expected literals are split before "b", which
    // would otherwise be read as another hexadecimal digit.
    const Case cases[] = {
        {"printf 'a\\377b\\342\\202'", "a\xEF\xBF\xBD"
                                       "b\xEF\xBF\xBD"},
        {"cat", ""}, // standard input is the null device
        {"head -c 16777216 /dev/zero | tr '\\0' x | tail -c 3", "xxx"},
        {"exit 3", "Docker-Konfiguration konnte nicht geprüft werden."},
        {"echo partial; kill -9 $$", "Docker-Konfiguration konnte nicht geprüft werden."},
        {"exec cat /dev/zero", "Docker-Konfiguration ist zu gross."}, // endless: it is stopped,
    };
    for (const auto& [script, expected] : cases) {
        std::string got;
        try {
            got = TerminalMountClient::capture("/bin/sh", {"-c", script});
        } catch (const AppFailure& failure) {
            got = failure.message();
        }
        EXPECT_EQ(got, expected) << script;
    }
    // Exactly the maximum, 16777216 bytes, is still accepted; only more is refused.
    EXPECT_EQ(TerminalMountClient::capture("/bin/sh", {"-c", "head -c 16777216 /dev/zero"}).size(),
              Capture::maximumOutput);
    // A program that cannot be started is reported differently from one that ran and failed: as a
    // system_error, not an AppFailure.
    EXPECT_THROW(TerminalMountClient::capture("/nonexistent/docker", {}), std::system_error);
}

TEST(Capture, ChildrenStartedTogetherRunSideBySide)
{
    // Each child waits for the other to have started: in turn, the first would give up.
    test::TemporaryFolder folder;
    // Builds a script that leaves its own mark, looks for the other's up to 500 times with pauses
    // of 0.01 s, and prints its name on success or exits with 1.
    const auto waiter = [&](const char* mine, const char* theirs) {
        return "touch " + folder / mine + "; for i in $(seq 500); do [ -e " + folder / theirs + " ] && echo " + mine +
               " && exit 0; sleep 0.01; done; exit 1";
    };
    // Both objects must exist before the first finish, since finish waits for its child and that
    // child waits for the other.
    Capture first("/bin/sh", {"-c", waiter("first", "second")});
    Capture second("/bin/sh", {"-c", waiter("second", "first")});
    EXPECT_EQ(first.finish(), "first\n");
    EXPECT_EQ(second.finish(), "second\n");
}

TEST(TerminalMountClient, PrepareSendsTheBindsAndHoldsTheAppToItsAnswer)
{
    test::TemporaryFolder folder;
    const std::vector<BindRequirement> binds{{.source = "/home/anna/src", .readOnly = false},
                                             {.source = "/media/disk", .readOnly = true}};
    // A refusal without a text still has to produce a message, so the client supplies its own.
    const std::pair<TerminalMountReply, std::string> cases[] = {
        {{.success = true}, "(no failure)"},
        {{.success = false, .error = "Freigabe abgelehnt."}, "Freigabe abgelehnt."},
        {{.success = false}, "Mac-Freigaben konnten nicht eingerichtet werden."},
    };
    for (const auto& [reply, expected] : cases) {
        // One server per case on the same path: its destructor unlinks the path at the end of each
        // round, which lets the next one bind. After the loop the path is gone, as the check
        // behind it needs.
        const test::FakeMountServer server(folder / "mounts.sock", reply);
        EXPECT_EQ(failureOf([&] { TerminalMountClient::prepare(binds, folder / "mounts.sock"); }), expected);
        ASSERT_EQ(server.requests().size(), 1U);
        EXPECT_EQ(server.requests()[0], TerminalMountRequest{.binds = binds});
    }
    EXPECT_EQ(failureOf([&] { TerminalMountClient::prepare(binds, folder / "mounts.sock"); }), notRunning);
    // The slash and 103 letters make 104 bytes, the shortest length this test knows to be refused.
    EXPECT_EQ(failureOf([&] { TerminalMountClient::prepare(binds, "/" + std::string(103, 'a')); }),
              "Terminal-Mount-Socket-Pfad ist zu lang.");
}

TEST(TerminalMountClient, PrepareTrustsNoOtherUsersListener)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    test::TemporaryFolder folder;
    const std::string path = folder / "mounts.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Bound here, listening as "nobody": its peers see that user.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The order matters. The socket is bound while still root, the group is dropped before the
        // user because setgid needs the privilege, and listen comes last because the kernel
        // records the credentials shown to peers at that moment.
        const auto address = TerminalMountIO::address(path);
        if (listener < 0 || ::bind(listener, address.get(), address.length) != 0 || ::setgid(65534) != 0 ||
            ::setuid(65534) != 0 || ::listen(listener, 1) != 0)
            ::_exit(1);
        (void)::write(ready[1], "x", 1);
        // A client that talks to it gets no answer and fails the other way.
        const int connection = ::accept(listener, nullptr, nullptr);
        char byte = 0;
        (void)::read(connection, &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child is listening. The parent has closed its own write end, so a child
    // that fails early gives end of file here instead of a hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(failureOf([&] { TerminalMountClient::prepare({{.source = "/srv"}}, path); }), notRunning);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
}

TEST(TerminalMountClient, TargetsRuntimeFollowsOptionsThenContextThenHost)
{
    const std::string docker = test::dockerToolsFolder() + "/bin/docker";
    test::TemporaryFolder folder;
    const std::string engine = folder / "docker.sock";
    // An ordinary file is enough: addresses are compared by path, and it must exist so that the
    // link to it can be resolved.
    std::ofstream(engine).put('\n');
    std::filesystem::create_symlink(engine, folder / "link.sock");
    const std::string app = "unix://" + folder / "link.sock";
    const std::string other = "unix://" + folder / "other.sock";
    const std::string config = folder / "config";
    const std::string current = folder / "current";
    // The "config" folder knows both contexts but selects neither, while "current" has its "app"
    // selected below. The cases can thus tell a named context from the current one.
    for (const auto& [where, name, host] :
         {std::tuple{config, "app", app}, {config, "other", other}, {current, "app", app}})
        TerminalMountClient::capture(docker,
                                     {"--config", where, "context", "create", name, "--docker", "host=" + host});
    TerminalMountClient::capture(docker, {"--config", current, "context", "use", "app"});

    using Options = std::vector<CLIOptions::Pair>;
    struct Case {
        Options options;
        const char* dockerContext;
        std::string dockerHost;
        bool expected;
    };
    // A host option beats a context option, which beats DOCKER_CONTEXT, then DOCKER_HOST, then the
    // current context. Where possible the losing source names the opposite engine, so a wrong
    // order flips the result.
    const Case cases[] = {
        {{{"host", "unix://" + engine}}, "", "", true},
        {{{"host", app}}, "other", other, true}, // through a symbolic link
        {{{"host", "tcp://localhost:2375"}}, "", "", false},
        {{{"host", other}, {"context", "app"}}, "", "", false},
        {{{"host", other}, {"host", std::nullopt}}, "", app, true}, // the last host option has no value
        {{{"context", "app"}}, "other", other, true},
        {{{"context", "other"}}, "app", app, false},
        {{}, "app", other, true},
        {{{"context", ""}}, "app", other, false}, // an empty name falls through to DOCKER_HOST
        {{}, "", app, true},
        {{}, "", "", false}, // the current context of a fresh folder is the default engine
        {{{"config", current}}, "", "", true},
    };
    for (const auto& [options, dockerContext, dockerHost, expected] : cases) {
        test::ScopedEnvironment environment;
        environment.set("DOCKER_CONFIG", config);
        environment.set("DOCKER_CONTEXT", dockerContext);
        environment.set("DOCKER_HOST", dockerHost);
        EXPECT_EQ(TerminalMountClient::targetsRuntime(docker, options, "unix://" + engine), expected)
            << dockerContext << " " << dockerHost << " " << options.size();
    }

    // The option alone must decide here. Passed on as an option, "--help" would make the Docker
    // tool print its help and succeed, and no failure would appear.
    test::ScopedEnvironment environment;
    environment.set("DOCKER_CONFIG", config);
    // A name that looks like an option is still a name, of a context that does not exist.
    for (const char* missing : {"missing", "--help"})
        EXPECT_EQ(failureOf([&] { TerminalMountClient::targetsRuntime(docker, {{"context", missing}}, app); }),
                  "Docker-Konfiguration konnte nicht geprüft werden.")
            << missing;
}

} // namespace
} // namespace qb
