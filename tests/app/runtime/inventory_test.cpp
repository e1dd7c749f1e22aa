/*
 * Checks how the engine's answers become the inventory that is displayed, and which ports are
 * forwarded from it. digestInventory decodes four answers independently and merges each list into
 * the order already shown, by the rules that the mergeKeepingOrder tests pin down. The guest's
 * addresses are read from its health answer, and one such address is what forwardedPorts compares
 * published ports with. All inputs are literals, so no engine is needed.
 */
#include "app/runtime/inventory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/host/socket_http.h"

namespace qb {
namespace {

// Leaves the other members at their defaults, since order depends on names and ids alone.
DockerContainer container(std::string id, std::vector<std::string> names = {})
{
    return {.Id = std::move(id), .Names = std::move(names)};
}

// A template because the four record types have different keys: a volume is known by its Name, the
// others by their Id.
template <class Record>
std::vector<std::string> keys(const std::vector<Record>& list)
{
    return inventoryKeys(list);
}

TEST(InventoryOrder, KeepsShownEntriesInPlaceAndAppendsNewOnesInNameOrder)
{
    struct Case {
        const char* what;
        std::vector<DockerContainer> previous;
        std::vector<DockerContainer> fresh;
        std::vector<std::string> expected;
    };
    // Runs of digits compare as numbers, so app9 comes before app10, and App1 leads because case
    // is ignored. In the case without names, the first twelve characters of the id stand in for
    // the name. Both containers are then called "bbbbbbbbbbbb" and the full ids decide, "aaa"
    // before "zzz". Had the whole id served as the name, the shorter "bbbbbbbbbbbb" would have
    // come first and turned the result around.
    const std::vector<Case> cases{
        {"an appended entry goes last",
         {container("w", {"/web"}), container("d", {"/db"})},
         {container("d", {"/db"}), container("a", {"/api"}), container("w", {"/web"})},
         {"w", "d", "a"}},
        {"new entries after the shown ones, even when they sort first",
         {container("z", {"/zeta"}), container("y", {"/yak"})},
         {container("b", {"/beta"}), container("z", {"/zeta"}), container("a", {"/alpha"})},
         {"z", "a", "b"}},
        {"a first list is sorted by number and without case",
         {},
         {container("1", {"/app10"}), container("2", {"/app9"}), container("3", {"/App1"})},
         {"3", "2", "1"}},
        {"a container without names sorts by the start of its id",
         {},
         {container("bbbbbbbbbbbbzzz", {"/bbbbbbbbbbbb"}), container("bbbbbbbbbbbbaaa")},
         {"bbbbbbbbbbbbaaa", "bbbbbbbbbbbbzzz"}},
        {"vanished entries are dropped", {container("a"), container("b")}, {container("b")}, {"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(mergeKeepingOrder(c.previous, c.fresh)), c.expected) << c.what;
}

TEST(InventoryOrder, TakesTheFreshDataAndTheLaterOfTwoRecordsWithOneKey)
{
    // Container a was shown as alpha and is now called zulu, yet it keeps its place before beta,
    // since a shown entry is not sorted again. The id c comes twice and must give one entry.
    const auto merged = mergeKeepingOrder(std::vector{container("a", {"/alpha"}), container("b", {"/beta"})},
                                          {container("b", {"/beta"}), container("a", {"/zulu"}),
                                           container("c", {"/first"}), container("c", {"/second"})});
    // Stops the test on a wrong length, because the lines below index into the list.
    ASSERT_EQ(keys(merged), (std::vector<std::string>{"a", "b", "c"}));
    // The engine puts a slash before container names, which name() takes off.
    EXPECT_EQ(merged[0].name(), "zulu");
    EXPECT_EQ(merged[2].name(), "second");
}

TEST(InventoryOrder, BreaksTiesOfEqualNamesByIdentifierInByteOrder)
{
    // A missing tag list and an empty one are treated alike: both images come after the tagged one
    // and are then ordered by id, against their order in the input.
    const auto images =
        mergeKeepingOrder(std::vector<DockerImage>{},
                          {{.Id = "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
                           {.Id = "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaa", .RepoTags = std::vector<std::string>{}},
                           {.Id = "x", .RepoTags = std::vector<std::string>{"alpine:3"}}});
    EXPECT_EQ(keys(images), (std::vector<std::string>{"x", "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                                      "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbb"}));

    const auto networks =
        mergeKeepingOrder(std::vector<DockerNetwork>{}, {{.Id = "n2", .Name = "lan"}, {.Id = "n1", .Name = "lan"}});
    EXPECT_EQ(keys(networks), (std::vector<std::string>{"n1", "n2"}));

    // Without case the two names are equal, so the bytes decide, and "D" (0x44) comes before "d"
    // (0x64).
    const auto volumes = mergeKeepingOrder(std::vector<DockerVolume>{}, {{.Name = "data"}, {.Name = "Data"}});
    EXPECT_EQ(keys(volumes), (std::vector<std::string>{"Data", "data"}));
}

TEST(InventoryDigest, PublishesWhatDecodedAndNamesEachFailedList)
{
    // The four answers cover a good list, a failed request, a null list and JSON of the wrong
    // shape, to show that one failure does not hold back the others.
    InventoryAnswers answers;
    answers.containers.body = R"([{"Id":"c1","Names":["/web"],"Image":"nginx","State":"running","Status":"Up"}])";
    answers.images.error = std::make_exception_ptr(SocketHTTPFailure(500, "engine down"));
    answers.volumes.body = R"({"Volumes":null})";
    answers.networks.body = R"({"not":"a list"})";

    const auto digest = digestInventory(answers, {});
    // An absent list means that it could not be read, so a caller can keep what it showed before.
    // The null volume list is a valid answer instead: present, empty and without an error.
    ASSERT_TRUE(digest.containers);
    EXPECT_EQ(keys(*digest.containers), std::vector<std::string>{"c1"});
    EXPECT_FALSE(digest.images);
    ASSERT_TRUE(digest.volumes);
    EXPECT_TRUE(digest.volumes->empty());
    EXPECT_FALSE(digest.networks);
    ASSERT_EQ(digest.errors.size(), 2u);
    EXPECT_EQ(digest.errors[0], "Images: HTTP 500: engine down");
    // Only the label is fixed here, because the rest is the decoder's own text.
    EXPECT_TRUE(digest.errors[1].starts_with("Netzwerke: ")) << digest.errors[1];
}

TEST(InventoryDigest, MergesAgainstTheShownOrder)
{
    InventoryAnswers answers;
    answers.containers.body = R"([{"Id":"b","Names":["/b"],"Image":"i","State":"exited","Status":""},
                                  {"Id":"a","Names":["/a"],"Image":"i","State":"exited","Status":""}])";
    answers.images.body = answers.networks.body = "[]";
    answers.volumes.body = R"({"Volumes":[{"Name":"v","Driver":"local","Mountpoint":"/m"}]})";
    // By name a would come before b, so the result b, a is owed to the shown order. The key "gone"
    // is in no answer and leaves no trace.
    const auto digest =
        digestInventory(answers, {.containers = {"b", "gone"}, .images = {}, .volumes = {}, .networks = {}});
    EXPECT_TRUE(digest.errors.empty());
    EXPECT_EQ(keys(*digest.containers), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(keys(*digest.volumes), std::vector<std::string>{"v"});
}

TEST(GuestAddresses, ReadsTheGlobalAddressesOfEth0)
{
    struct Case {
        const char* health;
        std::optional<std::vector<std::string>> expected;
    };
    using List = std::vector<std::string>;
    // An address counts when it belongs to eth0, has global scope and an inet or inet6 family, and
    // carries its text in "local"; the order of the answer is kept. An empty list means that the
    // answer was understood but held no such address, while nothing means that it could not be
    // read. An addr_info of the wrong type is skipped, so the second eth0 entry still gives
    // 10.0.0.2.
    const std::vector<Case> cases{
        {R"({"addresses":[{"ifname":"eth0","addr_info":[
              {"family":"inet6","scope":"global","local":"fd00::5"},
              {"family":"inet","scope":"global","local":"192.168.64.5"},
              {"family":"inet6","scope":"link","local":"fe80::1"}]},
            {"ifname":"docker0","addr_info":[{"family":"inet","scope":"global","local":"172.17.0.1"}]}]})",
         List{"fd00::5", "192.168.64.5"}},
        {R"({"addresses":[{"ifname":"lo","addr_info":[{"family":"inet","scope":"host","local":"127.0.0.1"}]}]})",
         List{}},
        {R"({"addresses":[{"ifname":"eth0","addr_info":[{"family":"inet","scope":"host","local":"10.0.0.1"},
              {"family":"inet","scope":"global"},{"family":"packet","scope":"global","local":"x"}]}]})",
         List{}},
        {R"({"addresses":[{"ifname":"eth0","addr_info":"none"},
              {"ifname":"eth0","addr_info":[{"family":"inet","scope":"global","local":"10.0.0.2"}]}]})",
         List{"10.0.0.2"}},
        {R"({"addresses":[{"ifname":"eth0"}, 5]})", std::nullopt},
        {R"({"addresses":{}})", std::nullopt},
        {R"({})", std::nullopt},
        {"not json", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guestAddresses(c.health), c.expected) << c.health;

    // The IPv6 address in front is passed over, and of the two IPv4 addresses the earlier one is
    // taken.
    EXPECT_EQ(firstIPv4Address({"fd00::5", "192.168.64.5", "10.0.0.1"}), "192.168.64.5");
    EXPECT_EQ(firstIPv4Address({"fd00::5"}), std::nullopt);
}

TEST(ForwardedPorts, ForwardsPublishedTCPPortsOfRunningContainersOnly)
{
    // The private port is 80 throughout, so an expected number other than 80 can only come from
    // the published port.
    const auto port = [](std::optional<std::int64_t> published, std::optional<std::string> ip = std::nullopt,
                         std::string type = "tcp") {
        return DockerPort{.IP = std::move(ip), .PrivatePort = 80, .PublicPort = published, .Type = std::move(type)};
    };
    const auto running = [](std::vector<DockerPort> ports, std::map<std::string, std::string> labels = {}) {
        return DockerContainer{.Id = "c", .State = "running", .Ports = std::move(ports), .Labels = std::move(labels)};
    };
    const std::map<std::string, std::string> ipv6{{"com.quillbarrow.ipv6", "enabled"}};

    struct Case {
        const char* what;
        std::vector<DockerContainer> containers;
        ForwardedPorts expected;
    };
    // Ports are checked as 64-bit numbers before they are narrowed: 65616 is 65536 + 80 and would
    // pass for port 80 if it were cut to 16 bits first. In the last case 443 is published for all
    // addresses by a container labelled "enabled" and so gets both listeners. Port 444 is bound to
    // "::" alone, is not forwarded for IPv4 and therefore not for IPv6 either. The label value
    // "yes" does not count, which leaves 80 with IPv4 only.
    const std::vector<Case> cases{
        {"every address counts, also written out or empty",
         {running({port(8080), port(8081, "0.0.0.0"), port(8082, "")})},
         {{8080, 8081, 8082}, {}}},
        {"the guest's own address counts, others do not",
         {running({port(9000, "192.168.64.5"), port(9001, "::"), port(9002, "127.0.0.1")})},
         {{9000}, {}}},
        {"a port number out of range is no port, however it narrows",
         {running({port(0), port(std::nullopt), port(65536), port(65616), port(-1), port(65535)})},
         {{65535}, {}}},
        {"only TCP", {running({port(53, std::nullopt, "udp")})}, {}},
        {"only running containers",
         {DockerContainer{.Id = "s", .State = "exited", .Ports = std::vector{port(8080)}}},
         {}},
        {"IPv6 listeners only for labelled containers, and only what IPv4 forwards too",
         {running({port(443), port(444, "::")}, ipv6), running({port(80)}, {{"com.quillbarrow.ipv6", "yes"}})},
         {{80, 443}, {443}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forwardedPorts(c.containers, "192.168.64.5"), c.expected) << c.what;
}

} // namespace
} // namespace qb
