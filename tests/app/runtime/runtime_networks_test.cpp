// A network rename on an engine that keeps its networks: the new network in place of the old, and
// the old one made again from the recovery file when the new one cannot be created.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/failure.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"

namespace qb::test {
namespace {

// The engine's networks, shared with the guest's handlers, which may outlive the test.
struct Networks {
    // The handlers take this before they touch the other fields, so a create is logged and stored
    // as one step.
    std::mutex mutex;
    // Keyed by network id, such as "n1" or "id-new". The name is found only inside the JSON.
    std::map<std::string, json::Value> byId;
    std::vector<std::string> creates; // the bodies of POST "/networks/create", as sent
    // Counts down by one with each refusal. With 1 the create under the new name fails and the one
    // that restores the old name succeeds; with 2 both fail.
    int refuseCreates = 0;            // the next creates answer 500
    // Stands for an engine that reports an error although the work was done. It makes a difference
    // only while refuseCreates is above zero.
    bool createAnyway = false;        // a refused create still makes its network
    bool refuseDelete = false;
    // Counts accepted deletions only, so 0 shows that the old network was never taken away.
    int deletes = 0;
};

class RuntimeNetworks : public RuntimeFixture {
protected:
    RuntimeNetworks()
    {
        // A full description rather than a minimal one, so that a setting lost on the way to the
        // new network shows up when the two are compared.
        networks->byId["n1"] = json::parse(R"({
            "Name": "old", "Id": "n1", "Scope": "local", "Driver": "bridge", "EnableIPv4": true, "EnableIPv6": false,
            "Internal": false, "Attachable": true, "Ingress": false, "ConfigOnly": false, "Containers": {},
            "IPAM": {"Driver": "default", "Options": {}, "Config": [{"Subnet": "10.9.0.0/24", "Gateway": "10.9.0.1"}]},
            "Options": {"com.docker.network.bridge.enable_icc": "true"}, "Labels": {"team": "a"}
        })");
        // The handlers capture this copy of the shared pointer instead of the fixture, which keeps
        // the state alive for as long as a handler exists.
        const auto state = networks;
        guest.onEngine("GET", "/networks/n1", [state](const FakeRequest&) {
            const std::lock_guard lock(state->mutex);
            const auto found = state->byId.find("n1");
            if (found == state->byId.end())
                return FakeResponse{404, R"({"message":"network n1 not found"})"};
            return FakeResponse{200, found->second.dump()};
        });
        guest.onEngine("GET", "/networks", [state](const FakeRequest&) {
            const std::lock_guard lock(state->mutex);
            auto list = json::Value::array();
            for (const auto& [id, network] : state->byId)
                list.push_back(network);
            return FakeResponse{200, list.dump()};
        });
        guest.onEngine("DELETE", "/networks/n1", [state](const FakeRequest&) {
            const std::lock_guard lock(state->mutex);
            if (state->refuseDelete)
                return FakeResponse{500, R"({"message":"delete refused"})"};
            ++state->deletes;
            state->byId.erase("n1");
            return FakeResponse{204, ""};
        });
        guest.onEngine("POST", "/networks/create", [state](const FakeRequest& request) {
            const std::lock_guard lock(state->mutex);
            // Logged before the decision to refuse, so the list holds refused bodies too, in the
            // order they were sent.
            state->creates.push_back(request.body);
            // Decided once, before the counter changes, because the answer at the end needs the
            // same decision.
            const bool refused = state->refuseCreates > 0;
            if (refused)
                --state->refuseCreates;
            if (!refused || state->createAnyway) {
                auto network = json::parse(request.body);
                // The id follows from the name: "new" becomes "id-new", and a restored "old"
                // becomes "id-old" rather than "n1" again. Comparisons therefore go by name.
                const auto id = "id-" + network["Name"].get<std::string>();
                network["Id"] = id;
                network["Containers"] = json::Value::object();
                state->byId[id] = network;
            }
            return refused ? FakeResponse{500, R"({"message":"create refused"})"} : FakeResponse{201, R"({"Id":"x"})"};
        });
    }

    void start()
    {
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
        // Waits until a single alarm is left on the clock, so that a test begins from a settled
        // runtime.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    }

    // Gives the failure's text, or noFailure when the rename went through, so that tests can
    // compare both outcomes in the same way.
    std::string rename(const std::string& name)
    {
        return failureOf([&] { await(runtime->renameNetwork("n1", name)); });
    }

    // The networks by name, without their ids.
    std::map<std::string, json::Value> named()
    {
        const std::lock_guard lock(networks->mutex);
        std::map<std::string, json::Value> found;
        // Each entry is taken by value, so erasing the id changes the copy and not the engine's
        // state.
        for (auto [id, network] : networks->byId) {
            network.erase("Id");
            found[network["Name"].get<std::string>()] = network;
        }
        return found;
    }

    std::vector<std::string> recoveryFiles() const
    {
        std::vector<std::string> found;
        // A missing folder gives the same empty list as an empty one. Tests that care about the
        // difference ask for the folder itself.
        if (std::filesystem::exists(recoveryFolder))
            for (const auto& entry : std::filesystem::directory_iterator(recoveryFolder))
                found.push_back(entry.path().string());
        return found;
    }

    static mode_t modeOf(const std::string& path)
    {
        struct stat status{};
        // The mask drops the file type and keeps the permission bits. A path that cannot be read
        // gives 0, which matches neither of the modes expected below.
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    // Default initialisers run before the constructor's body, so the state already exists when the
    // handlers capture it.
    std::shared_ptr<Networks> networks = std::make_shared<Networks>();
    const std::string recoveryFolder = paths::join(dataFolder, "network-recovery");
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeNetworks, TheNetworkIsMadeAgainUnderItsNewNameWithItsSettings)
{
    start();
    auto before = named().at("old");
    std::vector<bool> busy;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        // The value is read at the moment of the announcement, so the list shows the course of
        // busy: set once and cleared once.
        if (property == RuntimeProperty::busy)
            busy.push_back(runtime->busy());
    });
    // The number of image list requests serves as a count of synchronisations. Starting has
    // already caused some, so only the difference counts.
    const auto synchronisations = guest.requests("/images/json").size();

    EXPECT_EQ(rename("new"), noFailure);

    const auto after = named();
    ASSERT_EQ(after.size(), 1U);
    before["Name"] = "new";
    for (const auto* key : {"Ingress", "ConfigOnly"})
        before.erase(key); // not carried over: the engine sets them
    // Apart from the new name and the two keys removed above, the old description must come back
    // unchanged, nested IPAM settings and labels included.
    EXPECT_EQ(after.at("new"), before);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(guest.requests("/images/json").size(), synchronisations + 1);
    // After a success the recovery file is gone, but its folder stays and is open to the owner
    // only.
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_EQ(modeOf(recoveryFolder), 0700U);
}

TEST_F(RuntimeNetworks, ItsOwnNameIsNoChange)
{
    start();
    const auto sentBefore = guest.requests().size();
    EXPECT_EQ(rename("old"), noFailure);
    std::vector<std::string> sent;
    for (const auto& request : guest.requests())
        sent.push_back(request.method + " " + request.path());
    // Drops what was sent before the rename, so that index 0 is the rename's first request.
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
    ASSERT_FALSE(sent.empty());
    // The current name is known only from the engine, so even a rename to the same name reads the
    // network once before it can end early.
    EXPECT_EQ(sent[0], "GET /networks/n1");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /networks/n1"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "POST /networks/create"), 0);
    EXPECT_EQ(networks->deletes, 0);
}

TEST_F(RuntimeNetworks, ARenameNeedsAnIdleRunningRuntime)
{
    runtime = makeRuntime();
    // This runtime has not been started. The start() below replaces it with a new one that runs.
    EXPECT_EQ(rename("new"), "Runtime ist beschäftigt oder gestoppt.");
    start();
    runtime->setBusy(true);
    EXPECT_EQ(rename("new"), "Runtime ist beschäftigt oder gestoppt.");
    // The refused rename must leave busy as it found it, since the flag belongs to somebody else
    // here.
    EXPECT_TRUE(runtime->busy());
    runtime->setBusy(false);
    runtime->setCommandRunning(true);
    EXPECT_EQ(rename("new"), "Runtime ist beschäftigt oder gestoppt.");
    // A refusal because of a command must not set busy and leave it behind either.
    EXPECT_FALSE(runtime->busy());
    EXPECT_EQ(networks->deletes, 0);
}

TEST_F(RuntimeNetworks, ANetworkInUseOrANameTakenChangesNothing)
{
    start();
    networks->byId["n2"] = json::parse(R"({"Name": "taken", "Id": "n2", "Driver": "bridge", "Scope": "local"})");
    EXPECT_EQ(rename("taken"), "Ein Netzwerk mit diesem Namen existiert bereits.");
    // The name is checked before anything is prepared, so not even the folder for the recovery
    // file has been made.
    EXPECT_FALSE(std::filesystem::exists(recoveryFolder));

    // The two containers name the network in different ways: the first by id as its network mode,
    // the second by name among its attached networks. Both have exited, so a stopped container
    // counts as a use as well.
    for (const auto* container : {R"([{"Id":"c1","HostConfig":{"NetworkMode":"n1"},"State":"exited"}])",
                                  R"([{"Id":"c1","NetworkSettings":{"Networks":{"old":{}}},"State":"exited"}])"}) {
        guest.onEngine("GET", "/containers/json",
                       [body = std::string(container)](const FakeRequest&) { return FakeResponse{200, body}; });
        EXPECT_EQ(rename("new"), "Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; "
                                 "Stoppen allein genügt nicht.")
            << container;
    }
    EXPECT_EQ(networks->deletes, 0);
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_FALSE(runtime->busy());
}

TEST_F(RuntimeNetworks, AFailedCreationMakesTheOldNetworkAgainFromTheRecoveryFile)
{
    start();
    const auto before = named();
    // One refusal is spent on the create for "new", which brings the counter to 0, so the create
    // that restores "old" is accepted.
    networks->refuseCreates = 1;

    const auto failure = rename("new");

    EXPECT_EQ(failure, "Umbenennen fehlgeschlagen. Das Netzwerk wurde unter dem bisherigen Namen "
                       "wiederhergestellt.\nHTTP 500: create refused");
    auto again = named();
    ASSERT_EQ(again.size(), 1U);
    auto expected = before.at("old");
    for (const auto* key : {"Ingress", "ConfigOnly"})
        expected.erase(key);
    EXPECT_EQ(again.at("old"), expected);

    // Unlike after a successful rename, the file stays even though the restore worked.
    const auto files = recoveryFiles();
    ASSERT_EQ(files.size(), 1U);
    const auto name = std::filesystem::path(files[0]).filename().string();
    EXPECT_TRUE(name.ends_with(".json"));
    // Cuts off the five characters of ".json" and demands that the rest is a UUID in its normal
    // spelling. If it does not parse, a random UUID takes its place and the comparison fails.
    EXPECT_EQ(Uuid::parse(name.substr(0, name.size() - 5)).value_or(Uuid::random()).text() + ".json", name);
    EXPECT_EQ(modeOf(files[0]), 0600U);
    const auto contents = files::readAll(files[0]);
    EXPECT_EQ(json::parse(contents)["Name"], "old");
    ASSERT_EQ(networks->creates.size(), 2U);
    EXPECT_EQ(networks->creates[1], contents); // the restore sends the file's bytes
    EXPECT_EQ(json::parse(networks->creates[0])["Name"], "new");
    EXPECT_FALSE(runtime->busy());
}

TEST_F(RuntimeNetworks, EveryOtherFailureAfterTheDeletionNamesTheRecoveryFile)
{
    struct Case {
        const char* name;
        std::function<void(Networks&)> fail;
        std::string prefix;
        std::string suffix;
    };
    // The suffix tells how far the rename got. Two engine errors mean that the create and the
    // restore were both refused. A single one means that no restore was tried, because a network
    // with the new name had turned up.
    const Case cases[] = {
        {"restore refused too", [](Networks& n) { n.refuseCreates = 2; },
         "Umbenennen und Wiederherstellen fehlgeschlagen. Wiederherstellungskonfiguration: ",
         "\nHTTP 500: create refused\nHTTP 500: create refused"},
        {"the new network exists after all",
         [](Networks& n) {
             n.refuseCreates = 1;
             n.createAnyway = true;
         },
         "Netzwerkzustand nach Fehler unklar. Bitte Netzwerke prüfen. Wiederherstellungskonfiguration: ",
         "\nHTTP 500: create refused"},
    };
    start();
    for (const auto& c : cases) {
        {
            const std::lock_guard lock(networks->mutex);
            // Each case deletes "n1" and may leave other networks behind, so the engine's state is
            // rebuilt from nothing.
            networks->byId.clear();
            networks->byId["n1"] = json::parse(R"({"Name": "old", "Id": "n1", "Driver": "bridge", "Scope": "local"})");
            networks->refuseCreates = 0;
            networks->createAnyway = false;
            c.fail(*networks);
        }
        // Files from the case before would break the count of exactly one below.
        std::filesystem::remove_all(recoveryFolder);
        const auto failure = rename("new");
        const auto files = recoveryFiles();
        ASSERT_EQ(files.size(), 1U) << c.name;
        EXPECT_EQ(failure, c.prefix + files[0] + c.suffix) << c.name;
    }

    // A refused deletion ends the rename with the engine's error, the file kept.
    {
        const std::lock_guard lock(networks->mutex);
        networks->byId["n1"] = json::parse(R"({"Name": "old", "Id": "n1", "Driver": "bridge", "Scope": "local"})");
        // The last case left a network named "new". With it in place the rename would be refused
        // for a taken name and never reach the deletion.
        networks->byId.erase("id-new");
        networks->refuseDelete = true;
    }
    std::filesystem::remove_all(recoveryFolder);
    EXPECT_EQ(describedFailureOf([&] { await(runtime->renameNetwork("n1", "new")); }), "HTTP 500: delete refused");
    EXPECT_EQ(recoveryFiles().size(), 1U);
    // The old network is still there, as the engine never removed it.
    EXPECT_EQ(named().count("old"), 1U);
}

} // namespace
} // namespace qb::test
