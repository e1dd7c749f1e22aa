// The engine's restart budget: an engine that keeps ending is started again a bounded number of
// times, and the count forgets restarts that lie a window back. And the dockerd of an earlier run
// of the service: taken over by its pid even before it answers, and stopped only while the pid is
// a dockerd's. A copy of `sleep` named dockerd stands in for one.

#include "guest/engine.h"
#include "guest/process.h"
#include "platform/files.h"
#include "tests/support/temporary_folder.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qb::guest {
namespace {

using namespace std::chrono_literals;

TEST(RestartBudget, AllowsItsLimitWithinTheWindowAndForgetsOlderRestarts)
{
    RestartBudget budget(3, 10min);
    const RestartBudget::Clock::time_point start{};
    EXPECT_TRUE(budget.take(start));
    EXPECT_TRUE(budget.take(start + 1min));
    EXPECT_TRUE(budget.take(start + 2min));
    EXPECT_FALSE(budget.take(start + 9min)); // a refused restart counts for nothing
    EXPECT_TRUE(budget.take(start + 10min)); // the first has left the window
    EXPECT_FALSE(budget.take(start + 10min + 30s));
    budget.reset();
    EXPECT_TRUE(budget.take(start + 11min));
}

TEST(LastEngineMessage, IsTheMessageOfTheLogsLastLine)
{
    const struct {
        const char* log;
        const char* message;
    } cases[] = {
        {"", ""},
        {"\n\n", ""},
        {"time=\"t1\" level=info msg=\"Starting up\"\n"
         "time=\"t2\" level=info msg=\"Loading containers: start.\"\n",
         "Loading containers: start."},
        {R"(time="t" level=info msg="loading plugin \"io.containerd.grpc.v1.tasks\"..." type=grpc)",
         R"(loading plugin "io.containerd.grpc.v1.tasks"...)"},
        {"time=\"t\" level=info msg=\"Starting up\"\nfailed to start daemon: no space left\n",
         "failed to start daemon: no space left"},
        {"msg=\"cut off", "cut off"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(lastEngineMessage(each.log), each.message) << each.log;
    EXPECT_EQ(lastEngineMessage(std::string(1000, 'x')).size(), 300U);
}

class AdoptedEngine : public testing::Test {
protected:
    AdoptedEngine()
    {
        const std::filesystem::path sleep = std::filesystem::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
        std::filesystem::copy_file(sleep, folder / "dockerd");
        std::filesystem::copy_file(sleep, folder / "containerd");
    }
    ~AdoptedEngine() override
    {
        for (const auto child : children_) {
            (void)::kill(child, SIGKILL);
            (void)::waitpid(child, nullptr, 0);
        }
    }

    pid_t startProcess(const std::string& program)
    {
        const auto child = spawn({folder / program, "60"}, folder / "log");
        children_.push_back(child);
        return child;
    }
    void namePid(pid_t pid) const { files::writeAtomically(paths.pidFile, std::to_string(pid) + "\n", 0644); }
    // Whether `child` ended by SIGTERM; it is reaped.
    bool terminated(pid_t child)
    {
        int status = 0;
        if (::waitpid(child, &status, 0) != child)
            return false;
        std::erase(children_, child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    }
    bool runs(pid_t child) const { return ::waitpid(child, nullptr, WNOHANG) == 0; }
    // The supervisor looks once a second.
    static void letSupervisorLook() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }

    test::TemporaryFolder folder;
    // No data disk: an engine that the service would start instead fails at once, visibly.
    const EnginePaths paths{.socket = folder / "docker.sock",
                            .pidFile = folder / "docker.pid",
                            .dataReady = folder / "data-ready",
                            .dataFailure = folder / "data-failure"};

private:
    std::vector<pid_t> children_;
};

TEST_F(AdoptedEngine, ThePidFileNamesARunningDockerdOnlyWhenItsProcessIsOne)
{
    const auto dockerd = startProcess("dockerd");
    const auto other = startProcess("containerd");
    const auto ended = startProcess("dockerd");
    (void)::kill(ended, SIGKILL);
    while (isRunningDockerd(ended)) // a zombie until reaped, and no dockerd any more
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(runningDockerd(paths.pidFile), -1); // no pid file
    const struct {
        std::string text;
        pid_t expected;
    } cases[] = {
        {std::to_string(dockerd) + "\n", dockerd},
        {std::to_string(other), -1},
        {std::to_string(ended), -1},
        {"", -1},
        {"1", -1},
        {"-5", -1},
        {"docker", -1},
        {"99999999999", -1},
    };
    for (const auto& c : cases) {
        files::writeAtomically(paths.pidFile, c.text, 0644);
        EXPECT_EQ(runningDockerd(paths.pidFile), c.expected) << c.text;
    }
}

TEST_F(AdoptedEngine, OneThatDoesNotAnswerYetIsTakenOverAndStoppedByItsPid)
{
    const auto dockerd = startProcess("dockerd");
    namePid(dockerd);
    Engine engine(paths);
    engine.start();
    letSupervisorLook();
    EXPECT_EQ(engine.failure(), std::nullopt); // no second dockerd was started
    EXPECT_TRUE(runs(dockerd));
    engine.stop();
    EXPECT_TRUE(terminated(dockerd));
}

TEST_F(AdoptedEngine, OneThatTakesOverThePidFileIsTakenOverWithoutARestart)
{
    const auto first = startProcess("dockerd");
    namePid(first);
    Engine engine(paths);
    engine.start();
    const auto second = startProcess("dockerd");
    namePid(second);
    (void)::kill(first, SIGKILL);
    letSupervisorLook();
    EXPECT_EQ(engine.failure(), std::nullopt);
    engine.stop();
    EXPECT_TRUE(terminated(second));
}

TEST_F(AdoptedEngine, StopSignalsThePidFilesProcessOnlyWhenItIsADockerdAndNoneWasKnown)
{
    const auto other = startProcess("containerd");
    namePid(other);
    Engine(paths).stop();
    EXPECT_TRUE(runs(other));

    const auto dockerd = startProcess("dockerd");
    namePid(dockerd);
    Engine(paths).stop();
    EXPECT_TRUE(terminated(dockerd));
}

TEST_F(AdoptedEngine, StopLeavesThePidFileAloneOnceTheKnownDockerdHasEnded)
{
    const auto known = startProcess("dockerd");
    namePid(known);
    Engine engine(paths);
    engine.start();
    (void)::kill(known, SIGKILL);
    letSupervisorLook(); // it ended, and without a data disk none is started again
    ASSERT_NE(engine.failure(), std::nullopt);

    // The stale pid file now names another process; not one that this service ever knew.
    const auto stranger = startProcess("dockerd");
    namePid(stranger);
    engine.stop();
    EXPECT_TRUE(runs(stranger));
}

} // namespace
} // namespace qb::guest
