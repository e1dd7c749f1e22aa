/*
 * Runs CLIProcess against shell scripts that take the place of the docker binary and its two
 * plug-ins, and checks the configuration folder, the tool's arguments and environment, the
 * captured output, exit statuses, cancellation and failures to start. The fixture builds the
 * resources folder and points the configuration into a scratch folder. A test writes its script
 * with docker() first and then calls run(), which awaits the coroutine until the tool has ended.
 * Tests about cancelling or repeated runs keep a CLIProcess of their own, because the cancelled
 * state belongs to that object.
 */
#include "app/host/cli_process.h"

#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "tests/support/event_loop.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/shell_script.h"
#include "tests/support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::writeScript;
using testing::HasSubstr;
using testing::Not;

// A resources folder whose "docker" runs the test's script, with both plug-ins in place.
class CLIProcessTest : public testing::Test {
protected:
    CLIProcessTest()
    {
        environment.set("QUILLBARROW_CLI_CONFIG", config());
        writeScript(resources / "DockerTools/cli-plugins/docker-compose", "exit 0");
        writeScript(resources / "DockerTools/cli-plugins/docker-buildx", "exit 0");
    }

    // Replaces the script on every call, so one test can run several tools in turn.
    void docker(const std::string& body) { writeScript(resources / "DockerTools/bin/docker", body); }
    std::string config() const { return scratch / "config"; }
    std::string plugin(const std::string& name) const { return resources / ("DockerTools/cli-plugins/" + name); }

    // Builds a new CLIProcess for each call, so no state carries over between runs. Without a
    // directory the tool starts in the scratch folder, where a script can leave files through
    // $PWD.
    CLIResult run(CLIProcess::Run run = {})
    {
        if (run.directory.empty())
            run.directory = scratch.path();
        // The temporary CLIProcess lives to the end of this statement, and so until the awaited
        // run is over.
        return test::await(CLIProcess(resources.path()).run(std::move(run)));
    }

    test::TemporaryFolder resources;
    test::TemporaryFolder scratch;
    // Declared last and so destroyed first: the folders are still there when the environment goes.
    test::ScopedEnvironment environment;
};

TEST_F(CLIProcessTest, PreparesAPrivateConfigurationWithThePluginsLinked)
{
    const auto links = config() + "/cli-plugins/";
    CLIProcess::prepareConfiguration(resources.path());
    // Masked to the nine permission bits and compared exactly: 0700, nothing for the group or
    // others.
    EXPECT_EQ(fs::status(config()).permissions() & fs::perms::all, fs::perms::owner_all);

    // One link points to the wrong place and the other is a plain file. Both must become correct
    // links; read_symlink throws on a plain file, so a leftover copy cannot pass the loop below.
    fs::remove(links + "docker-compose");
    fs::create_symlink("/elsewhere", links + "docker-compose");
    fs::remove(links + "docker-buildx");
    std::ofstream(links + "docker-buildx") << "a stale copy";
    CLIProcess::prepareConfiguration(resources.path());
    for (const std::string name : {"docker-compose", "docker-buildx"})
        EXPECT_EQ(fs::read_symlink(links + name), plugin(name)) << name;

    // lstat describes the link itself. stat would follow it to the plug-in, whose inode stays the
    // same even when the link is made anew.
    struct stat before{};
    ::lstat((links + "docker-compose").c_str(), &before);
    CLIProcess::prepareConfiguration(resources.path());
    struct stat after{};
    ::lstat((links + "docker-compose").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a correct link is left alone";
}

TEST_F(CLIProcessTest, WithoutItsVariableTheConfigurationLivesInTheDataFolder)
{
    // The fixture has set this variable, so it has to go before the fallback can show.
    environment.unset("QUILLBARROW_CLI_CONFIG");
    environment.set("QUILLBARROW_HOME", scratch / "data");
    EXPECT_EQ(CLIProcess::configDirectory(), scratch / "data/docker-config");
}

TEST_F(CLIProcessTest, MissingToolsAreNamed)
{
    docker("exit 0");
    fs::remove(plugin("docker-buildx"));
    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the type
    // and also fails when nothing is thrown.
    EXPECT_THROW(
        {
            try {
                run();
            } catch (const AppFailure& failure) {
                EXPECT_EQ(failure.message(), "Mitgeliefertes Werkzeug fehlt: docker-buildx");
                throw;
            }
        },
        AppFailure);

    // Puts the plug-in back, so that the CLI is the only thing missing and its own message
    // appears.
    writeScript(plugin("docker-buildx"), "exit 0");
    fs::remove(resources / "DockerTools/bin/docker");
    try {
        run();
        FAIL() << "ran without a tool";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Die mitgelieferte Docker CLI fehlt. Bitte die vollständige Quillbarrow-App verwenden.");
    }
}

TEST_F(CLIProcessTest, TheToolGetsItsArgumentsEnvironmentAndFolder)
{
    // Prints each argument on a line, then the folder, the standard input and the environment. cat
    // returns only at the end of its input, so a run that left the input open would hang here.
    docker(R"(printf '%s\n' "$@"; pwd; cat; env)");
    // The first two would point the tool at another engine and must not reach it; the third shows
    // that unrelated variables pass through.
    environment.set("DOCKER_CONTEXT", "elsewhere");
    environment.set("BUILDKIT_HOST", "tcp://elsewhere");
    environment.set("QB_KEPT", "kept");
    fs::create_directories(scratch / "work");

    const auto result = run({.arguments = {"ps", "-a"},
                             .host = "unix:///run/docker.sock",
                             .buildxConfig = "/buildx",
                             .directory = scratch / "work"});
    EXPECT_EQ(result.status, 0);
    // The host goes ahead of the caller's arguments: {"ps", "-a"} arrives as --host, the socket,
    // ps, -a.
    EXPECT_THAT(result.standardOutput, testing::StartsWith("--host\nunix:///run/docker.sock\nps\n-a\n" +
                                                           fs::canonical(scratch / "work").string() + "\n"));
    // Each entry is searched with a line break on both sides, so it has to match a whole line and
    // not the tail of a longer variable.
    for (const auto& line :
         std::vector<std::string>{"DOCKER_HOST=unix:///run/docker.sock", "BUILDX_CONFIG=/buildx", "COMPOSE_ANSI=never",
                                  "QB_KEPT=kept", "DOCKER_CONFIG=" + config(), "PWD=" + scratch / "work",
                                  "PATH=" + resources / "DockerTools/bin" + ":/usr/bin:/bin:/usr/sbin:/sbin"})
        EXPECT_THAT(result.standardOutput, HasSubstr("\n" + line + "\n")) << line;
    EXPECT_THAT(result.standardOutput, Not(HasSubstr("DOCKER_CONTEXT")));
    EXPECT_THAT(result.standardOutput, Not(HasSubstr("BUILDKIT_HOST")));

    // Without a host neither the option nor the variable appears: the output starts with the
    // caller's own argument, "version" and its line break being 8 characters.
    const auto plain = run({.arguments = {"version"}});
    EXPECT_EQ(plain.standardOutput.substr(0, 8), "version\n");
    EXPECT_THAT(plain.standardOutput, Not(HasSubstr("DOCKER_HOST=")));
}

TEST_F(CLIProcessTest, OutputKeepsItsNewest16MiBAndIsReportedAsItComes)
{
    // 4 MiB of a, then 16 MiB of b. With a limit of 16 MiB the b's alone fill the standard output
    // and push out every a.
    docker("head -c 4194304 /dev/zero | tr '\\0' a; head -c 16777216 /dev/zero | tr '\\0' b; printf oops >&2");
    std::atomic<std::size_t> reported = 0;
    std::atomic<std::size_t> largestChunk = 0;
    const auto result = run({.onOutput = [&](std::string_view chunk) {
        reported += chunk.size();
        largestChunk = std::max(largestChunk.load(), chunk.size());
    }});
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.standardOutput.size(), CLIProcess::outputLimit);
    EXPECT_EQ(result.standardOutput.find_first_not_of('b'), std::string::npos);
    EXPECT_EQ(result.standardError, "oops");
    // The combined text holds both streams under the same limit. At least 16 MiB follow the last
    // a, wherever "oops" falls among the b's, so no a can remain.
    EXPECT_EQ(result.combined.size(), CLIProcess::outputLimit);
    EXPECT_EQ(result.combined.find('a'), std::string::npos);
    // The callback sees everything, including what the result has dropped: 20 MiB from standard
    // output and the 4 bytes of "oops".
    EXPECT_EQ(reported, 20U * 1024 * 1024 + 4);
    EXPECT_LE(largestChunk, 16U * 1024);
}

TEST_F(CLIProcessTest, StatusesAndTheirFailureText)
{
    struct Case {
        std::string script;
        std::int32_t status;
    };
    // A death by signal is reported as a shell does it, 128 plus the signal's number: 9 gives 137
    // and SIGTERM, 15, gives 143. $$ is the script's own process, so the tool itself dies.
    const Case cases[] = {
        {"printf 'fine'", 0},
        {"printf 'no such image\\377'; exit 125", 125},
        {"printf 'killed'; kill -9 $$", 137},
        {"printf 'terminated'; kill -TERM $$", 143},
    };
    for (const auto& c : cases) {
        docker(c.script);
        const auto result = run();
        EXPECT_EQ(result.status, c.status) << c.script;
        if (c.status == 0) {
            // The addresses are compared: success hands back the same result, not a copy.
            EXPECT_EQ(&result.requireSuccess(), &result);
            continue;
        }
        try {
            (void)result.requireSuccess();
            ADD_FAILURE() << "status " << c.status << " passed";
        } catch (const AppFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "Docker CLI (Exit " + std::to_string(c.status) + "):\n" + result.combinedText());
        }
    }
    // The byte 0xFF never occurs in UTF-8, so it becomes U+FFFD, written EF BF BD.
    EXPECT_EQ(CLIResult{.combined = "bad \377 byte"}.combinedText(), "bad \xEF\xBF\xBD byte");

    // Translated as one text, with the status in its place.
    installCatalogue([](std::string_view german) {
        // Only the pattern with %1 is translated. Looking up the finished text, with the 2 already
        // in it, would find nothing and stay German.
        return german == "Docker CLI (Exit %1):\n" ? std::string("CLI exit code %1:\n") : std::string(german);
    });
    std::string translated;
    try {
        (void)CLIResult{.status = 2, .combined = "out"}.requireSuccess();
    } catch (const AppFailure& failure) {
        translated = failure.message();
    }
    // Taken out before the check, as an installed catalogue would go on translating for later
    // tests.
    installCatalogue({});
    EXPECT_EQ(translated, "CLI exit code 2:\nout");
}

TEST_F(CLIProcessTest, ServesRunsInARowAndACancelIsFinal)
{
    docker("touch \"$PWD/ran\"; printf done");
    const CLIProcess process(resources.path());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::await(process.run({.directory = scratch.path()})).standardOutput, "done");

    // The earlier runs left this marker; it must go, or the last check would find it though no
    // tool had started.
    fs::remove(scratch / "ran");
    process.cancel();
    // Both ways in, the awaited run and the direct execute, refuse after the cancel.
    EXPECT_THROW(test::await(process.run({.directory = scratch.path()})), Cancelled);
    EXPECT_THROW(process.execute({.directory = scratch.path()}), Cancelled);
    EXPECT_FALSE(fs::exists(scratch / "ran")) << "a cancelled runner started a tool";
}

// The tool dies on the termination request; a plug-in it started ignores it and keeps the
// output open. The hard kill reaches the plug-in too, and the run ends as cancelled.
TEST_F(CLIProcessTest, ACancelReachesThePluginsAndEndsTheRun)
{
    // The inner shell prints "plugin" only after its trap is set, so once that word arrives the
    // termination request is sure to be ignored. The outer shell has no trap and dies in its wait.
    docker("sh -c 'trap \"\" TERM; echo plugin; while :; do sleep 1; done' & echo started; wait");
    const CLIProcess process(resources.path());
    std::atomic<bool> started = false;
    bool cancelled = false;
    bool ended = false;
    const auto operation = [&]() -> QCoro::Task<> {
        try {
            co_await process.run({.directory = scratch.path(), .onOutput = [&](std::string_view chunk) {
                                      if (chunk.find("plugin") != std::string_view::npos)
                                          started = true;
                                  }});
        } catch (const Cancelled&) {
            cancelled = true;
        }
        // Reached with or without a cancel, so the wait below ends either way and `cancelled`
        // tells which it was.
        ended = true;
    };
    auto running = operation(); // the lambda outlives its coroutine, which uses its captures
    test::waitUntil([&] { return started.load(); });
    process.cancel();
    test::waitUntil([&] { return ended; });
    EXPECT_TRUE(cancelled);
}

// A callback that throws ends the run with its error, and takes the tool's group down with it.
TEST_F(CLIProcessTest, AFailingOutputCallbackLeavesNoToolBehind)
{
    // The file is written before any output, so it exists when the callback throws. exec keeps the
    // process number, which therefore belongs to the sleep.
    docker("echo $$ > \"$PWD/pid\"; echo started; exec sleep 1000");
    struct Refused : std::exception {};
    EXPECT_THROW(run({.onOutput = [](std::string_view) { throw Refused(); }}), Refused);
    std::string pid;
    std::ifstream(scratch / "pid") >> pid;
    ASSERT_FALSE(pid.empty());
    // Signal 0 only asks whether the process exists. One that has died but was not collected still
    // counts, so the run must also have reaped it.
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the tool still runs";
}

TEST_F(CLIProcessTest, ALaunchFailureIsTheSystemsError)
{
    docker("exit 0");
    // Both plug-ins and the CLI are in place, so the tool check passes and the missing folder
    // makes the start itself fail.
    EXPECT_THROW(run({.directory = scratch / "missing"}), std::system_error);
}

} // namespace
} // namespace qb
