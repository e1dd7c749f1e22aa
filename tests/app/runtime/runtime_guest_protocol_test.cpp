// The guest's capability table as the runtime acts on it: what a start sends for each health
// answer, and which flags it publishes until the run ends.

#include <string>
#include <vector>

#include "shared/formatting.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using GuestCapabilityTable = RuntimeFixture;

// The three flags a runtime publishes, compared as one value by the defaulted equality. All are
// false by default, so an empty one stands both for a guest that announces none of them and for a
// run that has ended.
struct Published {
    bool macvlanPolicy = false;
    bool terminal = false;
    bool automaticMacBinds = false;
    bool operator==(const Published&) const = default;
};

TEST_F(GuestCapabilityTable, TheHealthAnswerChoosesTheStartupRequestsAndTheFlags)
{
    // Versions must match exactly to count. Without an accepted "parallelStartupVersion" (2 is not
    // accepted) the start falls back to "/shares", preceded by "/network" when
    // "networkConfigurationVersion" is 1. In the last row the text "1" and the number 2 leave
    // their flags false, while 1.0 counts as 1.
    const struct {
        const char* health;
        std::vector<std::string> handOver; // the start's requests after "/health", in order
        Published flags;
    } cases[] = {
        {currentGuestHealth, {"/startup"}, {true, true, true}},
        {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":1})", {"/startup"}, {}},
        {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":2,"networkConfigurationVersion":1})",
         {"/network", "/shares"},
         {}},
        {R"({"ipv6PolicyVersion":1})", {"/shares"}, {}},
        {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":1,"terminalVersion":"1","macvlanPolicyVersion":2,
             "automaticMacBindsVersion":1.0})",
         {"/startup"},
         {.automaticMacBinds = true}},
    };
    for (const auto& c : cases) {
        guest.onControl("GET", "/health",
                        [health = std::string(c.health)](const FakeRequest&) { return FakeResponse{200, health}; });
        // The cases share one guest and its request log grows, so the count before this start
        // marks where its own requests begin.
        const auto asked = guest.requests().size();
        const auto runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running()) << runtime->state() << " " << c.health;

        // Only paths on port 2376 other than "/health" are collected, in the order they arrived,
        // so a swapped "/network" and "/shares" would fail too.
        std::vector<std::string> handOver;
        const auto requests = guest.requests();
        for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(asked); request != requests.end(); ++request)
            if (request->port == 2376 && request->path() != "/health")
                handOver.push_back(request->path());
        EXPECT_EQ(handOver, c.handOver) << c.health;
        EXPECT_EQ((Published{runtime->macvlanPolicyAvailable(), runtime->vmTerminalAvailable(),
                             runtime->automaticMacBindsAvailable()}),
                  c.flags)
            << c.health;
        EXPECT_EQ(runtime->guestInfo(), prettyJSON(c.health));

        // The stop must withdraw the flags that the start published, whichever row set them.
        awaitMovingClock(runtime->stop());
        EXPECT_EQ((Published{runtime->macvlanPolicyAvailable(), runtime->vmTerminalAvailable(),
                             runtime->automaticMacBindsAvailable()}),
                  Published{})
            << c.health;
    }
}

TEST_F(GuestCapabilityTable, AGuestWithoutTheIPv6PolicyIsNotStarted)
{
    // Missing, text instead of a number, and a version other than 1: each makes the start throw
    // before it sends "/startup". The log spans all three rounds, so the emptiness check also
    // covers the earlier ones.
    for (const char* health :
         {R"({"parallelStartupVersion":1})", R"({"ipv6PolicyVersion":"1","parallelStartupVersion":1})",
          R"({"ipv6PolicyVersion":2,"parallelStartupVersion":1})"}) {
        guest.onControl("GET", "/health", [health](const FakeRequest&) { return FakeResponse{200, health}; });
        const auto runtime = makeRuntime();
        EXPECT_ANY_THROW(awaitMovingClock(runtime->start())) << health;
        EXPECT_FALSE(runtime->running()) << health;
        EXPECT_TRUE(guest.requests("/startup").empty()) << health;
    }
}

} // namespace
} // namespace qb::test
