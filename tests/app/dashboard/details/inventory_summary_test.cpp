// The inventory summary: the recorded inspect records of an image, a volume and a network with
// the recorded container list, the fallbacks of empty and wrongly typed records, and the users'
// lines following the runtime's containers in place.

#include "app/dashboard/details/inventory_summary.h"

#include <QLabel>
#include <QLocale>

#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/app/dashboard/summary_answers.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using Lines = std::vector<std::string>;

// Decodes the recording anew on each call and returns it by value, so a test can change its list
// without touching another's.
std::vector<DockerContainer> recordedContainers()
{
    return json::decode<std::vector<DockerContainer>>(recordedAnswer("containers.json"));
}

// Leaving out `containers` uses the recorded list, decoded again for that call; a test that needs
// no containers passes {}.
Summary page(const std::string& section, const std::string& body,
             const std::vector<DockerContainer>& containers = recordedContainers())
{
    return inventorySummaryCards(section, answer::parseObject(body), containers);
}

TEST(InventorySummary, RecordedImageVolumeAndNetwork)
{
    // Decimal points stay points in German.
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back right after the one page
    // built under it. The size is turned into text while the page is built: formatting by the
    // default locale would give "2,0 MB" here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Summary image = page("Images", recordedAnswer("image.json"));
    QLocale::setDefault(before);
    EXPECT_EQ(cardTitles(image), (Lines{"Image", "Startkonfiguration", "Verwendende Container"}));
    // All tags share one line of the card, separated by line feeds, which is why the first entry
    // holds two names.
    EXPECT_EQ(cardLines(image[0]),
              (Lines{"quillbarrow-tiny:1\nquillbarrow-tiny:latest",
                     "ID: sha256:6e76c9cb718c5222edca7e642b27f8b354108a53bc97c3da2d411b94c3a91863", "Grösse: 2.0 MB",
                     "Plattform: linux/amd64", "Erstellt: 2026-12-29T14:29:02.926886478Z"}));
    EXPECT_EQ(image[0].groups[0].lines[0].look, SummaryLine::Look::bold);
    // The arguments of a command are joined with spaces, and a missing value keeps its label with
    // a dash.
    EXPECT_EQ(cardLines(image[1]),
              (Lines{"Entrypoint: —", "Cmd: httpd -f -p 80 -h /www", "Arbeitsverzeichnis: /www", "Benutzer: —"}));
    EXPECT_EQ(cardLines(image[2]), (Lines{"web · Läuft", "worker · Erstellt"}));
    EXPECT_EQ(image[2].groups[0].spacing, 4);

    const Summary volume = page("Volumes", recordedAnswer("volume.json"));
    EXPECT_EQ(cardTitles(volume), (Lines{"Volume", "Verwendende Container"}));
    EXPECT_EQ(cardLines(volume[0]),
              (Lines{"webdata", "Treiber: local", "Scope: local",
                     "Pfad in der VM: /var/lib/docker/volumes/webdata/_data", "Erstellt: 2026-12-29T14:29:08Z"}));
    EXPECT_EQ(cardLines(volume[1]), (Lines{"web · Läuft", "worker · Erstellt"}));

    // Unlike an image's ID, which is shown whole, a network's is cut to 12 characters.
    const Summary network = page("Netzwerke", recordedAnswer("network.json"));
    EXPECT_EQ(cardTitles(network), (Lines{"Netzwerk", "Subnetze", "Verbundene Container"}));
    EXPECT_EQ(cardLines(network[0]), (Lines{"IPv6: Ja", "lab", "ID: 0138c80594b9", "Treiber: bridge", "Scope: local",
                                            "Internes Netzwerk: Nein"}));
    EXPECT_EQ(cardLines(network[1]), (Lines{"172.28.0.0/16 · Gateway: 172.28.0.1", "fd00:db8:1::/64 · Gateway: —"}));
    // These lines come from the network's own record, name and address, not from the container
    // list; the fallback rows below get theirs with an empty list.
    EXPECT_EQ(cardLines(network[2]), (Lines{"web · 172.28.0.2/16"}));

    // A section without a summary gives no cards at all, rather than a page of dashes.
    EXPECT_TRUE(page("Container", recordedAnswer("container.json")).empty());
}

TEST(InventorySummary, FallbacksOfImages)
{
    // Has neither a name nor an image ID, so it must not turn up as a user of any image below, not
    // even of the one whose "Id" is an empty text.
    DockerContainer unlinked;
    unlinked.Id = "0123456789abcdef";
    unlinked.State = "exited";
    DockerContainer twin;
    // The leading slash is not shown: the expected line is "db · Läuft".
    twin.Names = {"/db"};
    twin.State = "running";
    twin.ImageID = "sha256:1";
    // The same container stands in the list twice and is expected twice, so users are not merged
    // by name.
    const std::vector<DockerContainer> containers{unlinked, twin, twin};
    const struct {
        std::string body;
        // No users card and a card with only "—" are different results. An "Id" that is missing or
        // no text gives no card; one that is a text, even an empty one, gives the card, with a
        // dash if nobody uses the image.
        Lines image, start, users; // users empty: no users card
    } cases[] = {
        {"",
         {"—", "ID: —", "Grösse: —", "Plattform: —", "Erstellt: —"},
         {"Entrypoint: —", "Cmd: —", "Arbeitsverzeichnis: —", "Benutzer: —"},
         {}},
        {R"({"Id": "sha256:1", "RepoTags": ["b:1", "a:2"], "Os": "linux", "Size": 999, "Created": "",
             "Config": {"Entrypoint": null, "Cmd": ["nginx", "-g", "daemon off;"], "WorkingDir": "", "User": "www"}})",
         {"a:2\nb:1", "ID: sha256:1", "Grösse: 999 B", "Plattform: linux", "Erstellt: —"},
         {"Entrypoint: —", "Cmd: nginx -g daemon off;", "Arbeitsverzeichnis: —", "Benutzer: www"},
         {"db · Läuft", "db · Läuft"}},
        {R"({"Id": "sha256:2", "RepoTags": [], "Os": "linux", "Architecture": "arm64", "Variant": "v8",
             "Size": 1500.7, "Config": {"Entrypoint": ["/init"], "Cmd": []}})",
         {"—", "ID: sha256:2", "Grösse: 1.5 kB", "Plattform: linux/arm64/v8", "Erstellt: —"},
         {"Entrypoint: /init", "Cmd: —", "Arbeitsverzeichnis: —", "Benutzer: —"},
         {"—"}},
        // Wrong types and numbers out of range count as missing.
        {R"({"Id": "", "RepoTags": ["a:1", 2], "Os": 1, "Architecture": "", "Size": 1e30, "Created": 5,
             "Config": {"Entrypoint": ["sh", 1], "Cmd": "run", "WorkingDir": 1, "User": null}})",
         {"—", "ID: —", "Grösse: —", "Plattform: —", "Erstellt: —"},
         {"Entrypoint: —", "Cmd: —", "Arbeitsverzeichnis: —", "Benutzer: —"},
         {"—"}},
        {R"({"Id": 7, "Size": -1})",
         {"—", "ID: —", "Grösse: —", "Plattform: —", "Erstellt: —"},
         {"Entrypoint: —", "Cmd: —", "Arbeitsverzeichnis: —", "Benutzer: —"},
         {}},
        {R"({"Size": 18446744073709551615})",
         {"—", "ID: —", "Grösse: —", "Plattform: —", "Erstellt: —"},
         {"Entrypoint: —", "Cmd: —", "Arbeitsverzeichnis: —", "Benutzer: —"},
         {}},
    };
    // Sizes count in steps of 1000: 999 stays "999 B" and 1500.7 becomes "1.5 kB", while -1, 1e30
    // and 18446744073709551615 give a dash. Tags are sorted, so "b:1", "a:2" shows a:2 first, and
    // one number among them empties the whole list. The platform joins only the parts present:
    // "linux" alone, or "linux/arm64/v8".
    for (const auto& c : cases) {
        const Summary image = page("Images", c.body, containers);
        // Must hold before the cards are indexed, since the third exists only if users are
        // expected.
        ASSERT_EQ(image.size(), c.users.empty() ? 2u : 3u) << c.body;
        EXPECT_EQ(cardLines(image[0]), c.image) << c.body;
        EXPECT_EQ(cardLines(image[1]), c.start) << c.body;
        if (!c.users.empty())
            EXPECT_EQ(cardLines(image[2]), c.users) << c.body;
    }
}

TEST(InventorySummary, FallbacksOfVolumesAndNetworks)
{
    // A volume whose name is missing or no text has one card; an empty name is still a name, shown
    // as it is, and brings the users card. A network has its three cards in every row. One entry
    // of a wrong type, the 4 among the subnets or the 1 among the containers, empties that whole
    // collection. A container without a name goes by the first 12 characters of its key,
    // "0123456789ab", and an empty address leaves out the separator too.
    const struct {
        std::string section, body;
        std::vector<Lines> cards;
    } cases[] = {
        {"Volumes", "[]", {{"—", "Treiber: —", "Scope: —", "Pfad in der VM: —", "Erstellt: —"}}},
        {"Volumes",
         R"({"Name": 3, "Driver": "local"})",
         {{"—", "Treiber: local", "Scope: —", "Pfad in der VM: —", "Erstellt: —"}}},
        {"Volumes",
         R"({"Name": "", "Scope": "", "Mountpoint": "/m"})",
         {{"", "Treiber: —", "Scope: —", "Pfad in der VM: /m", "Erstellt: —"}, {"—"}}},
        {"Netzwerke",
         "",
         {{"IPv6: Nein", "—", "ID: —", "Treiber: —", "Scope: —", "Internes Netzwerk: Nein"}, {"—"}, {"—"}}},
        {"Netzwerke",
         R"({"Name": "x", "EnableIPv6": "true", "Internal": true, "Id": "abc",
             "IPAM": {"Config": null}, "Containers": {}})",
         {{"IPv6: Nein", "x", "ID: abc", "Treiber: —", "Scope: —", "Internes Netzwerk: Ja"}, {"—"}, {"—"}}},
        {"Netzwerke",
         R"({"IPAM": {"Config": [{"Subnet": "10.0.0.0/8"}, 4]},
             "Containers": {"0123456789abcdef": {"Name": "b"}, "x": 1}})",
         {{"IPv6: Nein", "—", "ID: —", "Treiber: —", "Scope: —", "Internes Netzwerk: Nein"}, {"—"}, {"—"}}},
        {"Netzwerke",
         R"({"IPAM": {"Config": [{"Subnet": "10.9.0.0/16", "Gateway": 1}, {"Gateway": "10.1.0.1"}]},
             "Containers": {"0123456789abcdef": {"IPv4Address": ""}, "ffff": {"Name": "a", "IPv4Address": "10.9.0.2/16"}}})",
         {{"IPv6: Nein", "—", "ID: —", "Treiber: —", "Scope: —", "Internes Netzwerk: Nein"},
          {"10.9.0.0/16 · Gateway: —", "— · Gateway: 10.1.0.1"},
          {"0123456789ab", "a · 10.9.0.2/16"}}},
    };
    for (const auto& c : cases) {
        // The empty list means no volume can have users here, so their card shows a dash.
        const Summary summary = page(c.section, c.body, {});
        ASSERT_EQ(summary.size(), c.cards.size()) << c.body;
        for (std::size_t i = 0; i < c.cards.size(); ++i)
            EXPECT_EQ(cardLines(summary[i]), c.cards[i]) << c.body;
    }
}

// Gives the view tests a suite name of their own; `runtime` and `model` are inherited from the
// fixture.
class InventorySummaryViewTest : public DashboardFixture {};

TEST_F(InventorySummaryViewTest, UsersFollowTheContainersAndKeepASelection)
{
    auto containers = recordedContainers();
    // Set before the view is built, so that the users' labels exist when they are looked up below.
    runtime->setContainers(containers);
    const InventorySummaryView view(model, {.section = "Volumes", .data = recordedAnswer("volume.json")});
    // Finds a label by its exact text, or gives nullptr, which the assertions below catch before
    // the pointer is used.
    const auto labelShowing = [&view](const QString& text) -> SummaryText* {
        for (SummaryText* label : view.findChildren<SummaryText*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    // Both pointers are kept through the updates below. Reading new text and the old selection
    // through them shows that the labels were changed in place and not replaced.
    SummaryText* name = labelShowing("webdata");
    SummaryText* worker = labelShowing("worker · Erstellt");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(worker, nullptr);
    // Selects the first three characters of "webdata", that is "web"; rebuilding the label or
    // setting its text again could lose this.
    name->setSelection(0, 3);

    // A poll that changes nothing the page shows leaves every label alone.
    containers[1].Status = "Up 2 minutes";
    runtime->setContainers(containers);
    EXPECT_EQ(name->selectedText(), "web");

    // The first container is the worker, so its line must change from "Erstellt" to "Läuft" while
    // the name's label keeps its selection.
    containers[0].State = "running";
    runtime->setContainers(containers);
    EXPECT_EQ(worker->text(), "worker · Läuft");
    EXPECT_EQ(name->selectedText(), "web");

    // Removes web, the other of the two users, so the last card, which lists them, goes from two
    // lines to one.
    containers.pop_back();
    runtime->setContainers(containers);
    EXPECT_EQ(view.summary().back().groups[0].lines.size(), 1u);
}

} // namespace
} // namespace qb::test
