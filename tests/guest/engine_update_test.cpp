/*
 * Drives EngineUpdate through a scripted set of tools, so that checks and updates run without apt,
 * dpkg or Docker. ScriptedTools sorts each command into a named step, logs it and replies from a
 * table; tests alter one entry to make that step fail. An update works on a thread of its own, so
 * tests start it, poll its progress until it is no longer running, and then compare the logged
 * order of steps. The policy file lives in a temporary folder and is looked at during and after
 * the install.
 */
#include "guest/engine_update.h"
#include "platform/files.h"
#include "shared/failure.h"

#include "tests/support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

namespace qb::guest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Of the three Inst lines, libnew1 has no old version in brackets: it would be newly installed, so
// it is not counted as an upgrade. The Conf line repeats docker.io and must not yield a second
// entry.
const char* simulation = "NOTE: This is only a simulation!\n"
                         "Reading package lists...\n"
                         "Inst docker.io [26.1.5+dfsg1-9+b2] (26.1.5+dfsg1-9+qb1 local:stable [amd64])\n"
                         "Inst libnew1 (1.0 local:stable [amd64])\n"
                         "Inst containerd [1.7.24~ds1-6] (1.7.24~ds1-7 Debian:13/stable [amd64]) []\n"
                         "Conf docker.io (26.1.5+dfsg1-9+qb1 local:stable [amd64])\n";

// The commands of an update, answered from a table by what they do; every step is logged.
class ScriptedTools {
public:
    // The lambdas hold `this`, so the object has to stay in place and outlive each EngineUpdate
    // built from its tools.
    explicit ScriptedTools(std::string policyFile)
    {
        // Status 1 together with usable lines: one unknown package makes the whole query fail, yet
        // docker.io and containerd must still be taken as installed.
        answers["query"] = {1, "docker.io installed\ncontainerd installed\nrunc config-files\n"
                               "dpkg-query: no packages found matching tini\n"};
        answers["lists"] = {0, "Hit:1 http://10.0.2.2:8080 ./ InRelease\n"};
        answers["simulate"] = {0, simulation};
        answers["install"] = {0, "Setting up docker.io (26.1.5+dfsg1-9+qb1) ...\n"};
        answers["version"] = {0, "26.1.5+dfsg1\n"};
        tools.policyFile = std::move(policyFile);
        tools.run = [this](const std::vector<std::string>& command, std::chrono::milliseconds) {
            const auto step = stepOf(command);
            log("run " + step);
            if (step == "install") {
                installCommand = command;
                policyDuringInstall = files::exists(tools.policyFile);
                // The wait comes before the mutex is taken; a test polling loggedSteps() would
                // otherwise block until the install was released. A promise gives out its future
                // once, so only one install can be held per object.
                if (holdInstall)
                    installReleased.get_future().wait();
            }
            if (step == "simulate")
                simulateCommand = command;
            const std::scoped_lock lock(mutex);
            // A command that stepOf() cannot place is "unknown", has no entry here, and makes at()
            // throw instead of passing unnoticed.
            return answers.at(step);
        };
        tools.stopEngine = [this] { log("stop"); };
        tools.startEngine = [this] {
            log("start");
            return engineAnswers;
        };
    }

    static std::string stepOf(const std::vector<std::string>& command)
    {
        const auto has = [&](const char* word) { return std::ranges::find(command, word) != command.end(); };
        if (command.front() == "dpkg-query")
            return "query";
        if (command.front() == "docker")
            return "version";
        // Asked before "install", since a simulated install may carry both words and would
        // otherwise count as a real one.
        if (has("--simulate"))
            return "simulate";
        if (has("install"))
            return "install";
        return has("update") ? "lists" : "unknown";
    }

    void log(std::string step)
    {
        const std::scoped_lock lock(mutex);
        steps.push_back(std::move(step));
    }

    std::vector<std::string> loggedSteps()
    {
        const std::scoped_lock lock(mutex);
        return steps;
    }

    // Guards the log and the lookup of answers, which the update's thread uses while a test reads
    // the log.
    std::mutex mutex;
    std::map<std::string, CommandResult> answers;
    std::vector<std::string> steps;
    std::vector<std::string> installCommand, simulateCommand;
    bool policyDuringInstall = false;
    bool engineAnswers = true;
    bool holdInstall = false;
    std::promise<void> installReleased;
    EngineUpdate::Tools tools;
};

// Polls every millisecond, up to 10000 times. An update that hangs comes back still "running", so
// the caller's comparison fails instead of the loop spinning forever.
json::Value finished(EngineUpdate& update)
{
    for (int i = 0; i < 10000; ++i) {
        auto progress = update.progress();
        if (progress["state"] != "running")
            return progress;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return update.progress();
}

class EngineUpdateTest : public ::testing::Test {
protected:
    // The order of these members matters: the policy path is built from the folder, and the script
    // from the path. Destruction runs the other way, so the folder goes last.
    test::TemporaryFolder folder;
    std::string policy = folder.path() + "/policy-rc.d";
    ScriptedTools script{policy};
};

TEST(EngineUpdateWords, UpgradesOfTheSimulationAndInstalledPackages)
{
    EXPECT_THAT(upgradeLines(simulation), ElementsAre("docker-engine-26.1.5+dfsg1-9+b2 < 26.1.5+dfsg1-9+qb1",
                                                      "containerd-1.7.24~ds1-6 < 1.7.24~ds1-7"));
    // None of these is an upgrade line: empty old version, no new version, old version without
    // brackets, and a bare Inst.
    EXPECT_THAT(upgradeLines("Inst x [] (1)\nInst y [1]\nInst z 1 (2)\nInst\n"), ElementsAre());
    EXPECT_THAT(installedPackages("docker.io installed\nrunc not-installed\nother installed\ntini installed extra\n"
                                  "containerd installed\n",
                                  enginePackages),
                ElementsAre("docker.io", "containerd"));
}

TEST_F(EngineUpdateTest, CheckRefreshesTheListsAndSimulatesTheInstalledPackages)
{
    EngineUpdate update(script.tools);
    EXPECT_EQ(update.check(), "docker-engine-26.1.5+dfsg1-9+b2 < 26.1.5+dfsg1-9+qb1\n"
                              "containerd-1.7.24~ds1-6 < 1.7.24~ds1-7\n");
    // The lists are refreshed first, so that the simulation sees current versions. A check neither
    // stops the engine nor leaves the idle state.
    EXPECT_THAT(script.loggedSteps(), ElementsAre("run lists", "run query", "run simulate"));
    EXPECT_THAT(script.simulateCommand, ::testing::IsSupersetOf({"--only-upgrade", "docker.io", "containerd"}));
    EXPECT_THAT(script.simulateCommand, ::testing::Not(::testing::Contains("tini")));
    EXPECT_EQ(update.progress(), json::parse(R"({"state":"idle"})"));

    script.answers["lists"] = {100, "E: Failed to fetch http://10.0.2.2:8080/./InRelease\n"};
    try {
        (void)update.check();
        ADD_FAILURE() << "a check without lists succeeded";
    } catch (const AppFailure& failure) {
        EXPECT_THAT(failure.message(), HasSubstr("failed with status 100: E: Failed to fetch"));
    }
    // The lists work again, so the failure that follows can only come from the query, which now
    // names no installed package at all.
    script.answers["lists"] = {0, ""};
    script.answers["query"] = {1, "dpkg-query: no packages found matching docker.io\n"};
    EXPECT_THROW((void)update.check(), AppFailure);
}

TEST_F(EngineUpdateTest, UpdateStopsTheEngineInstallsUnderAPolicyAndReportsTheNewVersion)
{
    EngineUpdate update(script.tools);
    update.start();
    EXPECT_EQ(finished(update), json::parse(R"({"state":"complete","message":"26.1.5+dfsg1"})"));
    // Lists and query come before the stop, so the engine keeps running while they are fetched.
    // The version is asked only after the start, because it comes from the running engine.
    EXPECT_THAT(script.loggedSteps(),
                ElementsAre("run lists", "run query", "stop", "run install", "start", "run version"));
    EXPECT_THAT(script.installCommand, ::testing::IsSupersetOf({"--yes", "--only-upgrade", "docker.io", "containerd"}));
    EXPECT_TRUE(script.policyDuringInstall);
    EXPECT_FALSE(files::exists(policy));

    // A policy of the system's own stays.
    files::writeAtomically(policy, "#!/bin/sh\nexit 0\n", 0755);
    // The same object can be started again once its update is complete. This time the policy file
    // exists beforehand, so the update must neither replace nor remove it.
    update.start();
    EXPECT_EQ(finished(update)["state"], "complete");
    EXPECT_EQ(files::readIfPresent(policy), "#!/bin/sh\nexit 0\n");
}

TEST_F(EngineUpdateTest, AFailedUpdateStartsTheEngineAgainAndSaysWhy)
{
    // Each case breaks one point of the update: an install that fails with a status, a command
    // that does not finish (-1), an engine that stays down after a good install, and a version
    // query that fails.
    const struct {
        const char* step;
        CommandResult result;
        bool engineAnswers;
        const char* message;
    } cases[] = {
        {"install",
         {100, "E: You don't have enough free space in /var/cache/apt/archives/.\n"},
         true,
         "failed with status 100: E: You don't have enough free space"},
        {"lists", {-1, ""}, true, "apt-get -q update did not finish"},
        {"install", {0, ""}, false, "The Docker Engine did not start after the update"},
        {"version", {1, "Cannot connect to the Docker daemon"}, true, "Cannot connect to the Docker daemon"},
    };
    for (const auto& c : cases) {
        // Fresh tools for each case keep the log and the answers apart; only the policy path is
        // shared, and each case must leave it without a file.
        ScriptedTools failing(policy);
        failing.answers[c.step] = c.result;
        failing.engineAnswers = c.engineAnswers;
        EngineUpdate update(failing.tools);
        update.start();
        const auto progress = finished(update);
        EXPECT_EQ(progress["state"], "failed") << c.message;
        EXPECT_THAT(progress.value("message", ""), HasSubstr(c.message));
        // Expected even when the lists fail, although that step comes before the stop in a
        // successful update.
        EXPECT_THAT(failing.loggedSteps(), ::testing::Contains("start")) << c.message;
        EXPECT_FALSE(files::exists(policy)) << c.message;
    }
}

TEST_F(EngineUpdateTest, OneUpdateAtATime)
{
    script.holdInstall = true;
    EngineUpdate update(script.tools);
    update.start();
    // "run install" is logged before the install starts to wait, so once it appears the update is
    // certain to be in the middle of its work.
    for (int i = 0; i < 10000 && !std::ranges::count(script.loggedSteps(), "run install"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(update.progress(), json::parse(R"({"state":"running"})"));
    EXPECT_THROW(update.start(), AppFailure);
    EXPECT_THROW((void)update.check(), AppFailure);
    // The checks above are EXPECTs, not ASSERTs, so this line is reached even if one fails;
    // without it the install would wait forever.
    script.installReleased.set_value();
    EXPECT_EQ(finished(update)["state"], "complete");
    // No install is part of a check, so holdInstall, still set, does not block it.
    EXPECT_NO_THROW((void)update.check());
}

} // namespace
} // namespace qb::guest
