// The container summary: the recorded inspect record of a container with ports, mounts,
// environment and two networks; the addresses of published ports in NAT and bridged mode; the
// network lines; empty and wrongly typed records; and the page following the runtime in place.

#include "app/dashboard/details/container_summary.h"

#include <QLabel>

#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/app/dashboard/summary_answers.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Checks the cards, port rows and network lines built from a Docker inspect record together with a
// context: the addresses, forwarded ports and networks that the record itself does not hold. Two
// helpers supply that context, one per way of connecting the VM, and the tables derive variants by
// changing a few fields. The free functions are called with recorded answers and small JSON
// literals and compared line by line. The last test puts a view over a live runtime and changes
// the runtime's addresses, expecting the existing labels to follow.
ContainerSummaryContext nat()
{
    return {.vmIPAddresses = {"10.0.2.15", "fd00::5"},
            .macIPAddress = "192.168.1.20",
            .macIPv6Addresses = {"2001:db8::20"},
            .forwardedTCPPorts = {8080},
            .forwardedIPv6TCPPorts = {8080},
            .networks = json::decode<std::vector<DockerNetwork>>(recordedAnswer("networks.json")),
            .bridged = false};
}

// The VM has its own address in the local network here. The forwarded ports and the Mac's
// addresses are left set on purpose: bridged rows must ignore them.
ContainerSummaryContext bridged()
{
    auto context = nat();
    context.vmIPAddresses = {"192.168.1.50", "fd00::5"};
    context.bridged = true;
    return context;
}

TEST(ContainerSummary, RecordedContainerInNATAndBridgedMode)
{
    const json::Value record = answer::parseObject(recordedAnswer("container.json"));
    const Summary page = containerSummaryCards(record, nat());
    EXPECT_EQ(cardTitles(page),
              (std::vector<std::string>{"Container", "Veröffentlichte Ports", "Netzwerke", "Mounts"}));
    // The name loses Docker's leading slash, the state is translated and the ID is cut to 12
    // characters.
    EXPECT_EQ(cardLines(page[0]),
              (std::vector<std::string>{"web", "Läuft", "ID: 64e1ba622bd4", "Image: quillbarrow-tiny:1"}));
    EXPECT_EQ(page[0].groups[0].lines[0].look, SummaryLine::Look::headline);
    // 7000/tcp is exposed only; the udp port never goes through the host's forwarder.
    EXPECT_EQ(cardLines(page[1]),
              (std::vector<std::string>{"127.0.0.1:5432 → 5432/tcp · Nur innerhalb der VM",
                                        "192.168.1.20:8080 → 80/tcp", "10.0.2.15:9000 → 9000/udp"}));
    EXPECT_EQ(
        cardLines(page[2]),
        (std::vector<std::string>{"VM-Anbindung: NAT", "Mac-IPv4: 192.168.1.20", "VM-IP: 10.0.2.15, fd00::5",
                                  "Docker-Netzwerk: bridge · Interne Container-IP: 172.17.0.2",
                                  "Docker-Netzwerk: lab (bridge) · Interne Container-IP: 172.28.0.2, fd00:db8:1::2"}));
    // Three lines for each mount: destination, then volume name or source path, then type and
    // access.
    EXPECT_EQ(cardLines(page[3]), (std::vector<std::string>{"/data", "webdata", "volume · rw", "/www",
                                                            "/macos/tmp/ann/site", "bind · ro"}));
    EXPECT_EQ(page[3].groups[0].spacing, 2);

    const Summary onBridge = containerSummaryCards(record, bridged());
    EXPECT_EQ(cardLines(onBridge[1]),
              (std::vector<std::string>{"127.0.0.1:5432 → 5432/tcp · Nur innerhalb der VM",
                                        "192.168.1.50:8080 → 80/tcp", "192.168.1.50:9000 → 9000/udp"}));
    EXPECT_EQ(cardLines(onBridge[2])[0], "VM-Anbindung: Bridge");
    EXPECT_EQ(cardLines(onBridge[2])[1], "VM-IP: 192.168.1.50, fd00::5"); // no Mac-IPv4 line
}

TEST(ContainerSummary, AddressOfEachPublishedPort)
{
    // Drops the VM's IPv6 address and the IPv6 forwards but keeps the Mac's IPv6 address. A port
    // on "::" then has no address at all, because the Mac's counts only for a forwarded port.
    const auto withoutIPv6 = [] {
        auto context = nat();
        context.vmIPAddresses = {"10.0.2.15"};
        context.forwardedIPv6TCPPorts = {};
        return context;
    }();
    // Nothing is forwarded, though the Mac's addresses are known: rows fall back to the VM's
    // addresses.
    const auto unforwarded = [] {
        auto context = nat();
        context.forwardedTCPPorts = {};
        context.forwardedIPv6TCPPorts = {};
        return context;
    }();
    // The opposite gap: the port is forwarded but no Mac address is known, which leads to the VM's
    // address as well.
    const auto withoutMac = [] {
        auto context = nat();
        context.macIPAddress = std::nullopt;
        context.macIPv6Addresses = {};
        return context;
    }();
    const struct {
        const char* ports;
        ContainerSummaryContext context;
        std::vector<std::string> rows;
    } cases[] = {
        {R"({"80/tcp": null})", nat(), {}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "8080"}]})", nat(), {"192.168.1.20:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "8080"}]})", bridged(), {"192.168.1.50:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "8080"}]})", unforwarded, {"10.0.2.15:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "8080"}]})", withoutMac, {"10.0.2.15:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "10.0.2.15", "HostPort": "8080"}]})", nat(), {"192.168.1.20:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "10.0.9.9", "HostPort": "8080"}]})", nat(), {"10.0.9.9:8080 → 80/tcp"}},
        // A number past 16 bits is no port, not port 8080 (73616 - 65536).
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "73616"}]})", nat(), {"10.0.2.15:73616 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "08080x"}]})", nat(), {"10.0.2.15:08080x → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "::", "HostPort": "8080"}]})", nat(), {"[2001:db8::20]:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "::", "HostPort": "8080"}]})", unforwarded, {"[fd00::5]:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "::", "HostPort": "8080"}]})", bridged(), {"[fd00::5]:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "::", "HostPort": "8080"}]})", withoutIPv6, {"Nicht verfügbar:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "fd00::7", "HostPort": "81"}]})", bridged(), {"[fd00::7]:81 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "::1", "HostPort": "8080"}]})",
         nat(),
         {"[2001:db8::20]:8080 → 80/tcp · Nur innerhalb der VM"}},
        {R"({"5432/tcp": [{"HostIp": "127.0.0.1", "HostPort": "5432"}]})",
         nat(),
         {"127.0.0.1:5432 → 5432/tcp · Nur innerhalb der VM"}},
        {R"({"5432/tcp": [{"HostIp": "127.0.0.1", "HostPort": "5432"}]})",
         bridged(),
         {"127.0.0.1:5432 → 5432/tcp · Nur innerhalb der VM"}},
        {R"({"53/udp": [{"HostIp": "0.0.0.0", "HostPort": "8080"}]})", nat(), {"10.0.2.15:8080 → 53/udp"}},
        {R"({"80/tcp": [{"HostIp": "", "HostPort": "8080"}, {"HostIp": "0.0.0.0", "HostPort": "8080"}]})",
         unforwarded,
         {"10.0.2.15:8080 → 80/tcp"}},
        {R"({"80/tcp": [{"HostIp": "0.0.0.0"}]})", nat(), {"10.0.2.15: → 80/tcp"}},
        {R"({"8080/tcp": [{"HostPort": "1"}], "443/tcp": [{"HostPort": "2"}], "80/tcp": [{"HostPort": "3"}]})",
         bridged(),
         {"192.168.1.50:2 → 443/tcp", "192.168.1.50:3 → 80/tcp", "192.168.1.50:1 → 8080/tcp"}},
        // A binding of another shape spoils its port's list, not the others.
        {R"({"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": 8080}], "81/tcp": [{"HostPort": "81"}]})",
         bridged(),
         {"192.168.1.50:81 → 81/tcp"}},
        {R"({"80/tcp": [{"HostPort": "80"}, "x"]})", bridged(), {}},
        {R"({"80/tcp": {"HostPort": "80"}})", bridged(), {}},
    };
    // The function takes the Ports object itself, not a whole record.
    for (const auto& c : cases)
        EXPECT_EQ(portRows(json::parse(c.ports), c.context), c.rows) << c.ports;
}

TEST(ContainerSummary, LineOfEachNetwork)
{
    const auto context = nat();
    // The network list, searched by ID and then by name, supplies the driver in parentheses;
    // "elsewhere" is not listed and gets none. Missing or empty addresses give a dash, and a
    // wrongly typed IPv6 address is ignored while the IPv4 one stays. A container on "host" shows
    // no address of its own.
    const struct {
        const char* name;
        const char* endpoint;
        std::string line;
    } cases[] = {
        {"bridge", R"({"IPAddress": "172.17.0.2", "GlobalIPv6Address": ""})",
         "Docker-Netzwerk: bridge · Interne Container-IP: 172.17.0.2"},
        // The ID finds the network under another name.
        {"renamed",
         R"({"NetworkID": "0138c80594b90a944e16fb70a80621ffd92a9615378497c44c1255d98b6b1e57", "IPAddress": "172.28.0.2"})",
         "Docker-Netzwerk: renamed (bridge) · Interne Container-IP: 172.28.0.2"},
        // Without a matching ID the name finds it.
        {"lab", R"({"NetworkID": "gone", "IPAddress": "172.28.0.3"})",
         "Docker-Netzwerk: lab (bridge) · Interne Container-IP: 172.28.0.3"},
        {"lab", R"({"IPAddress": "", "GlobalIPv6Address": ""})",
         "Docker-Netzwerk: lab (bridge) · Interne Container-IP: —"},
        {"elsewhere", R"({"IPAddress": "10.1.1.1"})", "Docker-Netzwerk: elsewhere · Interne Container-IP: 10.1.1.1"},
        {"host", R"({})", "Docker-Netzwerk: host · Verwendet die VM-IP"},
        {"lan", R"({"IPAddress": "192.168.1.40", "GlobalIPv6Address": 5})",
         "Docker-Netzwerk: lan (macvlan) · Direkte Container-IP: 192.168.1.40"},
        {"wire", R"({"IPAddress": "192.168.1.41"})",
         "Docker-Netzwerk: wire (ipvlan) · Direkte Container-IP: 192.168.1.41"},
    };
    // Adds the two drivers whose addresses are labelled as direct instead of internal; the
    // recorded list does not supply them under these names.
    auto withLan = context;
    withLan.networks.push_back({.Id = "l1", .Name = "lan", .Driver = "macvlan"});
    withLan.networks.push_back({.Id = "w1", .Name = "wire", .Driver = "ipvlan"});
    for (const auto& c : cases)
        EXPECT_EQ(networkRows(c.name, json::parse(c.endpoint), withLan), c.line) << c.name << " " << c.endpoint;
}

TEST(ContainerSummary, EmptyAndWronglyTypedRecords)
{
    // What remains without a record: the name and state lines are empty, the ID has only its label
    // and the image a dash. The lines themselves do not disappear.
    const std::vector<std::string> emptyContainer{"", "", "ID: ", "Image: —"};
    // The first three lines come from the context and survive a broken record; only the list of
    // networks shrinks to a dash.
    const std::vector<std::string> emptyNetworks{"VM-Anbindung: NAT", "Mac-IPv4: 192.168.1.20",
                                                 "VM-IP: 10.0.2.15, fd00::5", "—"};
    const std::vector<std::string> dash{"—"};
    // One element of the wrong type spoils its whole list: the string "/y" also drops the valid
    // mount "/x", and "odd" also drops "bridge". Slashes are trimmed at both ends of a name, so
    // "//db/" gives db, and an unknown status is shown as it came. An empty image stays empty
    // where a missing one gives a dash. In the last case mounts without a destination come first,
    // a volume shows its name rather than its source, and "yes" is no boolean, so that mount
    // counts as read-only.
    const struct {
        std::string body;
        std::vector<std::string> container, ports, networks, mounts;
    } cases[] = {
        {"", emptyContainer, dash, emptyNetworks, dash},
        {"{not json", emptyContainer, dash, emptyNetworks, dash},
        {"[1, 2]", emptyContainer, dash, emptyNetworks, dash},
        {"{}", emptyContainer, dash, emptyNetworks, dash},
        {R"({"Name": 5, "Id": ["x"], "Config": "nginx", "State": {"Status": 1},
             "NetworkSettings": {"Ports": [], "Networks": {"bridge": {}, "odd": 1}}, "Mounts": {}})",
         emptyContainer, dash, emptyNetworks, dash},
        {R"({"Name": "//db/", "State": {"Status": "exited"}, "Id": "abc",
             "Mounts": [{"Destination": "/x", "Type": "bind"}, "/y"]})",
         {"db", "Beendet", "ID: abc", "Image: —"},
         dash,
         emptyNetworks,
         dash},
        {R"({"Name": "/", "State": {"Status": "hibernating"}, "Config": {"Image": ""},
             "Mounts": [{"Destination": "/b", "Source": "/src", "RW": "yes"},
                        {"Name": "v", "Source": "/var/lib/v", "Type": "volume", "RW": true},
                        {"Type": "tmpfs", "RW": false}]})",
         {"", "hibernating", "ID: ", "Image: "},
         dash,
         emptyNetworks,
         {"—", "v", "volume · rw", "—", "—", "tmpfs · ro", "/b", "/src", " · ro"}},
    };
    for (const auto& c : cases) {
        const Summary page = containerSummaryCards(answer::parseObject(c.body), nat());
        // Four cards are required even for an unreadable body, and the lines below index them
        // without a further check.
        ASSERT_EQ(page.size(), 4u) << c.body;
        EXPECT_EQ(cardLines(page[0]), c.container) << c.body;
        EXPECT_EQ(cardLines(page[1]), c.ports) << c.body;
        EXPECT_EQ(cardLines(page[2]), c.networks) << c.body;
        EXPECT_EQ(cardLines(page[3]), c.mounts) << c.body;
    }
}

class ContainerSummaryViewTest : public DashboardFixture {};

TEST_F(ContainerSummaryViewTest, LoadsThenFollowsTheRuntimeInPlace)
{
    // No record stands for one that has not arrived yet, which differs from an empty one: a
    // loading label and no cards.
    const ContainerSummaryView loading(model, std::nullopt);
    ASSERT_NE(loading.findChild<QLabel*>("loading"), nullptr);
    EXPECT_EQ(loading.findChild<QLabel*>("loading")->text(), "Lädt …");
    EXPECT_TRUE(loading.summary().empty());

    runtime->setVmIPAddresses({"10.0.2.15"});
    runtime->setMacIPAddress("192.168.1.20");
    const ContainerSummaryView view(model, recordedAnswer("container.json"));
    // Finds a label by its exact text, or null if none shows it, so it also tells whether a line
    // exists at all.
    const auto labelShowing = [&view](const QString& text) -> SummaryText* {
        for (SummaryText* label : view.findChildren<SummaryText*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    // Both pointers are kept across the updates below. They stay usable only because the view
    // changes its labels in place instead of building new ones.
    SummaryText* port = labelShowing("10.0.2.15:8080 → 80/tcp");
    SummaryText* image = labelShowing("Image: quillbarrow-tiny:1");
    ASSERT_NE(port, nullptr);
    ASSERT_NE(image, nullptr);
    // Selects the first five characters, "Image". Setting a label's text clears its selection, so
    // a surviving selection shows that an unchanged line was not written again.
    image->setSelection(0, 5);

    runtime->setForwardedTCPPorts({8080}); // the forwarder starts listening
    // Port 8080 is now forwarded, so the row moves from the VM's address to the Mac's, in the very
    // label found before.
    EXPECT_EQ(port->text(), "192.168.1.20:8080 → 80/tcp");
    EXPECT_EQ(image->selectedText(), "Image");
    runtime->setVmIPAddresses({"10.0.2.15", "fd00::5"});
    // A further address changes a line of the network card; the selection in the container card
    // has to outlast this update too.
    EXPECT_NE(labelShowing("VM-IP: 10.0.2.15, fd00::5"), nullptr);
    EXPECT_EQ(image->selectedText(), "Image");
}

} // namespace
} // namespace qb::test
