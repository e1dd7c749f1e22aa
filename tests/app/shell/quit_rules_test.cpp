// The quitting rules on the runtime: refused while work runs, at once while stopped, after a
// graceful stop while the VM runs.

#include "app/shell/quit_rules.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

class QuitRulesTest : public RuntimeFixture {
protected:
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    int quits = 0;
    std::vector<bool> terminating;
    std::function<void(bool)> onTerminating;
    std::vector<std::string> toldTheTerminal;
    QuitRules rules{*runtime, [this] { ++quits; },
                    [this](bool now) {
                        terminating.push_back(now);
                        if (onTerminating)
                            onTerminating(now);
                    }};

    void SetUp() override
    {
        rules.setTerminalRefusal([this](const std::string& message) { toldTheTerminal.push_back(message); });
    }
};

TEST_F(QuitRulesTest, WorkInProgressRefusesTheQuitWithAMessage)
{
    const struct {
        std::function<void(RuntimeManager&, bool)> flag;
        std::string message;
    } cases[] = {
        {[](RuntimeManager& r, bool on) { r.setCommandRunning(on); },
         "Bitte die CLI-Ausführung beenden oder unter Befehle abbrechen, bevor die App geschlossen wird."},
        {[](RuntimeManager& r, bool on) { r.setBusy(on); },
         "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird."},
        {[](RuntimeManager& r, bool on) { r.setEngineMaintenance(on); },
         "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird."},
        {[](RuntimeManager& r, bool on) { r.setBackupInProgress(on); },
         "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird."},
    };
    for (const auto& test : cases) {
        for (const auto request : {&QuitRules::applicationShouldTerminate, &QuitRules::requestQuitFromTerminal}) {
            runtime->setError(std::nullopt);
            toldTheTerminal.clear();
            test.flag(*runtime, true);
            (rules.*request)();
            EXPECT_EQ(runtime->error(), test.message);
            EXPECT_EQ(quits, 0);
            // Only a quit from the terminal is told there as well; the window's has the alert.
            const bool terminal = request == &QuitRules::requestQuitFromTerminal;
            EXPECT_EQ(toldTheTerminal, terminal ? std::vector{test.message} : std::vector<std::string>{});
            test.flag(*runtime, false);
        }
    }
}

TEST_F(QuitRulesTest, SeveralCommandsAtOnceRefuseTheQuitUntilTheLastHasEnded)
{
    const std::string message =
        "Bitte die CLI-Ausführung beenden oder unter Befehle abbrechen, bevor die App geschlossen wird.";
    std::optional<RuntimeManager::CommandHold> first(runtime->holdCommandRunning());
    std::optional<RuntimeManager::CommandHold> second(runtime->holdCommandRunning());
    first.reset();
    rules.applicationShouldTerminate();
    EXPECT_EQ(runtime->error(), message);
    EXPECT_EQ(quits, 0);
    second.reset();
    rules.applicationShouldTerminate();
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitRulesTest, AStoppedRuntimeQuitsAtOnce)
{
    rules.applicationShouldTerminate();
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitRulesTest, ARunningVMIsStoppedFirstAndOnlyOnce)
{
    awaitMovingClock(runtime->start());
    guest.onControl("POST", "/prepare-poweroff", guest.heldUntilReleased(FakeResponse{}));
    rules.applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    rules.applicationShouldTerminate();
    EXPECT_TRUE(rules.terminating());
    EXPECT_EQ(quits, 0);

    guest.release();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U);
    EXPECT_EQ(terminating, std::vector{true});
}

// The graceful stop returns at once, without stopping, while another VM operation holds the
// runtime: the VM still runs, and the app must not quit under it.
TEST_F(QuitRulesTest, AStopThatReturnsWithoutStoppingKeepsTheAppOpen)
{
    awaitMovingClock(runtime->start());
    onTerminating = [this](bool now) { runtime->setBusy(now); };
    rules.applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([&] { return !rules.terminating(); }));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->error(), "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.");
    EXPECT_EQ(terminating, (std::vector{true, false}));
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());

    onTerminating = {};
    runtime->setBusy(false);
    rules.applicationShouldTerminate();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
}

// A guest that died answers nothing, and the graceful stop waits for it without a time-out: a
// second quit from the terminal stops the VM hard and quits, once.
TEST_F(QuitRulesTest, ASecondQuitFromTheTerminalWhileTheStopWaitsStopsHardAndQuits)
{
    awaitMovingClock(runtime->start());
    guest.onControl("POST", "/prepare-poweroff", guest.heldUntilReleased(FakeResponse{}));
    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    EXPECT_EQ(quits, 0);

    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(runtime->running());
    EXPECT_FALSE(runtime->canForceStop());
    rules.requestQuitFromTerminal();

    // The graceful stop, let go, ends on a run that is gone and quits no second time.
    guest.release();
    ASSERT_TRUE(waitUntil([&] { return !runtime->busy(); }));
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_EQ(quits, 1);
}

// A hard stop started elsewhere (the dashboard's) is under way: the terminal's hard stop returns
// at once without stopping, and the app quits only once the VM is down.
TEST_F(QuitRulesTest, AHardStopThatReturnsWithoutStoppingQuitsOnlyWhenTheVMIsDown)
{
    awaitMovingClock(runtime->start());
    guest.onControl("POST", "/prepare-poweroff", guest.heldUntilReleased(FakeResponse{}));
    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));

    runtime->setForceStopping(true);
    rules.requestQuitFromTerminal();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(runtime->running());

    runtime->setForceStopping(false);
    guest.release();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(runtime->running());
}

// A full disk refuses the graceful stop, which the paused guest cannot prepare for; the terminal's
// second quit, asked knowingly after the refusal, is the hard stop. The menu's quit stays refused.
TEST_F(QuitRulesTest, WhileTheDiskIsFullTheTerminalsSecondQuitStopsHard)
{
    awaitMovingClock(runtime->start());
    machine().diskFull(true);
    const auto refusal = runtime->error();
    ASSERT_TRUE(refusal.has_value());
    runtime->setError(std::nullopt);
    rules.applicationShouldTerminate();
    rules.applicationShouldTerminate();
    EXPECT_EQ(runtime->error(), refusal);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(runtime->running());

    rules.requestQuitFromTerminal();
    EXPECT_EQ(runtime->error(), refusal);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(runtime->running());
    EXPECT_FALSE(rules.terminating());

    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(machines.stops, 1);
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
}

// Once there is room again, a quit that a full disk refused is asked for anew: gracefully.
TEST_F(QuitRulesTest, AfterTheDiskHasRoomAgainTheTerminalsQuitIsGracefulAgain)
{
    awaitMovingClock(runtime->start());
    machine().diskFull(true);
    rules.requestQuitFromTerminal();
    EXPECT_EQ(quits, 0);
    machine().diskFull(false);

    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U);
}

TEST_F(QuitRulesTest, AFailedStopKeepsTheAppOpenWithTheError)
{
    awaitMovingClock(runtime->start());
    guest.onControl("POST", "/prepare-poweroff", [](auto&) { return FakeResponse{500, R"({"message":"kaputt"})"}; });
    rules.applicationShouldTerminate();
    ASSERT_TRUE(waitUntil([&] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "HTTP 500: kaputt");
    EXPECT_FALSE(rules.terminating());
    EXPECT_EQ(terminating, (std::vector{true, false}));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(toldTheTerminal.empty());

    // The same refusal of a quit from the terminal, which comes after its stop, is told there; a
    // later refusal of the window's quit is not.
    runtime->setError(std::nullopt);
    rules.requestQuitFromTerminal();
    ASSERT_TRUE(waitUntil([&] { return runtime->error().has_value(); }));
    EXPECT_EQ(toldTheTerminal, std::vector<std::string>{"HTTP 500: kaputt"});
    runtime->setBusy(true);
    rules.applicationShouldTerminate();
    EXPECT_EQ(toldTheTerminal.size(), 1U);
}

} // namespace
} // namespace qb::test
