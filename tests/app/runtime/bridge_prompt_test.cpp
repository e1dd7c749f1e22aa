#include "app/runtime/bridge_prompt.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(BridgePromptTest, PreselectsTheStoredAdapterThenAnEthernetOneThenTheFirst)
{
    const std::vector<NetworkAdapter> adapters{
        {.identifier = "wlan0", .displayName = "WLAN"},
        {.identifier = "br0", .displayName = "USB 10/100 LAN"},
        {.identifier = "br1", .displayName = "Thunderbolt ETHERNET"},
        {.identifier = "br2", .displayName = "Ethernet"},
    };
    const struct {
        std::string bridgeID;
        std::size_t expected;
    } cases[] = {
        {"br0", 1}, // the stored choice wins over a name with "ethernet"
        {"br2", 3},
        {"gone", 2}, // the first "ethernet", in any case
        {"", 2},     // an empty choice names no adapter
    };
    for (const auto& test : cases)
        EXPECT_EQ(preselectedAdapter(adapters, test.bridgeID), test.expected) << test.bridgeID;

    const std::vector<NetworkAdapter> plain{{.identifier = "br7", .displayName = ""},
                                            {.identifier = "br8", .displayName = ""}};
    EXPECT_EQ(preselectedAdapter(plain, "none"), 0u);
    // An empty identifier is never the stored choice, even when the choice is empty.
    EXPECT_EQ(preselectedAdapter({{.identifier = "x", .displayName = ""}, {.identifier = "", .displayName = ""}}, ""),
              0u);
}

TEST(BridgePromptTest, AnAdapterIsTitledByItsNameOrElseItsIdentifier)
{
    EXPECT_EQ(adapterTitle({.identifier = "br0", .displayName = "Ethernet"}), "Ethernet");
    EXPECT_EQ(adapterTitle({.identifier = "br0", .displayName = ""}), "br0");
}

} // namespace
} // namespace qb
