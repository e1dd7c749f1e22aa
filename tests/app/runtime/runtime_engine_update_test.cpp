// The engine update check and the engine update on the fake machine and guest.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "app/runtime/recovery_snapshots.h"
#include "shared/failure.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// This line stays visible when a check fails at the version or health request, which the failure
// cases below rely on.
const std::string checking = "Docker-Updates werden geprüft …";
const std::string updateFailed =
    "Docker-Update fehlgeschlagen. Die Sicherung kann über Wiederherstellen zurückgespielt werden.";

FakeGuest::Handler answer(std::string body, int status = 200)
{
    // The handler owns the body and copies it into each response, so it can answer any number of
    // times.
    return [body = std::move(body), status](const FakeRequest&) { return FakeResponse{status, body}; };
}

class EngineUpdateTest : public RuntimeFixture {
protected:
    EngineUpdateTest()
    {
        // In the raw string the \n stays a JSON escape, so the reader turns it into the line break
        // between the two upgrades.
        guest.onControl(
            "POST", "/engine-update/check",
            answer(R"({"updates":"docker-engine-26.1.3-r0 < 26.1.5-r0\ncontainerd-1.7.15-r0 < 1.7.17-r0"})"));
        guest.onEngine("GET", "/version", answer(R"({"Version":"26.1.3"})"));
        guest.onControl("POST", "/engine-update", answer("{}"));
        // By default the first poll already reports the end; tests about waiting or failing
        // replace this handler.
        guest.onControl("GET", "/engine-update", answer(R"({"state":"complete","message":"27.0.1"})"));
    }

    // What a check or an update asks; the running VM's poll loop asks for its lists meanwhile.
    std::size_t updateRequests() const
    {
        std::size_t count = 0;
        // Both the request that starts an update and the polls for its state go to
        // "/engine-update", so either raises the count.
        for (const auto* path : {"/engine-update/check", "/engine-update", "/prepare-poweroff", "/shutdown"})
            count += guest.requests(path).size();
        return count;
    }

    std::unique_ptr<RuntimeManager> startedRuntime()
    {
        auto runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        // EXPECT is used because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(runtime->running()) << runtime->state();
        return runtime;
    }

    // The engine's containers: "a" and "b" run, "c" has exited; a container that is started runs
    // from then on. Shared with the guest's handlers, which may outlive the fixture's members.
    struct Containers {
        // The list, start and power-off handlers all reach the states, so each holds the lock
        // while it reads or changes them.
        std::mutex mutex;
        std::map<std::string, std::string> states{{"a", "running"}, {"b", "running"}, {"c", "exited"}};

        void stopAll()
        {
            const std::lock_guard lock(mutex);
            for (auto& [id, state] : states)
                state = "exited";
        }
    };

    void serveContainers()
    {
        // The handler keeps its own shared pointer to the containers rather than the fixture's
        // address.
        guest.onEngine("GET", "/containers/json", [engine = containers](const FakeRequest& request) {
            const std::lock_guard lock(engine->mutex);
            std::string list = "[";
            for (const auto& [id, state] : engine->states) {
                // Without all=1 the list holds running containers only, as with the Docker engine,
                // so "c" appears only when all are asked for.
                if (request.target.find("all=1") == std::string::npos && state != "running")
                    continue;
                // A list of size 1 is just the opening bracket, so the comma is left out before
                // the first entry.
                list += std::string(list.size() > 1 ? "," : "") + R"({"Id":")" + id + R"(","Names":["/)" + id +
                        R"("],"Image":"x","State":")" + state + R"(","Status":""})";
            }
            return FakeResponse{200, list + "]"};
        });
        // There is no start handler for "c", since it had exited before the update and isn't
        // expected to be started.
        for (const std::string id : {"a", "b"})
            guest.onEngine("POST", "/containers/" + id + "/start", [engine = containers, id](const FakeRequest&) {
                const std::lock_guard lock(engine->mutex);
                engine->states[id] = "running";
                return FakeResponse{204, ""};
            });
    }

    std::shared_ptr<Containers> containers = std::make_shared<Containers>();
};

TEST_F(EngineUpdateTest, BothReturnAtOnceUnlessTheVMRunsAndNothingElseHoldsTheRuntime)
{
    const auto stopped = makeRuntime();
    awaitMovingClock(stopped->checkEngineUpdates());
    // Availability is forced, so the stopped VM is the only reason left for the update to return.
    stopped->setEngineUpdateAvailable(true);
    awaitMovingClock(stopped->updateEngine());
    EXPECT_EQ(updateRequests(), 0U);

    const auto runtime = startedRuntime();
    // The setters share one signature, so one loop can hold the runtime in each of the three ways.
    const std::vector<void (RuntimeManager::*)(bool)> holders{
        &RuntimeManager::setBusy, &RuntimeManager::setCommandRunning, &RuntimeManager::setEngineMaintenance};
    for (const auto set : holders) {
        // Counting anew in each round compares only what this holder let through.
        const auto asked = updateRequests();
        (runtime.get()->*set)(true);
        awaitMovingClock(runtime->checkEngineUpdates());
        // Set again after the check, so the holder and not a missing upgrade is what stops the
        // update.
        runtime->setEngineUpdateAvailable(true);
        awaitMovingClock(runtime->updateEngine());
        (runtime.get()->*set)(false);
        EXPECT_EQ(updateRequests(), asked);
        EXPECT_EQ(runtime->engineUpdateStatus(), "");
    }

    // Without a check that found upgrades there is nothing to update.
    runtime->setEngineUpdateAvailable(false);
    awaitMovingClock(runtime->updateEngine());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
    EXPECT_TRUE(guest.requests("/engine-update").empty());
}

TEST_F(EngineUpdateTest, CheckShowsTheInstalledAndTheAvailableVersionAndTheUpgrades)
{
    // The available version comes from the docker-engine line: "docker-engine-26.1.3-r0 <
    // 26.1.5-r0" gives 26.1.5-r0. With only containerd to upgrade, the installed 26.1.3 is
    // repeated, yet the update still counts as available. The heading "Installed < Available now"
    // has the same sign but is no upgrade.
    const struct {
        const char* health;
        // Null means the check must end after the health answer, with the advice to update the
        // base image and no request for upgrades.
        const char* updates;
        bool available;
        std::string status;
    } cases[] = {
        {currentGuestHealth, R"({"updates":"docker-engine-26.1.3-r0 < 26.1.5-r0\ncontainerd-1.7.15-r0 < 1.7.17-r0"})",
         true,
         "Installiert: 26.1.3\nVerfügbar: 26.1.5-r0\ndocker-engine-26.1.3-r0 < 26.1.5-r0\n"
         "containerd-1.7.15-r0 < 1.7.17-r0"},
        {currentGuestHealth, R"({"updates":"Upgrades\nInstalled < Available now\n"})", false,
         "Installiert: 26.1.3\nVerfügbar: 26.1.3\nDocker-Pakete sind aktuell."},
        {currentGuestHealth, R"({"updates":"containerd-1.7.15-r0 < 1.7.17-r0"})", true,
         "Installiert: 26.1.3\nVerfügbar: 26.1.3\ncontainerd-1.7.15-r0 < 1.7.17-r0"},
        {currentGuestHealth, "[]", false, "Installiert: 26.1.3\nVerfügbar: 26.1.3\nDocker-Pakete sind aktuell."},
        {R"({"ipv6PolicyVersion":1,"engineUpdateVersion":1})", nullptr, false,
         "Für Paketupdates zuerst unter Runtime das Basisimage aktualisieren. Die Docker-Daten bleiben dabei "
         "erhalten."},
        {"[]", nullptr, false,
         "Für Paketupdates zuerst unter Runtime das Basisimage aktualisieren. Die Docker-Daten bleiben dabei "
         "erhalten."},
    };
    const auto runtime = startedRuntime();
    for (const auto& c : cases) {
        guest.onControl("GET", "/health", answer(c.health));
        if (c.updates != nullptr)
            guest.onControl("POST", "/engine-update/check", answer(c.updates));
        const auto checks = guest.requests("/engine-update/check").size();
        // The flag starts at the opposite of what is expected, so a check that forgot to set it
        // would fail here.
        runtime->setEngineUpdateAvailable(!c.available);
        awaitMovingClock(runtime->checkEngineUpdates());
        EXPECT_EQ(runtime->engineUpdateStatus(), c.status);
        EXPECT_EQ(runtime->engineUpdateAvailable(), c.available) << c.status;
        EXPECT_EQ(runtime->engineVersion(), "26.1.3");
        EXPECT_FALSE(runtime->engineMaintenance());
        // The count grows by one where upgrades are asked for and stays the same where the guest
        // is too old.
        EXPECT_EQ(guest.requests("/engine-update/check").size(), checks + (c.updates != nullptr ? 1 : 0));
    }
}

TEST_F(EngineUpdateTest, ACheckThatFailsClearsMaintenanceAndShowsWhatItCould)
{
    // The statuses show how far a check got: failures at the version or health request leave the
    // progress line, while a failed request for upgrades puts its own error there.
    const struct {
        std::uint16_t port;
        const char* method;
        const char* path;
        FakeResponse response;
        std::string status;
    } cases[] = {
        {2375, "GET", "/version", {500, R"({"message":"engine gone"})"}, checking},
        {2375, "GET", "/version", {200, "not json"}, checking},
        {2376, "GET", "/health", {200, "<html>"}, checking},
        {2376, "POST", "/engine-update/check", {500, R"({"message":"apt broke"})"}, "HTTP 500: apt broke"},
    };
    const auto runtime = startedRuntime();
    for (const auto& c : cases) {
        // The previous case replaced one of these answers with a failing one, so the good ones are
        // put back before the next failure is set.
        answerLikeACurrentGuest();
        guest.onControl("POST", "/engine-update/check", answer(R"({"updates":""})"));
        guest.on(c.port, c.method, c.path, answer(c.response.body, c.response.status));
        // Starting from true shows that a failed check withdraws an earlier offer.
        runtime->setEngineUpdateAvailable(true);
        // The cases fail with different error types, from HTTP errors to unreadable JSON, so only
        // the throwing itself is checked.
        EXPECT_ANY_THROW(awaitMovingClock(runtime->checkEngineUpdates())) << c.path;
        EXPECT_EQ(runtime->engineUpdateStatus(), c.status) << c.path;
        EXPECT_FALSE(runtime->engineUpdateAvailable()) << c.path;
        EXPECT_FALSE(runtime->engineMaintenance()) << c.path;
    }
    // The check's answer that is no JSON shows the reader's error.
    guest.onControl("POST", "/engine-update/check", answer("oops"));
    EXPECT_THROW(awaitMovingClock(runtime->checkEngineUpdates()), json::Error);
    // The reader's wording isn't pinned, only that the progress line gave way to something else.
    EXPECT_NE(runtime->engineUpdateStatus(), checking);
}

TEST_F(EngineUpdateTest, ACheckWhoseVMStopsMeanwhileEndsQuietlyWithoutAStatusLine)
{
    // One entry for each request of a check, so the VM is stopped at every point where the check
    // waits for the guest.
    const struct {
        std::uint16_t port;
        const char* method;
        const char* path;
    } waits[] = {
        {2375, "GET", "/version"},
        {2376, "GET", "/health"},
        {2376, "POST", "/engine-update/check"},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.path);
        // Each round gets its own guest, so a held answer or a count can't carry over. It is
        // declared before the runtime and therefore outlives it.
        FakeGuest answers;
        answerLikeACurrentGuest(answers);
        answers.onControl(
            "POST", "/engine-update/check",
            answer(R"({"updates":"docker-engine-26.1.3-r0 < 26.1.5-r0\ncontainerd-1.7.15-r0 < 1.7.17-r0"})"));
        // The callback refers to this round's guest and is replaced in the next round before
        // another machine is created.
        machines.onCreate = [&answers](FakeMachine& created) { answers.attach(created); };
        const auto runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running()) << runtime->state();
        // The held answer is set only after the start, so the check is what waits on it and the
        // start isn't blocked.
        answers.on(wait.port, wait.method, wait.path,
                   answers.heldUntilReleased(
                       FakeResponse{200, std::string(wait.path) == "/health" ? currentGuestHealth : "{}"}));

        bool ended = false;
        std::exception_ptr failure;
        // The lambda needs a name: its coroutine reaches the captures through the lambda object,
        // which a temporary would take away at the first suspension.
        const auto checkAndNote = [&]() -> QCoro::Task<> {
            try {
                co_await runtime->checkEngineUpdates();
            } catch (...) {
                // Keeping the exception lets the test describe it later instead of losing it in
                // the task.
                failure = std::current_exception();
            }
            ended = true;
        };
        // The task runs up to its first wait and is kept while the test stops the VM beside it.
        auto check = checkAndNote();
        // Without this wait the stop could come before the request was sent and test a different
        // moment.
        ASSERT_TRUE(waitUntil([&] { return answers.held() > 0; }));
        await(runtime->forceStop());
        // Released only after the stop, so any answer that still arrives meets a runtime whose VM
        // is gone.
        answers.release();
        ASSERT_TRUE(waitUntil([&] { return ended; }));

        EXPECT_EQ(failure, nullptr) << describe(failure);
        // Empty rather than the progress line, which would otherwise stay on show for a check that
        // no longer runs.
        EXPECT_EQ(runtime->engineUpdateStatus(), "");
        EXPECT_FALSE(runtime->engineUpdateAvailable());
        EXPECT_FALSE(runtime->engineMaintenance());
        EXPECT_FALSE(runtime->running());
    }
}

TEST_F(EngineUpdateTest, UpdateSnapshotsRestartsUpgradesAndBringsBackTheContainers)
{
    serveContainers();
    // The counter is shared with the handler so the test can read it afterwards, and atomic so
    // that it doesn't matter on which thread the handler runs.
    const auto polls = std::make_shared<std::atomic<int>>(0);
    guest.onControl("GET", "/engine-update", [polls](const FakeRequest&) {
        // Polls one and two report "running" and the third completes, so the update must keep
        // asking and then stop at three.
        return ++*polls < 3 ? FakeResponse{200, R"({"state":"running"})"}
                            : FakeResponse{200, R"({"state":"complete","message":"27.0.1"})"};
    });
    // With everything exited after the power-off, the runtime has to remember from before it that
    // "a" and "b" were running.
    guest.onControl("POST", "/prepare-poweroff", [engine = containers](const FakeRequest&) {
        engine->stopAll(); // the power-off stops every container
        return FakeResponse{200, "{}"};
    });
    const auto runtime = startedRuntime();
    // The update starts only after a check has found upgrades, so this step can't be left out.
    awaitMovingClock(runtime->checkEngineUpdates());
    ASSERT_TRUE(runtime->engineUpdateAvailable());

    awaitMovingClock(runtime->updateEngine(), 3s);

    EXPECT_EQ(runtime->engineUpdateStatus(),
              "Docker wurde aktualisiert. Die Wiederherstellungssicherung bleibt erhalten.");
    EXPECT_EQ(runtime->engineVersion(), "27.0.1");
    EXPECT_FALSE(runtime->engineUpdateAvailable());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(*polls, 3);
    // One machine from the start and one from the restart that follows the snapshot.
    EXPECT_EQ(machines.created, 2);
    EXPECT_EQ(guest.requests("/prepare-poweroff").size(), 1U);
    EXPECT_EQ(guest.requests("/containers/a/start").size(), 1U);
    EXPECT_EQ(guest.requests("/containers/b/start").size(), 1U);
    EXPECT_TRUE(guest.requests("/containers/c/start").empty());
    // A separate store on the same folder shows that the snapshot is on disk and not only known to
    // the runtime.
    const RecoveryStore store(dataFolder);
    ASSERT_TRUE(store.recoverySnapshot(RecoveryKind::engineUpdate));
    EXPECT_EQ(store.latestRecoverySnapshot(), store.recoverySnapshot(RecoveryKind::engineUpdate));
}

TEST_F(EngineUpdateTest, AFailureOnceTheGuestWasAskedKeepsTheVMAndTheSnapshot)
{
    const std::string timeOut =
        "Zeitüberschreitung beim Docker-Update. Die Sicherung kann über Wiederherstellen zurückgespielt werden.";
    // Each case gives the answer to the update request, the answer to the polls, the expected
    // error and the number of polls. A refused request is never polled. An unknown state such as
    // "unpacking" counts as still running, so it ends in the timeout after 400 polls.
    const struct {
        FakeResponse request;
        FakeResponse poll;
        // Left empty where the text comes from the JSON reader; then only the failure itself is
        // checked.
        std::string error;
        std::size_t polls;
    } cases[] = {
        {{200, "{}"}, {200, R"({"state":"failed","message":"disk full"})"}, "disk full", 1},
        {{200, "{}"}, {200, R"({"state":"failed"})"}, "Docker update failed", 1},
        {{200, "{}"}, {500, R"({"message":"lost"})"}, "HTTP 500: lost", 1},
        {{200, "{}"}, {200, "garbage"}, "", 1},
        {{409, R"({"message":"An engine update is running."})"},
         {200, "{}"},
         "HTTP 409: An engine update is running.",
         0},
        {{200, "{}"}, {200, R"({"state":"unpacking"})"}, timeOut, 400},
    };
    for (const auto& c : cases) {
        guest.onControl("POST", "/engine-update", answer(c.request.body, c.request.status));
        guest.onControl("GET", "/engine-update", answer(c.poll.body, c.poll.status));
        // A runtime for each case, since an earlier failure leaves its status line and a withdrawn
        // offer behind.
        const auto runtime = startedRuntime();
        awaitMovingClock(runtime->checkEngineUpdates());
        const auto polls = [this] {
            std::size_t gets = 0;
            // The starting POST shares the path with the polls, so only GET requests are counted.
            for (const auto& request : guest.requests("/engine-update"))
                gets += request.method == "GET" ? 1 : 0;
            return gets;
        };
        // The guest keeps its requests across all cases, so only the difference belongs to this
        // one.
        const auto pollsBefore = polls();
        try {
            awaitMovingClock(runtime->updateEngine(), 3s);
            ADD_FAILURE() << "the update succeeded";
        } catch (const std::exception& error) {
            if (!c.error.empty())
                EXPECT_EQ(describe(error), c.error);
        }
        EXPECT_EQ(polls() - pollsBefore, c.polls) << c.error;
        EXPECT_EQ(runtime->engineUpdateStatus(), updateFailed) << c.error;
        // The offer is withdrawn, so another attempt needs a new check first.
        EXPECT_FALSE(runtime->engineUpdateAvailable()) << c.error;
        EXPECT_FALSE(runtime->engineMaintenance()) << c.error;
        EXPECT_TRUE(runtime->running()) << c.error;
        EXPECT_TRUE(runtime->engineRecoveryAvailable()) << c.error;
        // The VM is still running after each failure and has to stop before the next case starts
        // its own.
        awaitMovingClock(runtime->stop());
    }
}

TEST_F(EngineUpdateTest, AFailureBeforeTheGuestWasAskedLeavesTheStatusLine)
{
    const auto runtime = startedRuntime();
    awaitMovingClock(runtime->checkEngineUpdates());
    const auto status = runtime->engineUpdateStatus();
    // Replaced only after the check, so the failure hits the container list that the update reads
    // before it powers the VM off.
    guest.onEngine("GET", "/containers/json", answer(R"({"message":"engine gone"})", 500));

    EXPECT_THROW(awaitMovingClock(runtime->updateEngine()), SocketHTTPFailure);
    // Compared with the line the check left, since no backup advice is due when the guest was
    // never asked to update.
    EXPECT_EQ(runtime->engineUpdateStatus(), status);
    // Unlike after a failure in the guest, the offer stays and the update can be tried again
    // without a new check.
    EXPECT_TRUE(runtime->engineUpdateAvailable());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_TRUE(runtime->running());
    EXPECT_TRUE(guest.requests("/prepare-poweroff").empty());
}

} // namespace
} // namespace qb::test
