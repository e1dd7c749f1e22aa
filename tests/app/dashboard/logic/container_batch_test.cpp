// Container batch actions: which targets an action takes, the run one container after the other
// with failures in the middle, the flag that keeps runs apart, and the entries of the menu.

#include "app/dashboard/logic/container_batch.h"

#include <stdexcept>

#include "app/dashboard/logic/deletion_requests.h"
#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/support/failure_text.h"

namespace qb::test {
namespace {

using Action = ContainerBatchAction;

// Sets up canned engine answers for single actions and compares selections by id, in order. The
// requests that a run really sent are read back afterwards through actions().
class ContainerBatch : public DashboardFixture {
protected:
    // Answers a container action; 204 unless the test says otherwise.
    void acts(const std::string& id, const std::string& action, int status = 204, std::string body = "")
    {
        // A second answer for the same path replaces the first. The tests rely on that: they let
        // every container succeed and then register the failure for a few of them.
        answer("POST", "/containers/" + id + "/" + action, status, std::move(body));
    }

    std::vector<std::string> ids(const std::vector<DockerContainer>& containers) const
    {
        // The order is kept as it comes, so a comparison of the result also checks the sequence
        // and not just the membership.
        std::vector<std::string> found;
        for (const auto& c : containers)
            found.push_back(c.Id);
        return found;
    }
};

TEST(ContainerBatchStates, EachActionTakesItsStates)
{
    // A state outside the known ones, the empty one included, can still be removed but takes no
    // other action. The comparison minds letter case, so "Running" counts as unknown. A container
    // in "removing" takes nothing, not even a second removal.
    const struct {
        std::string_view state;
        bool start, stop, restart, remove;
    } cases[] = {
        {"created", true, false, true, true},    {"exited", true, false, true, true},
        {"running", false, true, true, true},    {"paused", false, true, true, true},
        {"restarting", false, true, true, true}, {"removing", false, false, false, false},
        {"dead", false, false, false, true},     {"Running", false, false, false, true},
        {"", false, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batchActionApplies(Action::start, c.state), c.start) << c.state;
        EXPECT_EQ(batchActionApplies(Action::stop, c.state), c.stop) << c.state;
        EXPECT_EQ(batchActionApplies(Action::restart, c.state), c.restart) << c.state;
        EXPECT_EQ(batchActionApplies(Action::remove, c.state), c.remove) << c.state;
    }
}

TEST_F(ContainerBatch, TheFilterFollowsTheRuntimesOrderAndLeavesOutBusyContainers)
{
    // The order c, a, b, d follows neither id nor name, so a result sorted by either one would be
    // noticed.
    runtime->setContainers({container("c", "gamma", "running"), container("a", "alpha", "exited"),
                            container("b", "beta", "running"), container("d", "delta", "running")});
    // The container d is running and would fit stop and remove; the activity shown for it is what
    // keeps it out of both.
    runtime->setContainerActivities({{"d", "Wird gestoppt \u2026"}});
    // No container has the id "gone". Such a target drops out without an error.
    const std::set<std::string> targets{"a", "b", "c", "d", "gone"};

    EXPECT_EQ(ids(batchContainers(model, Action::start, targets)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ids(batchContainers(model, Action::stop, targets)), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(ids(batchContainers(model, Action::remove, targets)), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(ids(batchContainers(model, Action::remove, {"b"})), (std::vector<std::string>{"b"}));
}

TEST_F(ContainerBatch, NothingIsTakenUnlessTheRuntimeIsReadyAndIdleAndNoRunIsUnderWay)
{
    // An exited container fits start, so an empty selection below can only come from the condition
    // being tested.
    runtime->setContainers({container("a", "alpha", "exited")});
    // Each function turns one obstacle on with true and off with false. The first one is inverted,
    // because there the obstacle is a runtime that does not run.
    const std::function<void(bool)> conditions[] = {
        [&](bool on) { runtime->setRunning(!on); }, [&](bool on) { runtime->setStarting(on); },
        [&](bool on) { runtime->setStopping(on); }, [&](bool on) { runtime->setEngineMaintenance(on); },
        [&](bool on) { runtime->setBusy(on); },     [&](bool on) { model.setContainerBatchInProgress(on); },
    };
    for (const auto& condition : conditions) {
        condition(true);
        EXPECT_TRUE(batchContainers(model, Action::start, {"a"}).empty());
        for (const auto& entry : containerMenuEntries(model, {"a"}))
            EXPECT_FALSE(entry.enabled) << entry.title;
        // The run has to check the conditions itself and not rely on a disabled menu entry. It
        // ends without a request, which the check of actions() after the loop confirms.
        await(runContainerBatch(model, Action::start, {"a"}));
        // Taken back before the next round, so that each obstacle is tested alone. The last check
        // of the test shows that nothing was left switched on.
        condition(false);
    }
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(ids(batchContainers(model, Action::start, {"a"})), (std::vector<std::string>{"a"}));
}

TEST_F(ContainerBatch, AFailureInTheMiddleIsALineAndTheOthersStillRun)
{
    // The container c3 has no name, so its failure line has to fall back on the id.
    runtime->setContainers({container("c1", "one", "exited"), container("c2", "two", "exited"),
                            container("c3", "", "exited"), container("c4", "four", "exited"),
                            container("c5", "five", "exited")});
    for (const char* id : {"c1", "c2", "c3", "c4", "c5"})
        acts(id, "start");
    acts("c2", "start", 500, R"({"message":"port is already allocated"})");
    acts("c3", "start", 404, R"({"message":"no such container"})");

    // The targets are written backwards, yet the requests go out from c1 to c5, as the runtime
    // lists the containers.
    await(runContainerBatch(model, Action::start, {"c5", "c4", "c3", "c2", "c1"}));

    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c1/start", "POST /containers/c2/start",
                                                   "POST /containers/c3/start", "POST /containers/c4/start",
                                                   "POST /containers/c5/start"}));
    // One line for each failure, in the order of the run, with the name in front. The successes of
    // c1, c4 and c5 leave no trace in the text.
    EXPECT_EQ(runtime->error(), "two: HTTP 500: port is already allocated\nc3: HTTP 404: no such container");
    EXPECT_FALSE(model.containerBatchInProgress());
    // The count of operations has to return to zero after failed steps too, or the runtime would
    // go on looking occupied.
    EXPECT_EQ(runtime->activeOperations(), 0);
}

TEST_F(ContainerBatch, ASingleContainersFailureIsShownAsItIs)
{
    runtime->setContainers({container("c1", "one", "exited")});
    acts("c1", "start", 500, R"({"message":"port is already allocated"})");

    await(runContainerBatch(model, Action::start, {"c1"}));

    // With one container there is no doubt whose failure it is, so the name "one" is not put in
    // front.
    EXPECT_EQ(runtime->error(), "HTTP 500: port is already allocated");
    EXPECT_FALSE(model.containerBatchInProgress());
}

TEST_F(ContainerBatch, APausedContainerIsUnpausedFirstAndAFailedUnpauseSkipsItsAction)
{
    runtime->setContainers(
        {container("p1", "first", "paused"), container("r1", "second", "running"), container("p2", "third", "paused")});
    for (const char* id : {"p1", "r1", "p2"})
        for (const char* action : {"unpause", "stop", "restart"})
            acts(id, action);
    // Replaces the success registered in the loop, for the unpause of p2 alone.
    acts("p2", "unpause", 409, R"({"message":"container is not paused"})");

    await(runContainerBatch(model, Action::stop, {"p1", "r1", "p2"}));
    // p1 needs two requests and r1, which is running, needs one. For p2 the stop is missing, since
    // its unpause failed; that failure becomes the line of p2.
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/p1/unpause", "POST /containers/p1/stop",
                                                   "POST /containers/r1/stop", "POST /containers/p2/unpause"}));
    EXPECT_EQ(runtime->error(), "third: HTTP 409: container is not paused");
}

TEST_F(ContainerBatch, WhileARunIsUnderWayNothingElseIsTakenAndTheFlagFallsWhenItEnds)
{
    runtime->setContainers({container("c1", "one", "exited"), container("c2", "two", "exited")});
    // The answer for c1 is held back, which stops the run in the middle of its first step until
    // release() is called.
    guest.onEngine("POST", "/containers/c1/start", guest.heldUntilReleased({204, ""}));
    acts("c2", "start");

    auto run = runContainerBatch(model, Action::start, {"c1", "c2"});
    // The flag is up as soon as the call returns, before the event loop gets a turn, so a second
    // click cannot slip in between.
    EXPECT_TRUE(model.containerBatchInProgress());
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    EXPECT_EQ(runtime->activeOperations(), 1);
    // c2 is exited and idle and would fit a removal; what keeps it out is the run under way.
    EXPECT_TRUE(batchContainers(model, Action::remove, {"c2"}).empty());
    for (const auto& entry : containerMenuEntries(model, {"c2"}))
        EXPECT_FALSE(entry.enabled) << entry.title;
    // This second run ends at once and sends nothing: no restart appears among the requests at the
    // end. It must not clear the flag of the first run either.
    await(runContainerBatch(model, Action::restart, {"c2"}));

    // Has to come before the await, as the run cannot end while its first answer is held.
    guest.release();
    await(std::move(run));
    EXPECT_FALSE(model.containerBatchInProgress());
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c1/start", "POST /containers/c2/start"}));
    EXPECT_EQ(runtime->error(), std::nullopt);
}

// A removal that the runtime skips because it became busy meanwhile (a stop began between two
// removals) was not done, and says so.
TEST_F(ContainerBatch, ARemovalSkippedBecauseTheRuntimeIsBusyIsAFailureLine)
{
    runtime->setContainers({container("c1", "one", "running"), container("c2", "two", "exited")});
    for (const char* id : {"c1", "c2"}) {
        answer("GET", std::string("/containers/") + id + "/json", 200, R"({"State":{"Paused":false}})");
        acts(id, "stop");
        answer("DELETE", std::string("/containers/") + id, 204);
    }
    bool stopBegan = false;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        // Busy falls for the first time when the removal of c1 ends, and the handler raises it
        // again at that moment. The order of the conditions matters: the exchange is reached only
        // when busy has fallen, so the rise before it does not use up the one shot, and later
        // changes do nothing.
        if (property == RuntimeProperty::busy && !runtime->busy() && !std::exchange(stopBegan, true))
            runtime->setBusy(true);
    });

    await(runContainerBatch(model, Action::remove, {"c1", "c2"}));

    // c2 gets no request at all, although its answers are registered.
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c1/stop", "DELETE /containers/c1"}));
    EXPECT_EQ(runtime->error(), "two: Runtime ist beschäftigt oder gestoppt.");
    EXPECT_FALSE(model.containerBatchInProgress());
}

TEST(ContainerBatchRun, ACancellationEndsTheRunAtOnce)
{
    std::vector<std::string> ran;
    // Builds a step that notes its name before its outcome runs, so a step that throws is recorded
    // as well. The co_return makes the lambda a coroutine, and an exception therefore surfaces
    // where the task is awaited.
    const auto step = [&](std::string name, std::function<void()> outcome) {
        return BatchStep{name, [&ran, name, outcome]() -> QCoro::Task<> {
                             ran.push_back(name);
                             outcome();
                             co_return;
                         }};
    };
    const auto fails = [] { throw AppFailure("refused"); };
    const auto cancelled = [] { throw Cancelled(); };
    const auto succeeds = [] {};

    // The failure of a is collected and the run goes on to b. The cancellation there leaves
    // runInTurn at once: c does not run, and the caller gets Cancelled instead of the line for a.
    EXPECT_THROW(await(runInTurn({step("a", fails), step("b", cancelled), step("c", succeeds)}, LoneFailure::asLine)),
                 Cancelled);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));

    const struct {
        LoneFailure lone;
        std::string failure;
    } lone[] = {{LoneFailure::asItIs, "refused"}, {LoneFailure::asLine, "a: refused"}};
    // The same single failure, with and without the name of its step in front.
    for (const auto& c : lone)
        EXPECT_EQ(failureOf([&] { await(runInTurn({step("a", fails)}, c.lone)); }), c.failure);
}

TEST_F(ContainerBatch, ACancelledRunClearsTheFlag)
{
    auto run = runBatch(model,
                        {{"a",
                          []() -> QCoro::Task<> {
                              // The co_return after the throw is not reached, but without it the
                              // lambda would be no coroutine and could not return a task.
                              throw Cancelled();
                              co_return;
                          }}},
                        LoneFailure::asItIs);
    // Returns normally: runBatch, unlike runInTurn, does not pass the cancellation on to its
    // caller.
    await(std::move(run));
    EXPECT_FALSE(model.containerBatchInProgress());
    EXPECT_EQ(runtime->activeOperations(), 0);
}

TEST_F(ContainerBatch, TheMenuActsOnWhatTheFilterGivesWhenAnEntryIsChosen)
{
    // Every action finds at least one container here: e1 for Start, r1 and r2 for Stop, all three
    // for the rest. That is why all entries are expected to be enabled.
    runtime->setContainers(
        {container("r1", "web", "running"), container("r2", "db", "running"), container("e1", "job", "exited")});
    const std::set<std::string> targets{"r1", "r2", "e1"};
    auto entries = containerMenuEntries(model, targets);
    ASSERT_EQ(entries.size(), 4U);
    const struct {
        std::string title, symbol;
        bool destructive, separatorBefore;
    } expected[] = {{"Start", "play.fill", false, false},
                    {"Stop", "stop.fill", false, false},
                    {"Restart", "arrow.clockwise", false, false},
                    {"Löschen \u2026", "trash", true, true}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].title, expected[i].title);
        EXPECT_EQ(entries[i].symbol, expected[i].symbol);
        EXPECT_EQ(entries[i].destructive, expected[i].destructive);
        EXPECT_EQ(entries[i].separatorBefore, expected[i].separatorBefore);
        EXPECT_TRUE(entries[i].enabled) << entries[i].title;
    }

    // The poll removed a row while the menu was open.
    runtime->setContainers({container("r1", "web", "running"), container("e1", "job", "exited")});
    // The entry filters the targets again when it is chosen, so r2 is no longer part of the
    // request. It only asks for the deletion; no DELETE shows up among the requests below.
    entries[3].trigger();
    ASSERT_TRUE(model.deletion());
    EXPECT_EQ(model.deletion()->target, DeleteRequest::Target(DeleteRequest::Containers{{"r1", "e1"}}));

    acts("r1", "stop");
    entries[1].trigger();
    // The end of the run is watched through the flag, since the test holds no task that it could
    // await.
    ASSERT_TRUE(waitUntil([&] { return !model.containerBatchInProgress(); }));
    // Just r1 is stopped: r2 is gone and e1 has already exited.
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/r1/stop"}));
}

} // namespace
} // namespace qb::test
