// The user's resource actions through the runtime on the real VM: container actions, removal,
// logs and inspections; a pull from a registry of the test's own; networks of each driver made
// from the create form; a rename, and a rename that the engine refuses and that is undone.
//
// The registry serves one image made here (the tiny test image as its only layer) over plain HTTP
// on this host's loopback. The engine treats a registry on its own loopback as insecure, so a
// container on the guest's host network relays the guest's loopback port to this host's, which
// the guest reaches through its NAT gateway; the engine's configuration stays as it is.

#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "app/runtime/network_creation.h"
#include "shared/digest.h"
#include "shared/failure.h"
#include "tests/support/failure_text.h"
#include "tests/system/loopback_http.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

std::string digestOf(std::string_view bytes)
{
    return "sha256:" + sha256Hex(sha256(bytes));
}

std::string guestArchitecture()
{
    utsname name{};
    ::uname(&name);
    const std::string machine = name.machine;
    return machine == "aarch64" ? "arm64" : machine == "x86_64" ? "amd64" : machine;
}

// The least registry that the engine pulls from: "/v2/", one repository's manifest by its tag or
// digest (GET and HEAD), and its blobs. One request per connection, on 127.0.0.1.
class Registry {
public:
    Registry(std::string repository, std::string tag, const std::string& layer)
        : repository_(std::move(repository))
        , tag_(std::move(tag))
    {
        const std::string config = json::Value{{"architecture", guestArchitecture()},
                                               {"os", "linux"},
                                               {"config", {{"Cmd", json::Value::array({"sh"})}}},
                                               {"rootfs", {{"type", "layers"}, {"diff_ids", {digestOf(layer)}}}}}
                                       .dump();
        manifest_ = json::Value{{"schemaVersion", 2},
                                {"mediaType", "application/vnd.oci.image.manifest.v1+json"},
                                {"config",
                                 {{"mediaType", "application/vnd.oci.image.config.v1+json"},
                                  {"size", config.size()},
                                  {"digest", digestOf(config)}}},
                                {"layers", json::Value::array({{{"mediaType", "application/vnd.oci.image.layer.v1.tar"},
                                                                {"size", layer.size()},
                                                                {"digest", digestOf(layer)}}})}}
                        .dump();
        blobs_[digestOf(config)] = config;
        blobs_[digestOf(layer)] = layer;
    }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    std::uint16_t port() const { return server_.port(); }
    std::string manifestDigest() const { return digestOf(manifest_); }
    // "METHOD path" of every request so far.
    std::vector<std::string> requested() const { return server_.requested(); }

private:
    test::LoopbackHttpServer::Answer answer(const std::string& path) const
    {
        const auto base = "/v2/" + repository_;
        const std::string json = "Content-Type: application/json\r\n";
        const std::string api = "Docker-Distribution-API-Version: registry/2.0\r\n";
        if (path == "/v2/")
            return {"200 OK", json + api, "{}"};
        if (path == base + "/manifests/" + tag_ || path == base + "/manifests/" + manifestDigest())
            return {"200 OK",
                    "Content-Type: application/vnd.oci.image.manifest.v1+json\r\n" + api +
                        "Docker-Content-Digest: " + manifestDigest() + "\r\n",
                    manifest_};
        if (path.starts_with(base + "/manifests/"))
            return {"404 Not Found", json + api,
                    R"({"errors":[{"code":"MANIFEST_UNKNOWN","message":"manifest unknown"}]})"};
        if (path.starts_with(base + "/blobs/") && blobs_.contains(path.substr(base.size() + 7))) {
            const auto digest = path.substr(base.size() + 7);
            return {"200 OK",
                    "Content-Type: application/octet-stream\r\n" + api + "Docker-Content-Digest: " + digest + "\r\n",
                    blobs_.at(digest)};
        }
        return {"404 Not Found", json + api, R"({"errors":[{"code":"NAME_UNKNOWN","message":"not here"}]})"};
    }

    std::string repository_;
    std::string tag_;
    std::string manifest_;
    std::map<std::string, std::string> blobs_;
    // Last, so that it stops before what it answers from goes.
    test::LoopbackHttpServer server_{[this](const std::string&, const std::string& path) { return answer(path); }};
};

class ResourcesSystem : public RuntimeOnMachine {
protected:
    template <typename T>
    T wait(QCoro::Task<T>&& task, std::chrono::seconds limit = 300s)
    {
        return await(std::move(task), {}, limit);
    }

    // What the user reads of an operation's failure, or noFailure.
    std::string failureOf(QCoro::Task<>&& task)
    {
        return describedFailureOf([&] { wait(std::move(task)); });
    }

    json::Value inspect(const std::string& kind, const std::string& name)
    {
        const auto run = docker({kind, "inspect", name});
        if (run.status != 0)
            return nullptr;
        return json::parse(run.output).at(0);
    }

    const DockerContainer* listed(const std::string& name) const
    {
        for (const auto& container : runtime->containers())
            if (container.name() == name)
                return &container;
        return nullptr;
    }

    void importTinyImage()
    {
        ASSERT_EQ(docker({"import", "--change", "CMD [\"sh\"]", environmentPath("QB_TEST_IMAGES") + "/tiny.tar",
                          "quillbarrow-tiny"})
                      .status,
                  0);
    }
};

TEST_F(ResourcesSystem, ContainerActionsRemovalLogsAndInspections)
{
    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    importTinyImage();

    // A container that writes to both streams and ends at once on SIGTERM.
    const json::Value create{
        {"Image", "quillbarrow-tiny"},
        {"Cmd", json::Value::array({"sh", "-c", "echo hallo; echo fehler >&2; trap 'exit 0' TERM; sleep 600 & wait"})}};
    ASSERT_EQ(failureOf(runtime->send("POST", "/containers/create?name=res-web", create)), noFailure);
    const auto id = inspect("container", "res-web").at("Id").get<std::string>();

    for (const auto* action : {"start", "restart", "stop", "start"}) {
        std::set<std::string> activities;
        const auto connection = QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty p) {
            if (p == RuntimeProperty::containerActivities && runtime->containerActivities().contains(id))
                activities.insert(runtime->containerActivities().at(id));
        });
        ASSERT_EQ(failureOf(runtime->send("POST", "/containers/" + id + "/" + action)), noFailure) << action;
        QObject::disconnect(connection);
        EXPECT_EQ(activities.size(), 1U) << action;
        EXPECT_TRUE(runtime->containerActivities().empty()) << action;
        // The engine may list the container's new state a moment after it answered; the poll
        // loop shows it then.
        const std::string expected = std::string(action) == "stop" ? "exited" : "running";
        EXPECT_TRUE(
            waitUntil([&] { return listed("res-web") != nullptr && listed("res-web")->State == expected; }, 20s))
            << action << ": " << inspect("container", id).at("State").dump();
    }

    wait(runtime->showLogs(id));
    EXPECT_NE(runtime->details().find("hallo"), std::string::npos) << runtime->details();
    EXPECT_NE(runtime->details().find("fehler"), std::string::npos) << runtime->details();
    EXPECT_EQ(runtime->details().find(std::string(1, '\x01')), std::string::npos); // no frame headers
    EXPECT_EQ(runtime->selectedContainerID(), id);

    wait(runtime->inspect("/containers/" + id + "/json"));
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::summary);
    ASSERT_TRUE(runtime->containerSummary());
    EXPECT_EQ(json::parse(*runtime->containerSummary()).at("Id"), id);
    wait(runtime->inspect("/containers/" + id + "/stats?stream=false&one-shot=true"));
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::resources);
    EXPECT_TRUE(json::parse(runtime->details()).contains("memory_stats"));
    wait(runtime->inspect("/images/quillbarrow-tiny/json"));
    EXPECT_EQ(runtime->selectedContainerID(), std::nullopt);
    ASSERT_TRUE(runtime->inventorySummary());
    EXPECT_EQ(runtime->inventorySummary()->section, "Images");
    wait(runtime->inspect("/networks/bridge"));
    ASSERT_TRUE(runtime->inventorySummary());
    EXPECT_EQ(runtime->inventorySummary()->section, "Netzwerke");

    // A paused container is unpaused, stopped and deleted.
    ASSERT_EQ(failureOf(runtime->send("POST", "/containers/" + id + "/pause")), noFailure);
    EXPECT_TRUE(inspect("container", id).at("State").at("Paused").get<bool>());
    EXPECT_EQ(failureOf(runtime->removeContainer(id)), noFailure);
    EXPECT_TRUE(inspect("container", id).is_null());
    EXPECT_EQ(listed("res-web"), nullptr);
    EXPECT_FALSE(runtime->busy());

    // A running container that removes itself once stopped is removed without a failure.
    const json::Value removesItself{{"Image", "quillbarrow-tiny"},
                                    {"Cmd", json::Value::array({"sh", "-c", "trap 'exit 0' TERM; sleep 600 & wait"})},
                                    {"HostConfig", {{"AutoRemove", true}}}};
    ASSERT_EQ(failureOf(runtime->send("POST", "/containers/create?name=res-rm", removesItself)), noFailure);
    ASSERT_EQ(failureOf(runtime->send("POST", "/containers/res-rm/start")), noFailure);
    EXPECT_EQ(failureOf(runtime->removeContainer("res-rm")), noFailure);
    EXPECT_TRUE(waitUntil([&] { return inspect("container", "res-rm").is_null(); }, 30s));

    // A volume made and deleted through the same request.
    ASSERT_EQ(failureOf(runtime->send("POST", "/volumes/create", json::Value{{"Name", "res-vol"}})), noFailure);
    EXPECT_FALSE(inspect("volume", "res-vol").is_null());
    ASSERT_EQ(failureOf(runtime->send("DELETE", "/volumes/res-vol")), noFailure);
    EXPECT_TRUE(inspect("volume", "res-vol").is_null());
}

TEST_F(ResourcesSystem, APullFromARegistryOfTheTestsOwn)
{
    start();
    importTinyImage();
    Registry registry("quillbarrow/pulled", "latest", files::readAll(environmentPath("QB_TEST_IMAGES") + "/tiny.tar"));
    const auto port = std::to_string(registry.port());
    const auto relay = docker({"run", "-d", "--name", "res-registry-relay", "--network", "host", "quillbarrow-tiny",
                               "busybox", "nc", "-ll", "-p", port, "-e", "busybox", "nc", "10.0.2.2", port});
    ASSERT_EQ(relay.status, 0) << relay.output;

    // Without a tag the one image under "latest", not every tag of the repository.
    const auto reference = "127.0.0.1:" + port + "/quillbarrow/pulled";
    ASSERT_EQ(failureOf(runtime->pullImage(reference)), noFailure) << console();
    EXPECT_NE(runtime->details().find(registry.manifestDigest()), std::string::npos) << runtime->details();
    const auto pulled = inspect("image", reference + ":latest");
    ASSERT_FALSE(pulled.is_null());
    const bool listedImage = std::any_of(runtime->images().begin(), runtime->images().end(), [&](const DockerImage& i) {
        return i.RepoTags &&
               std::find(i.RepoTags->begin(), i.RepoTags->end(), reference + ":latest") != i.RepoTags->end();
    });
    EXPECT_TRUE(listedImage);
    for (const auto& request : registry.requested())
        EXPECT_EQ(request.find("/tags/list"), std::string::npos) << request;

    const auto run = docker({"run", "--rm", reference, "cat", "/www/index.html"});
    EXPECT_EQ(run.output, "hallo aus dem Container");

    // A tag the registry does not have fails with the engine's text, and the pane stays.
    runtime->setDetails("vorher");
    EXPECT_NE(failureOf(runtime->pullImage(reference + ":fehlt")), noFailure);
    EXPECT_EQ(runtime->details(), "vorher");
    (void)docker({"rm", "-f", "res-registry-relay"});
}

TEST_F(ResourcesSystem, NetworksOfEachDriverAndTheirRename)
{
    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    importTinyImage();

    NetworkCreation bridge{.subnet = "10.77.0.0/24", .gateway = "10.77.0.1", .ipRange = "10.77.0.128/25"};
    bridge.internalOnly = true;
    ASSERT_EQ(failureOf(runtime->send("POST", "/networks/create", bridge.payload("res-bridge"))), noFailure);
    auto made = inspect("network", "res-bridge");
    ASSERT_FALSE(made.is_null());
    EXPECT_EQ(made.at("Driver"), "bridge");
    EXPECT_EQ(made.at("Internal"), true);
    EXPECT_EQ(made.at("IPAM").at("Config").at(0).at("Subnet"), "10.77.0.0/24");
    EXPECT_EQ(made.at("IPAM").at("Config").at(0).at("Gateway"), "10.77.0.1");
    EXPECT_EQ(made.at("IPAM").at("Config").at(0).at("IPRange"), "10.77.0.128/25");

    for (const auto* mode : {"l2", "l3"}) {
        NetworkCreation ipvlan{.driver = NetworkDriver::ipvlan, .subnet = "10.78.0.0/24", .gateway = "10.78.0.1"};
        ipvlan.ipvlanMode = mode;
        const auto name = std::string("res-ipvlan-") + mode;
        ASSERT_EQ(failureOf(runtime->send("POST", "/networks/create", ipvlan.payload(name))), noFailure) << mode;
        made = inspect("network", name);
        ASSERT_FALSE(made.is_null());
        EXPECT_EQ(made.at("Driver"), "ipvlan");
        EXPECT_EQ(made.at("Options").at("parent"), "eth0");
        EXPECT_EQ(made.at("Options").at("ipvlan_mode"), mode);
        const auto attached =
            docker({"run", "--rm", "--network", name, "quillbarrow-tiny", "busybox", "ip", "-4", "addr"});
        EXPECT_NE(attached.output.find("10.78.0."), std::string::npos) << attached.output;
        ASSERT_EQ(failureOf(runtime->send("DELETE", "/networks/" + name)), noFailure);
    }

    // Under NAT the guest's engine proxy refuses macvlan, asking for a bridge; the runtime's own
    // request asks for its connection to close, and gets the refusal whole.
    NetworkCreation macvlan{.driver = NetworkDriver::macvlan, .subnet = "10.79.0.0/24"};
    const auto macvlanFailure = failureOf(runtime->send("POST", "/networks/create", macvlan.payload("res-macvlan")));
    EXPECT_NE(macvlanFailure.find("Macvlan requires Bridge mode"), std::string::npos) << macvlanFailure;
    EXPECT_TRUE(inspect("network", "res-macvlan").is_null());

    // The default networks stay, by name and by id.
    const auto bridgeID = inspect("network", "bridge").at("Id").get<std::string>();
    for (const auto& path : {std::string("/networks/bridge"), "/networks/" + bridgeID, std::string("/networks/host")})
        EXPECT_EQ(failureOf(runtime->send("DELETE", path)), "Docker-Standardnetzwerke können nicht gelöscht werden.");
    EXPECT_FALSE(inspect("network", "bridge").is_null());

    // A rename keeps the network's settings.
    const auto before = inspect("network", "res-bridge");
    const auto oldID = before.at("Id").get<std::string>();
    ASSERT_EQ(failureOf(runtime->renameNetwork(oldID, "res-renamed")), noFailure);
    EXPECT_TRUE(inspect("network", "res-bridge").is_null());
    const auto after = inspect("network", "res-renamed");
    ASSERT_FALSE(after.is_null());
    EXPECT_EQ(after.at("IPAM").at("Config"), before.at("IPAM").at("Config"));
    EXPECT_EQ(after.at("Internal"), true);
    const bool shown = std::any_of(runtime->networks().begin(), runtime->networks().end(),
                                   [](const DockerNetwork& n) { return n.Name == "res-renamed"; });
    EXPECT_TRUE(shown);
    const auto recovery = paths::join(dataFolder, "network-recovery");
    EXPECT_TRUE(std::filesystem::is_empty(recovery));

    // A stopped container that names the network keeps it from being renamed.
    const auto renamedID = after.at("Id").get<std::string>();
    ASSERT_EQ(docker({"create", "--name", "res-user", "--network", "res-renamed", "quillbarrow-tiny", "sh"}).status, 0);
    EXPECT_EQ(failureOf(runtime->renameNetwork(renamedID, "res-other")),
              "Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; Stoppen allein genügt "
              "nicht.");
    ASSERT_EQ(docker({"rm", "res-user"}).status, 0);

    // The engine refuses the name "default", which is its own: the network is made again under
    // its old name, and the recovery file stays.
    const auto refused = failureOf(runtime->renameNetwork(renamedID, "default"));
    EXPECT_TRUE(refused.starts_with("Umbenennen fehlgeschlagen. Das Netzwerk wurde unter dem bisherigen Namen "
                                    "wiederhergestellt.\n"))
        << refused;
    const auto restored = inspect("network", "res-renamed");
    ASSERT_FALSE(restored.is_null());
    EXPECT_NE(restored.at("Id"), renamedID);
    EXPECT_EQ(restored.at("IPAM").at("Config"), before.at("IPAM").at("Config"));
    EXPECT_EQ(restored.at("Internal"), true);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recovery), std::filesystem::directory_iterator()), 1);
    EXPECT_FALSE(runtime->busy());

    ASSERT_EQ(failureOf(runtime->send("DELETE", "/networks/res-renamed")), noFailure);
    EXPECT_TRUE(inspect("network", "res-renamed").is_null());
}

} // namespace
} // namespace qb::test
