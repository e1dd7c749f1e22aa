// The guest summary: the recorded "/health" answer of the real guest, the order and lines of
// interfaces and shares, and empty and wrongly typed answers.

#include "app/dashboard/details/guest_summary.h"

#include "tests/app/dashboard/summary_answers.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// The title check pins the positions the later indexes rely on: 0 is the status card, 5 is
// veth418df00 and 7, the last, holds the shares.
TEST(GuestSummary, RecordedHealth)
{
    const Summary page = guestSummaryCards(answer::parseObject(recordedAnswer("health.json")));
    // eth0 comes before the other interfaces, which stand in alphabetical order here; the shares
    // close the page.
    EXPECT_EQ(cardTitles(page), (std::vector<std::string>{"Gaststatus", "eth0", "br-0138c80594b9", "docker0", "lo",
                                                          "veth418df00", "veth614e849", "Mac-Freigaben"}));
    EXPECT_EQ(cardLines(page[0]), (std::vector<std::string>{"Gastdienst = Bereit", "Docker-Socket = Vorhanden"}));
    EXPECT_EQ(cardLines(page[1]), (std::vector<std::string>{"Schnittstelle aktiviert", "IPv4: 10.0.2.15/24",
                                                            "MAC: ee:8e:e3:78:9d:48", "MTU: 1500"}));
    // Each address has a line of its own with its prefix length after the slash, so an interface
    // with four addresses gets four lines between its state and its MAC.
    EXPECT_EQ(cardLines(page[2]),
              (std::vector<std::string>{"Schnittstelle aktiviert", "IPv4: 172.28.0.1/16", "IPv6: fd00:db8:1::1/64",
                                        "IPv6: fe80::42:3dff:fed9:4ff2/64", "IPv6: fe80::1/64",
                                        "MAC: 02:42:3d:d9:4f:f2", "MTU: 1500"}));
    // With no address at all, one placeholder takes the place of the address lines, while MAC and
    // MTU are still shown.
    EXPECT_EQ(cardLines(page[5]), (std::vector<std::string>{"Schnittstelle aktiviert", "Keine IP-Adresse zugewiesen",
                                                            "MAC: 72:39:88:ff:9d:cd", "MTU: 1500"}));
    EXPECT_EQ(cardLines(page[7]), (std::vector<std::string>{"/macos/tmp/ann/site", "Schreibgeschützt"}));
    // cardLines gives back plain texts, so spacing and look need checks of their own; lines[1] is
    // the access mode below the path.
    EXPECT_EQ(page[7].groups[0].spacing, 2);
    EXPECT_EQ(page[7].groups[0].lines[1].look, SummaryLine::Look::secondary);
}

TEST(GuestSummary, InterfacesAndShares)
{
    // Each row gives an answer and what must come of it. The prefix lengths 300, -1, 24.5 and "24"
    // are all dropped, leaving the bare address, whereas a missing address with a good prefix
    // length gives "—/24". The MTU 4294967296 is one more than 32 bits hold, so its line is left
    // out. Flags match as whole, upper-case words: neither "up" nor "LOWER_UP" makes an interface
    // active.
    const struct {
        std::string health;
        std::vector<std::string> titles;
        // With no interface cards this is the shares card itself, as in the last two rows.
        std::vector<std::string> second; // the lines of the card after "Gaststatus"
        // Left empty where `second` already covers the shares card. Shares are ordered by path, a
        // missing path first, and a "readonly" that is no boolean reads as writable.
        std::vector<std::string> shares;
    } cases[] = {
        {R"({"addresses": [{"ifname": "lo"}, {"ifname": "eth0"}, {"ifname": "docker0"}]})",
         {"Gaststatus", "eth0", "docker0", "lo", "Mac-Freigaben"},
         {"Schnittstelle deaktiviert", "Keine IP-Adresse zugewiesen"},
         {"Keine Freigaben gemountet"}},
        // Without a name: among the first, in the order sent.
        {R"({"addresses": [{"ifname": "lo"}, {"mtu": 9000}, {"ifname": "eth0"}]})",
         {"Gaststatus", "—", "eth0", "lo", "Mac-Freigaben"},
         {"Schnittstelle deaktiviert", "Keine IP-Adresse zugewiesen", "MTU: 9000"},
         {"Keine Freigaben gemountet"}},
        {R"({"addresses": [{"ifname": "eth1", "flags": ["BROADCAST", "MULTICAST", "UP"],
             "addr_info": [{"family": "inet6", "local": "fd00::2", "prefixlen": 64},
                           {"family": "link"}, {"family": "inet", "prefixlen": 24},
                           {"family": "inet", "local": "10.0.0.2"}]}]})",
         {"Gaststatus", "eth1", "Mac-Freigaben"},
         {"Schnittstelle aktiviert", "IPv6: fd00::2/64", "IPv4: —/24", "IPv4: 10.0.0.2"},
         {"Keine Freigaben gemountet"}},
        // Numbers out of range, fractions and texts count as missing.
        {R"({"addresses": [{"ifname": "eth0", "flags": ["up", "LOWER_UP"], "mtu": 4294967296,
             "addr_info": [{"family": "inet", "local": "10.0.0.2", "prefixlen": 300},
                           {"family": "inet", "local": "10.0.0.3", "prefixlen": -1},
                           {"family": "inet", "local": "10.0.0.4", "prefixlen": 24.5},
                           {"family": "inet", "local": "10.0.0.5", "prefixlen": "24"}]}]})",
         {"Gaststatus", "eth0", "Mac-Freigaben"},
         {"Schnittstelle deaktiviert", "IPv4: 10.0.0.2", "IPv4: 10.0.0.3", "IPv4: 10.0.0.4", "IPv4: 10.0.0.5"},
         {"Keine Freigaben gemountet"}},
        // A list with one entry of another type counts as empty.
        {R"({"addresses": [{"ifname": "eth0", "flags": ["UP", 1], "addr_info": [{"family": "inet"}, 5],
             "address": 7, "mtu": "1500"}]})",
         {"Gaststatus", "eth0", "Mac-Freigaben"},
         {"Schnittstelle deaktiviert", "Keine IP-Adresse zugewiesen"},
         {"Keine Freigaben gemountet"}},
        {R"({"shares": [{"path": "/Volumes/Data", "readonly": true}, {"path": "/Users/Shared/Projects"},
             {"readonly": "yes"}]})",
         {"Gaststatus", "Mac-Freigaben"},
         {"—", "Lesen und Schreiben", "/Users/Shared/Projects", "Lesen und Schreiben", "/Volumes/Data",
          "Schreibgeschützt"},
         {}},
        {R"({"shares": [{"path": "/a"}, "b"], "addresses": {"ifname": "eth0"}})",
         {"Gaststatus", "Mac-Freigaben"},
         {"Keine Freigaben gemountet"},
         {}},
    };
    for (const auto& c : cases) {
        const Summary page = guestSummaryCards(answer::parseObject(c.health));
        EXPECT_EQ(cardTitles(page), c.titles) << c.health;
        // Stops the test before page[1] is read from a page that is too short.
        ASSERT_GE(page.size(), 2u);
        EXPECT_EQ(cardLines(page[1]), c.second) << c.health;
        if (!c.shares.empty())
            EXPECT_EQ(cardLines(page.back()), c.shares) << c.health;
    }
}

TEST(GuestSummary, EmptyAndWronglyTypedAnswers)
{
    // In turn: no text, a null, an array where an object is expected, an object cut off before its
    // closing brace, and a valid object whose values are a text and a number instead of booleans.
    // All five must give the same page, so a broken answer looks like an empty one.
    for (const char* health : {"", "null", "[]", "{\"ready\": 1", R"({"ready": "true", "dockerSocket": 1})"}) {
        const Summary page = guestSummaryCards(answer::parseObject(health));
        EXPECT_EQ(cardTitles(page), (std::vector<std::string>{"Gaststatus", "Mac-Freigaben"})) << health;
        // "true" as a text and 1 as a number do not count as true; both states fall back to the
        // negative wording.
        EXPECT_EQ(cardLines(page[0]),
                  (std::vector<std::string>{"Gastdienst = Nicht bereit", "Docker-Socket = Nicht vorhanden"}))
            << health;
        EXPECT_EQ(cardLines(page[1]), (std::vector<std::string>{"Keine Freigaben gemountet"})) << health;
    }
}

} // namespace
} // namespace qb::test
