// The offer to switch to a bridge when macvlan needs one: when it is shown, what it offers, and
// the switch that follows.

#include <vector>

#include "app/host/socket_http.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Answers at once with `answer`, after `whileShown` has run (the user's world meanwhile).
class FakeBridgePrompt final : public BridgePrompt {
public:
    // One script is shared by the test and the prompt, because the prompt itself moves into the
    // runtime and is out of the test's reach from then on.
    struct Script {
        std::vector<BridgeQuestion> questions;
        // An index into the question's adapters; no value means the question was dismissed.
        std::optional<std::size_t> answer;
        std::function<void()> whileShown;
    };

    explicit FakeBridgePrompt(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    QCoro::Task<std::optional<std::size_t>> ask(BridgeQuestion question) override
    {
        // The question is recorded before the callback runs, and the answer is read after it, so a
        // callback may still change the answer.
        script_->questions.push_back(std::move(question));
        if (script_->whileShown)
            script_->whileShown();
        co_return script_->answer;
    }

private:
    std::shared_ptr<Script> script_;
};

// One exception object serves all reports; it has the form of an engine answer with status 400
// whose text names the macvlan problem.
const auto macvlanFailure = std::make_exception_ptr(
    SocketHTTPFailure(400, "failed to create the macvlan network: Macvlan requires Bridge mode"));

class RuntimeBridgePrompt : public RuntimeFixture {
protected:
    // The wired adapter is deliberately not the first, so a preselection of index 1 can't come
    // from a default of 0.
    RuntimeBridgePrompt() { machines.adapterList = {{"wlan0", "WLAN"}, {"br0", "Ethernet"}, {"br1", "Bridge 1"}}; }

    void makeRunningRuntime(bool bridgingAllowed = true)
    {
        // The qualified call is needed because the local variable hides the method of the same
        // name.
        auto services = this->services();
        setBridgeSwitch(resourcesFolder, bridgingAllowed);
        services.bridgePrompt = std::make_unique<FakeBridgePrompt>(prompt);
        runtime = std::make_unique<RuntimeManager>(std::move(services));
        // Starting waits on the fake clock, so a plain await would not get past its alarms.
        awaitMovingClock(runtime->start());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(runtime->running());
    }

    // Moves the clock on by `duration`, letting whatever was waiting run before and after.
    void step(Clock::Duration duration)
    {
        // Work that is ready must first reach its wait and set its alarm; an alarm set after the
        // advance would count from the later time.
        settle();
        clock.advance(duration);
        settle();
    }
    static void settle()
    {
        // One event can post the next, so a single pass is not enough. The fixed number of turns
        // ends even when nothing is expected to happen.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
    }

    // Moves the clock on in the prompt's steps until `condition` holds.
    bool waitMovingClock(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            if (condition())
                return true;
            // Time moves only while something waits for it, so the clock doesn't run ahead during
            // real work such as guest requests. A wait of 500 ms takes ten such steps.
            if (clock.pendingAlarms() > 0)
                clock.advance(50ms);
            return false;
        });
    }

    // Declared before the runtime, so the runtime is destroyed first.
    std::shared_ptr<FakeBridgePrompt::Script> prompt = std::make_shared<FakeBridgePrompt::Script>();
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeBridgePrompt, AMacvlanFailureOffersTheAdaptersOnceInsteadOfAnError)
{
    makeRunningRuntime();
    // Two reports in a row must end in one question, since the second finds the first still
    // pending.
    runtime->report(macvlanFailure);
    runtime->report(macvlanFailure);
    EXPECT_EQ(runtime->error(), std::nullopt);

    // These two steps pin the delay: nothing at 499 ms, the question at 500 ms.
    step(499ms);
    EXPECT_TRUE(prompt->questions.empty());
    step(1ms);
    ASSERT_TRUE(waitUntil([&] { return !prompt->questions.empty(); }));
    step(1s);
    runtime->report(macvlanFailure); // within the quiet time after the answer
    // Long enough for the 500 ms delay of a second question, had the report started one.
    step(1s);
    settle();

    ASSERT_EQ(prompt->questions.size(), 1U);
    const auto& question = prompt->questions[0];
    EXPECT_EQ(question.message, "Bridge für Macvlan verwenden?");
    EXPECT_EQ(question.informativeText,
              "Macvlan benötigt eine Bridge-Anbindung. Wähle einen Netzwerkadapter. Beim Wechsel wird die VM mit allen "
              "Containern gestoppt und neu gestartet. Danach den Container oder Befehl erneut starten.");
    EXPECT_EQ(question.adapters.size(), 3U);
    EXPECT_EQ(question.preselected, 1U); // "Ethernet"
    // Dismissed: nothing changes.
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->settings().bridgeID, "");
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(RuntimeBridgePrompt, ANewQuestionNeedsMoreThanFiveSecondsAfterTheLastAnswer)
{
    makeRunningRuntime();
    runtime->scheduleBridgePrompt();
    step(500ms);
    ASSERT_TRUE(waitUntil([&] { return prompt->questions.size() == 1; }));

    // The answer came at once, so the second request falls 3 s after it and its question would be
    // due at 3.5 s, both within the quiet time.
    step(3s);
    runtime->scheduleBridgePrompt();
    step(500ms);
    settle();
    EXPECT_EQ(prompt->questions.size(), 1U);

    step(2s); // 5.5 s after the answer
    runtime->scheduleBridgePrompt();
    step(500ms);
    EXPECT_TRUE(waitUntil([&] { return prompt->questions.size() == 2; }));
}

TEST_F(RuntimeBridgePrompt, WithoutBridgingAllowedTheQuestionOnlyInforms)
{
    makeRunningRuntime(false);
    // An accepting answer is scripted although no adapter is offered, so index 0 points at nothing
    // and must not lead to a switch.
    prompt->answer = 0;
    runtime->report(macvlanFailure);
    ASSERT_TRUE(waitMovingClock([&] { return !prompt->questions.empty(); }));

    const auto& question = prompt->questions[0];
    EXPECT_TRUE(question.adapters.empty());
    EXPECT_EQ(question.informativeText,
              "Macvlan benötigt eine Bridge-Anbindung. Aktuell ist kein Bridge-Adapter verfügbar.");
    settle();
    // No power-off was asked for and the first machine is still the only one.
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    EXPECT_EQ(machines.created, 1);
}

TEST_F(RuntimeBridgePrompt, TheQuestionWaitsForAnIdleRuntimeAndGivesUpWhenTheVMStops)
{
    makeRunningRuntime();
    runtime->setCommandRunning(true);
    runtime->scheduleBridgePrompt();
    step(500ms);
    // After the first 500 ms the busy runtime is looked at again in 250 ms steps; four of them
    // pass with the command still running.
    for (int check = 0; check < 4; ++check)
        step(250ms);
    EXPECT_TRUE(prompt->questions.empty());

    // The VM stops while the question is still waiting, and the next check has to end the wait.
    // Clearing the command flag afterwards must not bring the question back.
    await(runtime->forceStop());
    step(250ms);
    settle();
    runtime->setCommandRunning(false);
    EXPECT_TRUE(prompt->questions.empty());

    // The ended task no longer blocks the next one.
    awaitMovingClock(runtime->start());
    runtime->scheduleBridgePrompt();
    EXPECT_TRUE(waitMovingClock([&] { return !prompt->questions.empty(); }));
}

TEST_F(RuntimeBridgePrompt, NothingIsShownWhenABridgeBecameActiveOrTheVMIsStopped)
{
    makeRunningRuntime();
    runtime->scheduleBridgePrompt();
    // The bridge is set after the request but before its 500 ms are over, so the condition has to
    // be checked again when the delay ends.
    auto settings = runtime->settings();
    settings.bridgeID = "br1";
    runtime->setSettings(settings);
    step(1s);
    settle();
    EXPECT_TRUE(prompt->questions.empty());

    runtime->scheduleBridgePrompt(); // refused while the bridge is active
    settings.bridgeID = "";
    runtime->setSettings(settings);
    await(runtime->forceStop());
    runtime->scheduleBridgePrompt(); // and while the VM is stopped
    step(1s);
    settle();
    EXPECT_TRUE(prompt->questions.empty());
    // No alarm is left, so neither refused request started a wait in the background.
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

TEST_F(RuntimeBridgePrompt, AcceptingRestartsTheVMOnTheChosenAdapter)
{
    makeRunningRuntime();
    // Index 2 is "br1" in the fixture's adapter list; the preselected entry would be 1.
    prompt->answer = 2;
    std::vector<int> counts;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        // Each change of the counter is recorded with its new value, so the order can be compared
        // at the end.
        if (property == RuntimeProperty::activeOperations)
            counts.push_back(runtime->activeOperations());
    });

    runtime->scheduleBridgePrompt();
    // The first machine came from the helper, so the second one shows the restart.
    ASSERT_TRUE(waitMovingClock([&] { return machines.created == 2 && runtime->running(); }));

    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U);
    EXPECT_EQ(runtime->settings().bridgeID, "br1");
    // Loading afresh shows that the choice was stored and not just held in memory.
    EXPECT_EQ(RuntimeSettings::load().bridgeID, "br1");
    EXPECT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    // Stop and restart together count as one operation; a counter that dropped in between would
    // leave more entries.
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(RuntimeBridgePrompt, AcceptingWhileTheRuntimeGotBusySwitchesNothing)
{
    makeRunningRuntime();
    prompt->answer = 1;
    // The runtime is idle when the question opens and busy when it is answered, so the check
    // before the question isn't enough.
    prompt->whileShown = [this] { runtime->setBackupInProgress(true); };

    runtime->scheduleBridgePrompt();
    ASSERT_TRUE(waitMovingClock([&] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "Runtime ist beschäftigt oder gestoppt.");
    EXPECT_EQ(runtime->settings().bridgeID, "");
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
}

TEST_F(RuntimeBridgePrompt, AFailedStopIsReportedAndKeepsTheSettings)
{
    makeRunningRuntime();
    prompt->answer = 1;
    // A refused power-off must end the switch before the chosen adapter is taken over, or the
    // settings would name a bridge the running VM doesn't use.
    guest.onControl("POST", "/prepare-poweroff", [](auto&) { return FakeResponse{500, R"({"message":"kaputt"})"}; });

    runtime->scheduleBridgePrompt();
    ASSERT_TRUE(waitMovingClock([&] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "HTTP 500: kaputt");
    EXPECT_EQ(runtime->settings().bridgeID, "");
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->activeOperations(), 0);
}

} // namespace
} // namespace qb::test
