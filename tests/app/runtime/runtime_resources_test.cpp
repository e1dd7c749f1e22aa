// The engine request behind the user's resource actions: the activity of a container action and
// the quick re-read after it, the guard of the default networks, and what a volume deletion does
// to the volume's SMB mount and its automatic mount.

#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "shared/digest.h"
#include "shared/failure.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"

namespace qb::test {
namespace {

constexpr const char* oneContainer =
    R"([{"Id":"abc","Names":["/web"],"Image":"nginx","State":"running","Status":"Up 1 second"}])";

class RuntimeResources : public RuntimeFixture {
protected:
    void start()
    {
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
        // The poll loop's first pass, so that what follows counts only the action's requests.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    }

    void answer(std::string method, std::string path, int status, std::string body = "{}")
    {
        guest.onEngine(std::move(method), std::move(path),
                       [status, body](const FakeRequest&) { return FakeResponse{status, body}; });
    }

    // The engine requests of `method` on `path` (without query) so far.
    std::vector<FakeRequest> sent(const std::string& method, const std::string& path) const
    {
        std::vector<FakeRequest> found;
        for (auto& request : guest.requests(path))
            if (request.method == method && request.port == channel::ports::engine)
                found.push_back(request);
        return found;
    }

    // The guest exports every volume under the hashed share name that suits any volume name.
    void exportVolumes()
    {
        guest.onControl("POST", "/volume-smb", [](const FakeRequest& request) {
            const auto share = "v" + sha256Hex(sha256(json::parse(request.body).at("name").get<std::string>()));
            return FakeResponse{200, json::write(json::Value{{"share", share}})};
        });
    }

    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeResources, AContainerActionShowsItsActivityUntilTheListIsReadAgain)
{
    start();
    guest.onEngine("POST", "/containers/abc/start", guest.heldUntilReleased({204, ""}));
    const auto listsBefore = sent("GET", "/containers/json").size();
    answer("GET", "/containers/json", 200, oneContainer);

    auto action = runtime->send("POST", "/containers/abc/start?x=1");
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    EXPECT_EQ(runtime->containerActivities(), (TextMap{{"abc", "Wird gestartet \u2026"}}));

    // Any of start, stop and restart for a container that shows an activity is dropped.
    for (const auto* other : {"/containers/abc/stop", "/containers/abc/restart", "/containers/abc/start"})
        EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", other)); }), noFailure) << other;
    EXPECT_TRUE(sent("POST", "/containers/abc/stop").empty());
    EXPECT_EQ(runtime->containerActivities().at("abc"), "Wird gestartet \u2026");

    guest.release();
    await(std::move(action));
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
    answer("POST", "/containers/abc/unpause", 204, "");
    answer("POST", "/networks/create", 201, R"({"Id":"n1"})");
    std::vector<TextMap> activities;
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
    EXPECT_EQ(sent("GET", "/networks").size(), networksBefore + 2);
    ASSERT_EQ(sent("POST", "/networks/create").size(), 1U);
    EXPECT_EQ(json::parse(sent("POST", "/networks/create")[0].body),
              (json::Value{{"Name", "n/1"}, {"Driver", "bridge"}}));
}

TEST_F(RuntimeResources, AFailedActionEndsItsActivityAndLeavesTheListAlone)
{
    start();
    answer("GET", "/containers/json", 200, oneContainer);
    answer("POST", "/containers/abc/stop", 409, R"({"message":"cannot stop container: abc"})");
    EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", "/containers/abc/stop")); }),
              "HTTP 409: cannot stop container: abc");
    EXPECT_TRUE(runtime->containerActivities().empty());
    EXPECT_TRUE(runtime->containers().empty());

    // A failed re-read is no failure of the action.
    answer("POST", "/containers/abc/restart", 204, "");
    answer("GET", "/containers/json", 500, R"({"message":"list broken"})");
    EXPECT_EQ(describedFailureOf([&] { await(runtime->send("POST", "/containers/abc/restart")); }), noFailure);
    EXPECT_TRUE(runtime->containerActivities().empty());
}

TEST_F(RuntimeResources, WithTheVMStoppedTheActionFailsAtTheSocket)
{
    runtime = makeRuntime();
    std::vector<TextMap> activities;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::containerActivities)
            activities.push_back(runtime->containerActivities());
    });
    EXPECT_THROW(await(runtime->send("POST", "/containers/abc/start")), std::exception);
    EXPECT_EQ(activities, (std::vector<TextMap>{{{"abc", "Wird gestartet \u2026"}}, {}}));
}

TEST_F(RuntimeResources, TheDefaultNetworksAreRefusedByTheNameTheEngineReports)
{
    start();
    answer("GET", "/networks/bridge", 200, R"({"Id":"f00","Name":"bridge","Driver":"bridge"})");
    answer("GET", "/networks/f11", 200, R"({"Id":"f11","Name":"host","Driver":"host"})");
    answer("GET", "/networks/mine", 200, R"({"Id":"f22","Name":"mine","Driver":"bridge"})");
    answer("GET", "/networks/odd", 200, R"({"Id":"f33"})");
    for (const auto* path : {"/networks/bridge", "/networks/f11?force=1"}) {
        EXPECT_EQ(failureOf([&] { await(runtime->send("DELETE", path)); }),
                  "Docker-Standardnetzwerke können nicht gelöscht werden.")
            << path;
    }
    EXPECT_THROW(await(runtime->send("DELETE", "/networks/odd")), json::Error);
    EXPECT_THROW(await(runtime->send("DELETE", "/networks/gone")), SocketHTTPFailure);
    EXPECT_TRUE(sent("DELETE", "/networks/bridge").empty());
    EXPECT_TRUE(sent("DELETE", "/networks/f11").empty());
    EXPECT_TRUE(sent("DELETE", "/networks/odd").empty());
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
    exportVolumes();
    start();
    auto settings = runtime->settings();
    settings.automaticSMBVolumes = std::vector<std::string>{"my data", "other"};
    runtime->setSettings(settings);
    const auto folder = await(runtime->mountVolume("my data"));
    answer("DELETE", "/volumes/my%20data", 204, "");

    await(runtime->send("DELETE", "/volumes/my%20data?force=1"));

    EXPECT_EQ(smbMounts->unmountCalls(), std::vector<std::string>{folder});
    ASSERT_EQ(sent("DELETE", "/volumes/my%20data").size(), 1U);
    EXPECT_EQ(sent("DELETE", "/volumes/my%20data")[0].target, "/volumes/my%20data?force=1");
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"other"});
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, std::vector<std::string>{"other"});
}

TEST_F(RuntimeResources, AVolumeWhoseMountStaysInUseIsNotDeleted)
{
    exportVolumes();
    start();
    const auto folder = await(runtime->mountVolume("busy"));
    smbMounts->setBusy(folder);
    EXPECT_EQ(failureOf([&] { await(runtime->send("DELETE", "/volumes/busy")); }),
              "Bitte geöffnete Dateien im Volume schließen und erneut stoppen.");
    EXPECT_TRUE(sent("DELETE", "/volumes/busy").empty());
}

TEST_F(RuntimeResources, OnlyAListedVolumeChangesTheSettings)
{
    start();
    auto settings = runtime->settings();
    settings.automaticSMBVolumes = std::vector<std::string>{"kept"};
    runtime->setSettings(settings);
    answer("DELETE", "/volumes/other", 204, "");
    answer("DELETE", "/volumes", 204, "");

    await(runtime->send("DELETE", "/volumes/other"));
    await(runtime->send("DELETE", "/volumes"));

    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"kept"});
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, std::nullopt); // not saved
    EXPECT_EQ(sent("DELETE", "/volumes").size(), 1U);
}

} // namespace
} // namespace qb::test
