/*
 * Checks that discovery without a reachable system bus reports failure through its return values,
 * with no exception and no crash, while interface lookups still work.
 */
#include "platform/linux/avahi_discovery.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace qb::linux_host {
namespace {

// In a process of its own: the D-Bus library reads the bus's address once.
TEST(AvahiDiscoveryWithoutDaemon, PublishesNothingAndResolvesNothing)
{
    const test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    // Names a socket that does not exist, and has to be set before the object below first looks
    // for the bus.
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "no-bus"));
    AvahiDiscovery avahi;
    EXPECT_EQ(avahi.publishHost({.hostName = "quillbarrow.local.", .address = {10, 0, 0, 1}, .interfaceIndex = 1}),
              nullptr);
    EXPECT_EQ(avahi.registerService({.name = "Quillbarrow", .type = "_smb._tcp", .port = 445}, [](ServiceReply) {}),
              nullptr);
    // No value means that nobody could be asked, unlike an empty list, which means that no address
    // was found.
    EXPECT_EQ(avahi.resolveIPv4("quillbarrow.local"), std::nullopt);
    EXPECT_EQ(avahi.interfaceIndex(""), 0U);
    EXPECT_EQ(avahi.interfaceIndex("no-such-interface"), 0U);
    // On Linux the loopback interface has index 1; 0 is never a valid index and so can mean
    // "none".
    EXPECT_EQ(avahi.interfaceIndex("lo"), 1U);
}

} // namespace
} // namespace qb::linux_host
