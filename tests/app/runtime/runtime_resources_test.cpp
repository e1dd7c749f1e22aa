// The engine request behind the user's resource actions: the activity of a container action and
// the quick re-read after it, the guard of the default networks, and what a volume deletion does
// to the volume's SMB mount and its automatic mount.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "shared/digest.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"

namespace qb::test {
namespace {

// Drives a RuntimeManager against a fake guest and compares the requests that arrive there with
// the state the manager then reports. Most tests start a runtime, script answers by method and
// path, run an action to its end and count requests against a number taken before it. Answers can
// be held open, by the guest itself or by a gate shared with the handlers, so that a test can look
// at the state between request and answer. The exact counts depend on the test clock: once the
// poll loop waits on its alarm, the requests that follow belong to the action.
constexpr const char* oneContainer =
    R"([{"Id":"abc","Names":["/web"],"Image":"nginx","State":"running","Status":"Up 1 second"}])";

class RuntimeResources : public RuntimeFixture {
protected:
    // The ASSERT macros return without a value, so this has to be a void function, and a failure
    // leaves this helper, not the calling test. Answers scripted before the call already serve the
    // requests of the start; those scripted afterwards affect later requests alone.
    void start()
    {
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
        // The poll loop's first pass, so that what follows counts only the action's requests.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    }

    // Scripts one fixed answer by capturing status and body by value, since the handler runs long
    // after this call has returned. Scripting the same method and path again replaces the answer,
    // which several tests use to turn a success into a failure halfway through.
    void answer(std::string method, std::string path, int status, std::string body = "{}")
    {
        guest.onEngine(std::move(method), std::move(path),
                       [status, body](const FakeRequest&) { return FakeResponse{status, body}; });
    }

    // The engine requests of `method` on `path` (without query) so far.
    std::vector<FakeRequest> sent(const std::string& method, const std::string& path) const
    {
        std::vector<FakeRequest> found;
        // The guest records control requests as well, so the port is compared along with the
        // method. The lookup ignores the query; a test that cares about the query reads the target
        // of the returned request.
        for (auto& request : guest.requests(path))
            if (request.method == method && request.port == channel::ports::engine)
                found.push_back(request);
        return found;
    }

    // The guest exports every volume under the hashed share name that suits any volume name.
    void exportVolumes()
    {
        guest.onControl("POST", "/volume-smb", [](const FakeRequest& request) {
            // The share name is computed from the name in the request body, so "my data" and
            // "busy" get different names without a table. A body without a name makes at() throw
            // inside the handler.
            const auto share = "v" + sha256Hex(sha256(json::parse(request.body).at("name").get<std::string>()));
            return FakeResponse{200, json::write(json::Value{{"share", share}})};
        });
    }

    // Null until start() or the test itself creates it. As a member of the derived class it is
    // destroyed before the members of the base fixture.
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeResources, AContainerActionShowsItsActivityUntilTheListIsReadAgain)
{
    start();
    // The held answer keeps the start open, which gives the test time to see the activity and to
    // send competing actions.
    guest.onEngine("POST", "/containers/abc/start", guest.heldUntilReleased({204, ""}));
    // Counted after the start and before the action, so that the polling done so far drops out of
    // the comparison at the end.
    const auto listsBefore = sent("GET", "/containers/json").size();
    answer("GET", "/containers/json", 200, oneContainer);

    // The query must not disturb the recognition of the action: the activity is filed under "abc",
    // while the engine still receives "?x=1".
    auto action = runtime->send("POST", "/containers/abc/start?x=1");
    // The send returns while its request is still under way. Waiting for the guest to hold it
    // proves that the request has arrived before the state is examined.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    EXPECT_EQ(runtime->containerActivities(), (TextMap{{"abc", "Wird gestartet \u2026"}}));

    // Any of start, stop and restart for a container that shows an activity is dropped.
    for (const auto* other : {"/containers/abc/stop", "/containers/abc/restart", "/containers/abc/start"})
        EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", other)); }), noFailure) << other;
    EXPECT_TRUE(sent("POST", "/containers/abc/stop").empty());
    // A dropped action must not clear or replace the activity that belongs to the one still
    // running.
    EXPECT_EQ(runtime->containerActivities().at("abc"), "Wird gestartet \u2026");

    guest.release();
    await(std::move(action));
    // Start was sent twice, once before the loop and once in it, so a single recorded request
    // shows that the second was dropped.
    ASSERT_EQ(sent("POST", "/containers/abc/start").size(), 1U);
    EXPECT_EQ(sent("POST", "/containers/abc/start")[0].target, "/containers/abc/start?x=1");
    EXPECT_TRUE(runtime->containerActivities().empty());
    ASSERT_EQ(runtime->containers().size(), 1U);
    EXPECT_EQ(runtime->containers()[0].Id, "abc");
    // The quick re-read and the synchronisation's list.
    EXPECT_EQ(sent("GET", "/containers/json").size(), listsBefore + 2);
}

TEST_F(RuntimeResources, OtherRequestsShowNoActivityAndAreNotReadAgain)
{
    start();
    // Unpause is addressed to a container too, yet it is not among the actions that show an
    // activity.
    answer("POST", "/containers/abc/unpause", 204, "");
    answer("POST", "/networks/create", 201, R"({"Id":"n1"})");
    std::vector<TextMap> activities;
    // Recording each change also catches an activity that is set and cleared again within one
    // send; a look at the final state would miss it.
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::containerActivities)
            activities.push_back(runtime->containerActivities());
    });
    const auto listsBefore = sent("GET", "/containers/json").size();
    const auto networksBefore = sent("GET", "/networks").size();

    await(runtime->send("POST", "/containers/abc/unpause"));
    await(runtime->send("POST", "/networks/create", json::Value{{"Name", "n/1"}, {"Driver", "bridge"}}));

    EXPECT_TRUE(activities.empty());
    EXPECT_EQ(sent("GET", "/containers/json").size(), listsBefore + 2); // the two synchronisations only
    // Each of the two actions ends with one synchronisation, which reads the networks once, hence
    // two more than before. An extra quick re-read would show up in the container list's count
    // instead.
    EXPECT_EQ(sent("GET", "/networks").size(), networksBefore + 2);
    ASSERT_EQ(sent("POST", "/networks/create").size(), 1U);
    EXPECT_EQ(json::parse(sent("POST", "/networks/create")[0].body),
              (json::Value{{"Name", "n/1"}, {"Driver", "bridge"}}));
}

TEST_F(RuntimeResources, AFailedActionEndsItsActivityAndLeavesTheListAlone)
{
    start();
    // Scripted after the start, so the runtime has not seen this container yet. If the refused
    // stop read the list again, "abc" would appear and the check for an empty list below would
    // fail.
    answer("GET", "/containers/json", 200, oneContainer);
    answer("POST", "/containers/abc/stop", 409, R"({"message":"cannot stop container: abc"})");
    EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", "/containers/abc/stop")); }),
              "HTTP 409: cannot stop container: abc");
    EXPECT_TRUE(runtime->containerActivities().empty());
    EXPECT_TRUE(runtime->containers().empty());

    // A failed re-read is no failure of the action.
    answer("POST", "/containers/abc/restart", 204, "");
    // The list now fails while the restart itself succeeds, which separates the result of the
    // action from that of the reading after it.
    answer("GET", "/containers/json", 500, R"({"message":"list broken"})");
    EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", "/containers/abc/restart")); }), noFailure);
    EXPECT_TRUE(runtime->containerActivities().empty());
}

TEST_F(RuntimeResources, WithTheVMStoppedTheActionFailsAtTheSocket)
{
    // Created but not started, so no engine is there to answer.
    runtime = makeRuntime();
    std::vector<TextMap> activities;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::containerActivities)
            activities.push_back(runtime->containerActivities());
    });
    EXPECT_THROW(await(runtime->send("POST", "/containers/abc/start")), std::exception);
    // Two changes are expected: first a map with the one activity, then an empty map. The activity
    // is therefore shown before the connection is tried, and the failure takes it away again.
    EXPECT_EQ(activities, (std::vector<TextMap>{{{"abc", "Wird gestartet \u2026"}}, {}}));
}

TEST_F(RuntimeResources, TheDefaultNetworksAreRefusedByTheNameTheEngineReports)
{
    start();
    // The guard reads the network first and judges by the Name in the answer, not by the path.
    // "f11" is an ID, but the engine reports the name "host", so its deletion is refused like that
    // of "bridge". "odd" has no Name at all, and "gone" has no scripted answer.
    answer("GET", "/networks/bridge", 200, R"({"Id":"f00","Name":"bridge","Driver":"bridge"})");
    answer("GET", "/networks/f11", 200, R"({"Id":"f11","Name":"host","Driver":"host"})");
    answer("GET", "/networks/mine", 200, R"({"Id":"f22","Name":"mine","Driver":"bridge"})");
    answer("GET", "/networks/odd", 200, R"({"Id":"f33"})");
    for (const auto* path : {"/networks/bridge", "/networks/f11?force=1"}) {
        EXPECT_EQ(failureOf([&] { await(runtime->send("DELETE", path)); }),
                  "Docker-Standardnetzwerke können nicht gelöscht werden.")
            << path;
    }
    // An answer without a name leaves the guard unable to decide, and the deletion ends there with
    // the JSON error instead of going ahead. The empty DELETE list for "odd" below confirms it.
    EXPECT_THROW(await(runtime->send("DELETE", "/networks/odd")), json::Error);
    EXPECT_THROW(await(runtime->send("DELETE", "/networks/gone")), SocketHTTPFailure);
    EXPECT_TRUE(sent("DELETE", "/networks/bridge").empty());
    EXPECT_TRUE(sent("DELETE", "/networks/f11").empty());
    EXPECT_TRUE(sent("DELETE", "/networks/odd").empty());
    // The query belongs to the deletion, so the guard's own reading goes out without "?force=1".
    EXPECT_EQ(sent("GET", "/networks/f11").at(0).target, "/networks/f11");

    answer("DELETE", "/networks/mine", 204, "");
    answer("DELETE", "/networks/abc/x", 204, "");
    await(runtime->send("DELETE", "/networks/mine"));
    await(runtime->send("DELETE", "/networks/abc/x")); // not one network: no guard
    EXPECT_EQ(sent("DELETE", "/networks/mine").size(), 1U);
    EXPECT_EQ(sent("DELETE", "/networks/abc/x").size(), 1U);
    EXPECT_TRUE(sent("GET", "/networks/abc/x").empty());
}

TEST_F(RuntimeResources, AVolumeDeletionLetsGoOfItsMountAndForgetsItsAutomaticMount)
{
    // mountVolume asks the guest for the share name, so the handler has to be in place before the
    // mount.
    exportVolumes();
    start();
    auto settings = runtime->settings();
    // The settings list plain names, whereas the request path carries the encoded form. The
    // deletion must decode "my%20data" to "my data" to find both the entry and the mount.
    settings.automaticSMBVolumes = std::vector<std::string>{"my data", "other"};
    runtime->setSettings(settings);
    const auto folder = await(runtime->mountVolume("my data"));
    answer("DELETE", "/volumes/my%20data", 204, "");

    await(runtime->send("DELETE", "/volumes/my%20data?force=1"));

    // Exactly one unmount, of the folder that mountVolume returned.
    EXPECT_EQ(smbMounts->unmountCalls(), std::vector<std::string>{folder});
    ASSERT_EQ(sent("DELETE", "/volumes/my%20data").size(), 1U);
    // Decoding serves the runtime's own lookups; the engine gets the path and the query as they
    // were sent.
    EXPECT_EQ(sent("DELETE", "/volumes/my%20data")[0].target, "/volumes/my%20data?force=1");
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"other"});
    // load() reads the stored settings, so this shows that the shortened list was saved and not
    // just changed in memory.
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, std::vector<std::string>{"other"});
}

TEST_F(RuntimeResources, AVolumeWhoseMountStaysInUseIsNotDeleted)
{
    exportVolumes();
    start();
    const auto folder = await(runtime->mountVolume("busy"));
    // The unmount comes before the deletion. While the folder is busy it fails, and the engine
    // must not be asked to delete a volume whose files are still open.
    smbMounts->setBusy(folder);
    EXPECT_EQ(failureOf([&] { await(runtime->send("DELETE", "/volumes/busy")); }),
              "Bitte geöffnete Dateien im Volume schließen und erneut stoppen.");
    EXPECT_TRUE(sent("DELETE", "/volumes/busy").empty());
}

TEST_F(RuntimeResources, OnlyAListedVolumeChangesTheSettings)
{
    start();
    auto settings = runtime->settings();
    // setSettings changes the list in memory without saving it. Any save made by the deletions
    // would write "kept" to the stored settings, so the absent list checked at the end shows that
    // none took place.
    settings.automaticSMBVolumes = std::vector<std::string>{"kept"};
    runtime->setSettings(settings);
    answer("DELETE", "/volumes/other", 204, "");
    answer("DELETE", "/volumes", 204, "");

    await(runtime->send("DELETE", "/volumes/other"));
    // A path without a volume name is handed to the engine like any other request and touches no
    // setting.
    await(runtime->send("DELETE", "/volumes"));

    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"kept"});
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, std::nullopt); // not saved
    EXPECT_EQ(sent("DELETE", "/volumes").size(), 1U);
}

// The engine requests of one container's removal, in order, as "METHOD path".
std::vector<std::string> removalRequests(const FakeGuest& guest)
{
    std::vector<std::string> sent;
    // The filter looks at the path, but the target is recorded with its query. A DELETE sent with
    // a query such as "?force=1" would therefore not equal the expected "DELETE /containers/c1".
    for (const auto& request : guest.requests())
        if (request.port == channel::ports::engine && request.path().starts_with("/containers/c1"))
            sent.push_back(request.method + " " + request.target);
    return sent;
}

TEST_F(RuntimeResources, ARemovalUnpausesAndStopsTheContainerFirst)
{
    // One removal: the body of the inspection, the statuses that stop and delete answer with, the
    // requests expected in order, and the failure text or noFailure.
    struct Case {
        const char* name;
        const char* inspected;
        int stopStatus;
        int deleteStatus;
        std::vector<std::string> requests;
        std::string failure;
    };
    const std::vector<std::string> stopAndDelete = {"GET /containers/c1/json", "POST /containers/c1/stop",
                                                    "DELETE /containers/c1"};
    // A stop answered 304 counts as done, and a State that is no object counts as not paused. With
    // AutoRemove the container may vanish by itself after the stop, so 404 and 409 on the delete
    // are accepted; without it, 404 is a failure. A refused stop prevents the delete, and an
    // inspection that cannot be parsed ends the removal before anything has been changed.
    const Case cases[] = {
        {"paused",
         R"({"State":{"Paused":true,"Running":true}})",
         204,
         204,
         {"GET /containers/c1/json", "POST /containers/c1/unpause", "POST /containers/c1/stop",
          "DELETE /containers/c1"},
         noFailure},
        {"already stopped", R"({"State":{"Paused":false}})", 304, 204, stopAndDelete, noFailure},
        {"state unreadable", R"({"State":"odd"})", 204, 204, stopAndDelete, noFailure},
        {"removes itself, gone", R"({"HostConfig":{"AutoRemove":true}})", 204, 404, stopAndDelete, noFailure},
        {"removes itself, going", R"({"HostConfig":{"AutoRemove":true}})", 204, 409, stopAndDelete, noFailure},
        {"gone without removing itself", R"({"HostConfig":{"AutoRemove":false}})", 204, 404, stopAndDelete,
         "HTTP 404: no"},
        {"stop refused", R"({})", 500, 204, {"GET /containers/c1/json", "POST /containers/c1/stop"}, "HTTP 500: no"},
        {"not JSON", "<html>", 204, 204, {"GET /containers/c1/json"}, "(json)"},
    };
    start();
    for (const auto& c : cases) {
        guest.onEngine("GET", "/containers/c1/json",
                       [body = std::string(c.inspected)](const FakeRequest&) { return FakeResponse{200, body}; });
        answer("POST", "/containers/c1/unpause", 204, "");
        answer("POST", "/containers/c1/stop", c.stopStatus, R"({"message":"no"})");
        answer("DELETE", "/containers/c1", c.deleteStatus, R"({"message":"no"})");
        // The guest's record grows over all cases. The number so far is cut from the front of the
        // later list, which leaves the requests of this case.
        const auto before = removalRequests(guest).size();
        const auto networksBefore = sent("GET", "/networks").size();

        std::string failure = noFailure;
        try {
            await(runtime->removeContainer("c1"));
        } catch (const json::Error&) {
            // The parser's message is not part of what is tested, so a JSON error becomes a fixed
            // marker. The other failures are compared by their text.
            failure = "(json)";
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        EXPECT_EQ(failure, c.failure) << c.name;
        auto requests = removalRequests(guest);
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(requests, c.requests) << c.name;
        // A successful removal ends with one synchronisation, which reads the networks once; a
        // failed one reads nothing more.
        EXPECT_EQ(sent("GET", "/networks").size(), networksBefore + (failure == noFailure ? 1 : 0)) << c.name;
        // The runtime must be free again after failures too, or the next case's removal would be
        // dropped and send no requests.
        EXPECT_FALSE(runtime->busy()) << c.name;
    }
}

TEST_F(RuntimeResources, ARemovalHoldsTheRuntimeAndIsDroppedWhileItIsBusy)
{
    start();
    answer("GET", "/containers/c1/json", 200, "{}");
    // Holding the stop keeps the removal in the middle of its steps, after the inspection and
    // before the delete.
    guest.onEngine("POST", "/containers/c1/stop", guest.heldUntilReleased({204, ""}));
    answer("DELETE", "/containers/c1", 204, "");

    auto removal = runtime->removeContainer("c1");
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    EXPECT_TRUE(runtime->busy());
    await(runtime->removeContainer("c1")); // silently dropped
    guest.release();
    await(std::move(removal));
    EXPECT_FALSE(runtime->busy());
    // One inspection for two calls: the second removal was dropped before it sent its first
    // request.
    EXPECT_EQ(sent("GET", "/containers/c1/json").size(), 1U);
    EXPECT_EQ(sent("DELETE", "/containers/c1").size(), 1U);
}

TEST_F(RuntimeResources, LogsShowThePayloadsOfTheEnginesFrames)
{
    start();
    // A frame of the engine's log stream has an eight-byte header, the stream in the first byte
    // and the payload length in the last four, big-endian, then the payload. The length 10 is 8
    // plus 2 and must be given, because the zeros would otherwise end the string. The literal is
    // split because "\x02a" would be read as the single escape 0x2a.
    const std::string frames = std::string("\x01\0\0\0\0\0\0\x02"
                                           "a\n",
                                           10) +
                               std::string("\x02\0\0\0\0\0\0\x02"
                                           "b\n",
                                           10);
    answer("GET", "/containers/c1/logs", 200, frames);
    // Mode and summary start out with other values than a log view has, so the checks below show
    // that showLogs changed them.
    runtime->setContainerDetailMode(ContainerDetailMode::summary);
    runtime->setContainerSummary("{}");

    await(runtime->showLogs("c1"));

    EXPECT_EQ(runtime->details(), "a\nb\n");
    EXPECT_EQ(runtime->selectedContainerID(), "c1");
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);
    EXPECT_EQ(runtime->containerSummary(), std::nullopt);
    EXPECT_EQ(sent("GET", "/containers/c1/logs").at(0).target,
              "/containers/c1/logs?stdout=1&stderr=1&tail=500&timestamps=1");

    answer("GET", "/containers/c1/logs", 404, R"({"message":"No such container: c1"})");
    EXPECT_THROW(await(runtime->showLogs("c1")), SocketHTTPFailure);
    // A failed load leaves the text of the last successful one in the pane.
    EXPECT_EQ(runtime->details(), "a\nb\n");
}

TEST_F(RuntimeResources, InspectionsFillThePaneThatTheirPathSelects)
{
    start();
    answer("GET", "/containers/abc/stats", 200, R"({"cpu_stats":{}})");
    answer("GET", "/containers/abc/json", 200, R"({"Id":"abc"})");
    answer("GET", "/images/x/json", 200, R"({"Id":"sha256:x"})");
    answer("GET", "/networks/n1", 200, R"({"Id":"n1"})");
    // This body cannot be parsed, which tests the fallback at the end.
    answer("GET", "/volumes/v", 200, "not json");

    await(runtime->inspect("/containers/abc/stats?stream=false&one-shot=true"));
    EXPECT_EQ(runtime->selectedContainerID(), "abc");
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::resources);
    EXPECT_EQ(runtime->details(), prettyJSON(R"({"cpu_stats":{}})"));
    // Statistics fill the details alone; the summary belongs to the "/json" inspection that
    // follows.
    EXPECT_EQ(runtime->containerSummary(), std::nullopt);
    EXPECT_EQ(sent("GET", "/containers/abc/stats").at(0).target, "/containers/abc/stats?stream=false&one-shot=true");

    await(runtime->inspect("/containers/abc/json"));
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::summary);
    // The summary keeps the engine's answer as received, while the details are shown in formatted
    // form.
    EXPECT_EQ(runtime->containerSummary(), R"({"Id":"abc"})");

    await(runtime->inspect("/images/x/json"));
    // An image is no container, so the selection of "abc" from the step before must be gone.
    EXPECT_EQ(runtime->selectedContainerID(), std::nullopt);
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);
    EXPECT_EQ(runtime->inventorySummary(), (InventorySummary{"Images", R"({"Id":"sha256:x"})"}));

    await(runtime->inspect("/networks/n1"));
    EXPECT_EQ(runtime->inventorySummary(), (InventorySummary{"Netzwerke", R"({"Id":"n1"})"}));

    await(runtime->inspect("/volumes/v"));
    EXPECT_EQ(runtime->details(), "not json");
    // The text is still shown as it came, but the summary is cleared; otherwise the network from
    // the previous step would stand beside the volume's text.
    EXPECT_EQ(runtime->inventorySummary(), std::nullopt);
}

// Holds the answers to one path until it opens; shared with the guest's handlers, which may
// outlive the test.
struct Gate {
    // Guards held and waiting, since the guest's handlers block here while the test's own thread
    // goes on.
    std::mutex mutex;
    std::condition_variable changed;
    // The path whose requests have to wait; empty means that the gate is open.
    std::string held;
    // Counts arrivals at the held path since the last hold(). It does not go down when they are
    // let through.
    int waiting = 0;

    void pass(const std::string& path)
    {
        std::unique_lock lock(mutex);
        if (path != held)
            return;
        ++waiting;
        // Waiters leave when held is empty, not when it merely names another path. A caller must
        // therefore let the released requests finish before it calls hold() again, which the test
        // does by awaiting the late load first.
        changed.wait(lock, [&] { return held.empty(); });
    }
    void hold(std::string path)
    {
        const std::lock_guard lock(mutex);
        held = std::move(path);
        // Starting from zero lets each case wait for exactly one arrival.
        waiting = 0;
    }
    void open()
    {
        const std::lock_guard lock(mutex);
        held.clear();
        changed.notify_all();
    }
    int waiters()
    {
        const std::lock_guard lock(mutex);
        return waiting;
    }
};

TEST_F(RuntimeResources, OnlyTheLatestDetailLoadIsShown)
{
    using Load = std::function<QCoro::Task<>(RuntimeManager&)>;
    // Two loads that overlap: late is sent first but answered last, newer is sent and answered in
    // between, and shown is the text that must remain.
    struct Case {
        const char* name;
        const char* latePath; // the path of the late load's request
        Load late;
        Load newer;
        std::string shown;
    };
    const auto idOf = [](const char* id) { return prettyJSON(std::string(R"({"Id":")") + id + R"("})"); };
    // The pairs mix logs, inspections and the guest summary, because one order has to hold across
    // all kinds of load. In each pair the newer load uses a path other than latePath; on the same
    // path the gate would hold it as well.
    const Case cases[] = {
        {"log of a, then log of b", "/containers/a/logs", [](RuntimeManager& r) { return r.showLogs("a"); },
         [](RuntimeManager& r) { return r.showLogs("b"); }, "log of b"},
        {"inspection of a, then of b", "/containers/a/json",
         [](RuntimeManager& r) { return r.inspect("/containers/a/json"); },
         [](RuntimeManager& r) { return r.inspect("/containers/b/json"); }, idOf("b")},
        {"image, then network", "/images/a/json", [](RuntimeManager& r) { return r.inspect("/images/a/json"); },
         [](RuntimeManager& r) { return r.inspect("/networks/b"); }, idOf("b")},
        {"log of a, then an image", "/containers/a/logs", [](RuntimeManager& r) { return r.showLogs("a"); },
         [](RuntimeManager& r) { return r.inspect("/images/b/json"); }, idOf("b")},
        {"inspection of a, then its log", "/containers/a/json",
         [](RuntimeManager& r) { return r.inspect("/containers/a/json"); },
         [](RuntimeManager& r) { return r.showLogs("a"); }, "log of a"},
        {"guest summary, then a log", "/health", [](RuntimeManager& r) { return r.showGuestSummary(); },
         [](RuntimeManager& r) { return r.showLogs("b"); }, "log of b"},
    };
    // Nothing is held yet, so requests made while the runtime starts pass straight through the
    // gate.
    const auto gate = std::make_shared<Gate>();
    for (const std::string id : {"a", "b"}) {
        guest.onEngine("GET", "/containers/" + id + "/logs", [gate, id](const FakeRequest& request) {
            gate->pass(request.path());
            return FakeResponse{200, "log of " + id};
        });
        for (const auto& path : {"/containers/" + id + "/json", "/images/" + id + "/json", "/networks/" + id})
            guest.onEngine("GET", path, [gate, id](const FakeRequest& request) {
                gate->pass(request.path());
                return FakeResponse{200, R"({"Id":")" + id + R"("})"};
            });
    }
    guest.onControl("GET", "/health", [gate](const FakeRequest& request) {
        gate->pass(request.path());
        return FakeResponse{200, currentGuestHealth};
    });
    start();

    for (const auto& c : cases) {
        gate->hold(c.latePath);
        auto late = c.late(*runtime);
        // The late request has to reach the guest before the newer load begins, or the two could
        // arrive in the opposite order.
        ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; })) << c.name;
        await(c.newer(*runtime));
        // The state after the newer load is the reference; the late answer must change none of it.
        const auto selection = runtime->selectedContainerID();
        const auto mode = runtime->containerDetailMode();
        const auto summary = runtime->inventorySummary();
        EXPECT_EQ(runtime->details(), c.shown) << c.name;

        gate->open();
        // Awaiting the overtaken load also shows that it ends normally, without a failure.
        await(std::move(late));
        EXPECT_EQ(runtime->details(), c.shown) << c.name;
        EXPECT_EQ(runtime->selectedContainerID(), selection) << c.name;
        EXPECT_EQ(runtime->containerDetailMode(), mode) << c.name;
        EXPECT_EQ(runtime->inventorySummary(), summary) << c.name;
        EXPECT_EQ(runtime->guestSummary(), std::nullopt) << c.name;
    }

    // A selection changed by the user, without a load of its own, also drops the answer.
    gate->hold("/containers/a/json");
    auto late = runtime->inspect("/containers/a/json");
    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; }));
    // The selection moves to "b" while the inspection of "a" is still open, so its answer no
    // longer belongs to what the pane shows.
    runtime->setSelectedContainerID("b");
    runtime->setDetails("pane of b");
    gate->open();
    await(std::move(late));
    EXPECT_EQ(runtime->details(), "pane of b");
    EXPECT_EQ(runtime->containerSummary(), std::nullopt);
}

TEST_F(RuntimeResources, APullFailsOnAnErrorInItsProgressAndShowsItOtherwise)
{
    start();
    const std::string progress =
        "{\"status\":\"Pulling from library/nginx\"}\r\n{\"status\":\"Downloading\"}\r\n{\"status\":\"Done\"}\r\n";
    // The engine reports a pull as a stream of JSON lines under status 200, so a failure can
    // appear inside the body. The status alone would make this pull look successful.
    answer("POST", "/images/create", 200, progress + "{\"error\":\"toomanyrequests: slow down\"}\r\n");
    runtime->setDetails("before");
    const auto networksBefore = sent("GET", "/networks").size();
    EXPECT_EQ(failureOf([&] { await(runtime->pullImage("nginx")); }), "toomanyrequests: slow down");
    EXPECT_EQ(runtime->details(), "before");
    // A failed pull is not followed by a synchronisation; the successful one below adds exactly
    // one.
    EXPECT_EQ(sent("GET", "/networks").size(), networksBefore);
    // A name without a tag gets tag=latest. "nginx:1.25" already carries one, so it travels whole
    // in fromImage, encoded as "nginx%3A1%2E25", and no tag parameter is added.
    EXPECT_EQ(sent("POST", "/images/create").at(0).target, "/images/create?fromImage=nginx&tag=latest");

    answer("POST", "/images/create", 200, progress);
    await(runtime->pullImage("nginx:1.25"));
    EXPECT_EQ(runtime->details(), progress);
    EXPECT_EQ(sent("POST", "/images/create").at(1).target, "/images/create?fromImage=nginx%3A1%2E25");
    EXPECT_EQ(sent("GET", "/networks").size(), networksBefore + 1);

    answer("POST", "/images/create", 404, R"({"message":"pull access denied"})");
    EXPECT_THROW(await(runtime->pullImage("private/app")), SocketHTTPFailure);
}

TEST_F(RuntimeResources, MacvlanNeedsABridgeAndTheGuestsSupport)
{
    struct Case {
        bool bridge;
        bool guestSupport;
        bool available;
        const char* reason;
    };
    // The bridge is examined first: with both conditions missing, the reason names the bridge.
    // With both met, the reason still returns the text about the base image, so it has a meaning
    // only while macvlanAvailable() is false.
    const Case cases[] = {
        {false, true, false, "Macvlan ist nur mit Bridge-Anbindung verfügbar."},
        {false, false, false, "Macvlan ist nur mit Bridge-Anbindung verfügbar."},
        {true, false, false, "Für Macvlan bitte unter Runtime das Basisimage aktualisieren."},
        {true, true, true, "Für Macvlan bitte unter Runtime das Basisimage aktualisieren."},
    };
    for (const auto& c : cases) {
        auto chosen = services();
        setBridgeSwitch(resourcesFolder, true);
        // A local manager for each case, which hides the fixture's member of the same name. It is
        // never started, so the answer depends on the settings and the policy alone.
        RuntimeManager runtime(std::move(chosen));
        auto settings = runtime.settings();
        settings.bridgeID = c.bridge ? "br0" : "";
        runtime.setSettings(settings);
        runtime.setMacvlanPolicyAvailable(c.guestSupport);
        EXPECT_EQ(runtime.macvlanAvailable(), c.available);
        EXPECT_EQ(runtime.macvlanUnavailableReason(), c.reason);
    }
}

} // namespace
} // namespace qb::test
