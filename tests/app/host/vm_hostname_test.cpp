/*
 * Checks how the VM's address is announced through service discovery: a host record plus an SMB
 * service that points to it. A fake discovery keeps what was registered, and the tests hand it the
 * registration reply themselves. An update publishes, the reply then fills the service host, and a
 * stop or an update with another address or none withdraws both. The remaining tests call static
 * functions, which build the service host from a reply and judge whether a lookup confirms the
 * address.
 */
#include "app/host/vm_hostname.h"

#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using test::FakeDiscovery;

// A successful reply. Type and domain end in a dot, as fully qualified names do, and the publisher
// has to strip it when it builds the service host.
const ServiceReply registered{.error = 0, .name = "Quillbarrow", .type = "_smb._tcp.", .domain = "local."};

class VMHostnameTest : public testing::Test {
protected:
    // Must be declared before the publisher, whose initializer uses it. The test keeps its own
    // reference, so it can change the fake's behaviour between updates.
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    VMHostname publisher{discovery};
};

TEST_F(VMHostnameTest, AnAddressIsPublishedAsTheHostRecordWithAnSMBService)
{
    publisher.update("192.168.1.7", "eth0");

    EXPECT_EQ(publisher.address(), "192.168.1.7");
    ASSERT_EQ(discovery->hostRecords.size(), 1U);
    const auto& record = discovery->hostRecords[0];
    // The host name is in lower case and ends in a dot, while the service name keeps its capital.
    // The service's host field has to match the record's name exactly.
    EXPECT_EQ(record.hostName, "quillbarrow.local.");
    EXPECT_EQ(record.address, (std::array<std::uint8_t, 4>{192, 168, 1, 7}));
    // The interface name eth0 becomes index 2, and record and service must both be tied to it.
    EXPECT_EQ(record.interfaceIndex, 2U);
    EXPECT_EQ(record.timeToLive, 120U);
    ASSERT_EQ(discovery->services.size(), 1U);
    const auto& service = discovery->services[0];
    EXPECT_EQ(service.name, "Quillbarrow");
    EXPECT_EQ(service.type, "_smb._tcp");
    EXPECT_EQ(service.domain, "local.");
    EXPECT_EQ(service.host, "quillbarrow.local.");
    EXPECT_EQ(service.port, 445);
    EXPECT_EQ(service.interfaceIndex, 2U);

    EXPECT_EQ(publisher.serviceHost(), std::nullopt); // until the reply
    ASSERT_TRUE(discovery->reply(registered));
    EXPECT_EQ(publisher.serviceHost(), "Quillbarrow._smb._tcp.local");
}

TEST_F(VMHostnameTest, TheSameAddressChangesNothingAndNoAddressWithdrawsEverything)
{
    // Nothing is published yet, so an update without an address must register nothing.
    publisher.update(std::nullopt, "eth0");
    EXPECT_TRUE(discovery->hostRecords.empty());

    // Makes br0 a known interface, so that the second update below cannot be skipped merely
    // because the interface is missing.
    discovery->interfaces["br0"] = 5;
    publisher.update("192.168.1.7", "eth0");
    discovery->reply(registered);
    publisher.update("192.168.1.7", "br0");
    // The address alone decides whether to publish again. A different interface with the same
    // address leaves the record and the service host as they are.
    EXPECT_EQ(discovery->hostRecords.size(), 1U);
    EXPECT_EQ(publisher.serviceHost(), "Quillbarrow._smb._tcp.local");

    publisher.update(std::nullopt, "br0");
    EXPECT_EQ(discovery->liveHosts(), 0);
    EXPECT_EQ(discovery->liveServices(), 0);
    EXPECT_EQ(publisher.address(), std::nullopt);
    EXPECT_EQ(publisher.serviceHost(), std::nullopt);
}

TEST_F(VMHostnameTest, ANewAddressWithdrawsTheOldPublicationFirst)
{
    publisher.update("192.168.1.7", "eth0");
    discovery->reply(registered);
    publisher.update("192.168.1.8", "eth0");

    // Two publications were made, but only one of each kind is live, so the first pair was
    // withdrawn.
    EXPECT_EQ(discovery->liveHosts(), 1);
    EXPECT_EQ(discovery->liveServices(), 1);
    EXPECT_EQ(discovery->hostRecords.back().address, (std::array<std::uint8_t, 4>{192, 168, 1, 8}));
    EXPECT_EQ(publisher.address(), "192.168.1.8");
    // The earlier reply belonged to the withdrawn service, so there is no service host until a new
    // reply arrives.
    EXPECT_EQ(publisher.serviceHost(), std::nullopt);
}

TEST_F(VMHostnameTest, AnUpdateThatCannotPublishLeavesNoAddressSoTheNextOneTriesAgain)
{
    struct Case {
        std::string address;
        std::string interface;
    };
    // The first three cases fail on the address: IPv6, three octets only, and no address at all.
    // The last two pair a valid address with an interface that can't be used.
    for (const auto& c : {Case{"fe80::1", "eth0"}, Case{"192.168.1", "eth0"}, Case{"not an address", "eth0"},
                          Case{"192.168.1.7", "wlan9"}, Case{"192.168.1.7", ""}}) {
        SCOPED_TRACE(c.address + " on " + c.interface);
        publisher.update(c.address, c.interface);
        EXPECT_EQ(publisher.address(), std::nullopt);
        EXPECT_TRUE(discovery->hostRecords.empty());
    }

    discovery->failHosts = true;
    publisher.update("192.168.1.7", "eth0");
    EXPECT_EQ(publisher.address(), std::nullopt);
    discovery->failHosts = false;
    // If the failed try had been remembered as the current address, this update would count as
    // unchanged and publish nothing.
    publisher.update("192.168.1.7", "eth0");
    EXPECT_EQ(publisher.address(), "192.168.1.7");
}

TEST_F(VMHostnameTest, AFailedServiceKeepsTheRecordAndIsNotRetriedForTheSameAddress)
{
    discovery->failServices = true;
    publisher.update("192.168.1.7", "eth0");
    EXPECT_EQ(discovery->liveHosts(), 1);
    EXPECT_EQ(publisher.address(), "192.168.1.7");
    discovery->failServices = false;
    publisher.update("192.168.1.7", "eth0");
    // The address counts as published once the host record stands. The repeated update therefore
    // does nothing, although the service could be registered by now.
    EXPECT_TRUE(discovery->services.empty());

    // A stop forgets the address, so the same one is published anew, this time with a service that
    // can receive a reply.
    publisher.stop();
    publisher.update("192.168.1.7", "eth0");
    ASSERT_TRUE(
        discovery->reply({.error = -65548, .name = std::nullopt, .type = std::nullopt, .domain = std::nullopt}));
    EXPECT_EQ(publisher.serviceHost(), std::nullopt);
    EXPECT_EQ(discovery->liveHosts(), 1);
    EXPECT_EQ(discovery->liveServices(), 1); // kept until the next stop or update
}

TEST_F(VMHostnameTest, StopWithdrawsBothAndNoReplyArrivesAfterIt)
{
    publisher.update("192.168.1.7", "eth0");
    publisher.stop();
    EXPECT_EQ(discovery->liveHosts(), 0);
    EXPECT_EQ(discovery->liveServices(), 0);
    // The stop came before any reply. A late one must find no receiver, or it would bring back the
    // service host of a withdrawn service.
    EXPECT_FALSE(discovery->reply(registered));
    EXPECT_EQ(publisher.serviceHost(), std::nullopt);
}

TEST(VMHostnameRules, TheServiceHostJoinsTheRepliedPartsWithoutOuterDots)
{
    struct Case {
        ServiceReply reply;
        std::optional<std::string> host;
    };
    // Every outer dot goes, not just one: "._smb._tcp.." becomes "_smb._tcp", and the inner dot
    // stays. A missing part or an error other than 0 gives no host, even if the other parts are
    // complete.
    const std::vector<Case> cases{
        {{0, "Quillbarrow", "_smb._tcp", "local"}, "Quillbarrow._smb._tcp.local"},
        {{0, ".Quillbarrow.", "._smb._tcp..", "local.."}, "Quillbarrow._smb._tcp.local"},
        {{0, "Quillbarrow", std::nullopt, "local."}, std::nullopt},
        {{0, std::nullopt, "_smb._tcp.", "local."}, std::nullopt},
        {{-65548, "Quillbarrow", "_smb._tcp.", "local."}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VMHostname::serviceHostOf(c.reply), c.host);
}

TEST(VMHostnameRules, TheNameIsConfirmedOnlyWhenEveryResultIsTheAddress)
{
    const std::string address = "192.168.1.7";
    EXPECT_FALSE(VMHostname::resolvesToExactly(std::nullopt, address));
    EXPECT_FALSE(VMHostname::resolvesToExactly(std::vector<std::string>{}, address));
    EXPECT_FALSE(VMHostname::resolvesToExactly(std::vector<std::string>{address, "192.168.1.9"}, address));
    EXPECT_FALSE(VMHostname::resolvesToExactly(std::vector<std::string>{"192.168.1.70"}, address));
    EXPECT_TRUE(VMHostname::resolvesToExactly(std::vector<std::string>{address}, address));
    EXPECT_TRUE(VMHostname::resolvesToExactly(std::vector<std::string>{address, address}, address));
}

TEST(VMHostnameVerify, AnswersFromTheLookupOfTheName)
{
    const auto discovery = std::make_shared<FakeDiscovery>();
    discovery->resolveTo({{"10.0.0.4"}});
    // The lookup result is the same for both calls, so the verdict depends only on the address
    // asked about.
    EXPECT_TRUE(test::await(VMHostname::verify(discovery, "10.0.0.4")));
    EXPECT_FALSE(test::await(VMHostname::verify(discovery, "10.0.0.5")));
    // Each verification makes a lookup of its own, so an earlier answer is not reused.
    EXPECT_EQ(discovery->lookups(), (std::vector<std::string>{"quillbarrow.local", "quillbarrow.local"}));
}

} // namespace
} // namespace qb
