// The rules of a network rename: which names and networks qualify, the create body that makes a
// network again, and the containers that still refer to one.

#include "app/runtime/network_rename.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shared/failure.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using test::failureOf;
using test::noFailure;

// One text serves for malformed, overlong and reserved names alike.
constexpr const char* badName = "Ungültiger Netzwerkname. Buchstaben, Zahlen, Punkt, Unterstrich und Bindestrich "
                                "verwenden; Systemnamen sind reserviert.";
constexpr const char* notOwnLocal = "Nur eigene lokale Bridge-, macvlan- und ipvlan-Netzwerke können umbenannt werden.";
constexpr const char* inUse = "Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; Stoppen "
                              "allein genügt nicht.";

// A network that qualifies for renaming; the tests change single keys of it. The empty ConfigFrom
// name and the empty Containers object belong to it on purpose of the rules: present but empty
// must count neither as a template nor as in use.
json::Value ownNetwork()
{
    return json::parse(R"({
        "Name": "old", "Id": "n1", "Created": "2026-01-01T00:00:00Z", "Scope": "local", "Driver": "bridge",
        "EnableIPv4": true, "EnableIPv6": false, "Internal": true, "Attachable": false, "Ingress": false,
        "ConfigFrom": {"Network": ""}, "ConfigOnly": false, "Containers": {},
        "IPAM": {"Driver": "default", "Options": null, "Config": [{"Subnet": "10.9.0.0/24", "Gateway": "10.9.0.1"}]},
        "Options": {"com.docker.network.bridge.name": "br-x"}, "Labels": null
    })");
}

TEST(NetworkRename, TheCreateBodyCarriesTheNetworksOwnSettingsOnly)
{
    // Id, Created, Ingress, ConfigFrom, ConfigOnly and Containers are left out and the name is
    // replaced. The nulls in Labels and in the IPAM options are carried over as nulls, not
    // dropped.
    EXPECT_EQ(networkRenamePayload(ownNetwork(), "new"), json::parse(R"({
        "Name": "new", "Scope": "local", "Driver": "bridge", "EnableIPv4": true, "EnableIPv6": false,
        "Internal": true, "Attachable": false,
        "IPAM": {"Driver": "default", "Options": null, "Config": [{"Subnet": "10.9.0.0/24", "Gateway": "10.9.0.1"}]},
        "Options": {"com.docker.network.bridge.name": "br-x"}, "Labels": null
    })"));
    // Keys the network does not have stay absent from the body instead of being filled with
    // defaults. A missing Containers key does not count as in use.
    const auto sparse = json::parse(R"({"Name": "old", "Driver": "ipvlan", "Scope": "local"})");
    EXPECT_EQ(networkRenamePayload(sparse, "new"),
              json::parse(R"({"Name": "new", "Driver": "ipvlan", "Scope": "local"})"));
}

TEST(NetworkRename, OnlyValidNamesAreAccepted)
{
    // Reserved names are compared with their exact case, so "bridge" fails and "Bridge" passes.
    // The first character may not be a hyphen or an underscore, though both are allowed later in
    // the name, and 255 characters is the longest name accepted.
    const struct {
        std::string name;
        const char* failure;
    } cases[] = {
        {"bridge", badName},   {"host", badName},      {"none", badName}, {"-net", badName},
        {"_net", badName},     {"", badName},          {"a b", badName},  {std::string(256, 'a'), badName},
        {"Bridge", noFailure}, {"a_b.c-d", noFailure}, {"9", noFailure},  {std::string(255, 'a'), noFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { networkRenamePayload(ownNetwork(), c.name); }), c.failure) << c.name;
}

TEST(NetworkRename, OnlyOwnLocalNetworksWithoutContainersQualify)
{
    // Each change is laid over the network above, so one departure at a time decides. The last
    // entry has values of the wrong type, such as "yes" for Ingress and 1 for ConfigOnly: they are
    // passed over and do not bar the rename.
    const struct {
        const char* change;
        const char* failure;
    } cases[] = {
        {R"({"Name": "bridge"})", notOwnLocal},
        {R"({"Name": "host", "Driver": "host"})", notOwnLocal},
        {R"({"Name": "none", "Driver": "null"})", notOwnLocal},
        {R"({"Name": null})", notOwnLocal},
        {R"({"Scope": "swarm"})", notOwnLocal},
        {R"({"Scope": null})", notOwnLocal},
        {R"({"Driver": "overlay"})", notOwnLocal},
        {R"({"Driver": "Bridge"})", notOwnLocal},
        {R"({"Ingress": true})", notOwnLocal},
        {R"({"ConfigOnly": true})", notOwnLocal},
        {R"({"ConfigFrom": {"Network": "template"}})", notOwnLocal},
        {R"({"Containers": {"c1": {"Name": "web"}}})", inUse},
        {R"({"Driver": "macvlan", "Ingress": "yes", "ConfigOnly": 1, "ConfigFrom": "x", "Containers": []})", noFailure},
    };
    for (const auto& c : cases) {
        // A new copy for each case, since update changes the object it is called on.
        auto network = ownNetwork();
        network.update(json::parse(c.change));
        EXPECT_EQ(failureOf([&] { networkRenamePayload(network, "new"); }), c.failure) << c.change;
    }
}

TEST(NetworkRename, AStoppedContainerStillUsesItsNetwork)
{
    // One match is enough: the network's name as a key, its id in NetworkID, or either of them as
    // NetworkMode. The entries hold configuration and no running state, which is why a stopped
    // container counts too. Values of an unexpected type are no match and no failure.
    const struct {
        const char* container;
        bool uses;
    } cases[] = {
        {R"({"NetworkSettings": {"Networks": {"old": {"NetworkID": "other"}}}})", true},
        {R"({"NetworkSettings": {"Networks": {"renamed": {"NetworkID": "n1"}}}})", true},
        {R"({"HostConfig": {"NetworkMode": "old"}})", true},
        {R"({"HostConfig": {"NetworkMode": "n1"}})", true},
        {R"({"NetworkSettings": {"Networks": {"bridge": {"NetworkID": "b"}}}, "HostConfig": {"NetworkMode": "bridge"}})",
         false},
        {R"({"NetworkSettings": {"Networks": {"old": "not an object"}}})", false},
        {R"({"HostConfig": {"NetworkMode": 5}})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        // The function takes the whole container list, so the single container is wrapped in an
        // array.
        const auto list = json::Value::array({json::parse(c.container)});
        EXPECT_EQ(containersUseNetwork(list, "n1", "old"), c.uses) << c.container;
    }
    // A malformed list is an error, unlike an odd value within a container. Taking it for an empty
    // list would report a network as unused, or a name as free, without knowing it.
    const auto invalid = "Ungültige Netzwerkantwort.";
    EXPECT_EQ(failureOf([&] { containersUseNetwork(json::parse(R"({"a": 1})"), "n1", "old"); }), invalid);
    // The first element is a valid empty object, so the check has to go on to the second one, the
    // number.
    EXPECT_EQ(failureOf([&] { containersUseNetwork(json::parse(R"([{}, 1])"), "n1", "old"); }), invalid);
    EXPECT_EQ(failureOf([&] { networkNameTaken(json::parse(R"(["old"])"), "old"); }), invalid);
    EXPECT_TRUE(networkNameTaken(json::parse(R"([{"Name": "a"}, {"Name": "old"}])"), "old"));
    // Names are compared with their exact case, and an entry without a name is skipped.
    EXPECT_FALSE(networkNameTaken(json::parse(R"([{"Name": "Old"}, {}])"), "old"));
}

TEST(NetworkRename, TheRecoveryFileIsIndentedWithSortedKeys)
{
    // The keys are out of order on both levels, so the sorting has to reach into the nested IPAM
    // object as well.
    const auto contents =
        recoveryFileContents(json::parse(R"({"Name": "old", "Driver": "bridge", "IPAM": {"b": 1, "a": 2}})"));
    // The indentation is two blanks per level, and no line end follows the last brace.
    EXPECT_EQ(contents,
              "{\n  \"Driver\": \"bridge\",\n  \"IPAM\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"Name\": \"old\"\n}");
}

} // namespace
} // namespace qb
