// The synchronisation: what one pass publishes, how failures are counted, what a stale pass leaves
// alone, and the forwarders' reports.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

#include "app/host/socket_http.h"
#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

// A TCP port on which nothing listens right now.
std::uint16_t freePort()
{
    // The port is left at 0, so the kernel picks an unused one, and getsockname() tells which. The
    // socket closes on return, which frees the number for the forwarder.
    const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One entry of the engine's container list. The id and name go in unescaped, so they must not hold
// quotes. A port of 0 means none published; 8080 gives one TCP mapping from 8080 on the host to 80
// in the container.
std::string containerJson(const std::string& id, const std::string& name, std::uint16_t publicPort = 0)
{
    const std::string ports = publicPort == 0 ? "[]"
                                              : R"([{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":)" +
                                                    std::to_string(publicPort) + R"(,"Type":"tcp"}])";
    return R"({"Id":")" + id + R"(","Names":["/)" + name +
           R"("],"Image":"nginx","State":"running","Status":"Up","Ports":)" + ports + "}";
}

// Returns a handler, not a single response: it sends the same answer to each request until another
// handler is registered for the path.
FakeGuest::Handler answer(int status, std::string body)
{
    return [status, body](const FakeRequest&) { return FakeResponse{status, body}; };
}

// Calls the synchronization directly, without starting a VM: the guest's sockets are served and
// the runtime is merely marked as running. Tests change what the guest answers, run a pass and
// look at what was published.
class Synchronization : public RuntimeFixture {
protected:
    Synchronization()
    {
        serveGuestSockets();
        runtime = makeRuntime();
        runtime->setRunning(true);
        // Connected after the running flag is set, so the recorded changes begin with what the
        // test itself causes.
        QObject::connect(runtime.get(), &RuntimeManager::changed,
                         [this](RuntimeProperty property) { changes.push_back(property); });
    }

    // One pass; its error's text, or none when it succeeded.
    std::optional<std::string> synchronize()
    {
        // Turns the outcome into a value that can be compared between passes. Tests that care
        // about the exception's type await the runtime's own call instead.
        try {
            await(runtime->synchronize());
            return std::nullopt;
        } catch (const std::exception& error) {
            return describe(error);
        }
    }

    bool changedAny(std::initializer_list<RuntimeProperty> properties) const
    {
        for (const auto property : properties)
            if (std::find(changes.begin(), changes.end(), property) != changes.end())
                return true;
        return false;
    }

    // Not const, because the bridged fixture replaces it with a manager made under other
    // conditions.
    std::unique_ptr<RuntimeManager> runtime;
    std::vector<RuntimeProperty> changes;
};

TEST_F(Synchronization, PublishesTheInventoryTheGuestsAddressesAndTheForwardedPorts)
{
    // The forwarder opens a real listener on this port, so it has to be free on the test machine.
    const auto port = freePort();
    guest.onEngine("GET", "/containers/json",
                   answer(200, "[" + containerJson("c2", "web", port) + "," + containerJson("c1", "db") + "]"));
    guest.onEngine("GET", "/images/json", answer(200, R"([{"Id":"sha256:1","RepoTags":["nginx:1"],"Size":5}])"));
    guest.onEngine("GET", "/volumes", answer(200, R"({"Volumes":[{"Name":"v","Driver":"local","Mountpoint":"/v"}]})"));
    guest.onEngine("GET", "/networks", answer(200, R"([{"Id":"n1","Name":"bridge","Driver":"bridge"}])"));

    EXPECT_EQ(synchronize(), std::nullopt);

    ASSERT_EQ(runtime->containers().size(), 2U);
    // The guest lists "web" first, so the published list is put in order and not taken over as it
    // came.
    EXPECT_EQ(runtime->containers()[0].name(), "db");
    EXPECT_EQ(runtime->images().size(), 1U);
    EXPECT_EQ(runtime->volumes().size(), 1U);
    EXPECT_EQ(runtime->networks().size(), 1U);
    EXPECT_EQ(runtime->vmIPAddresses(), std::vector<std::string>{"10.0.2.15"});
    EXPECT_EQ(runtime->assignedIP(), "10.0.2.15");
    EXPECT_TRUE(runtime->lastSynchronization().has_value());
    EXPECT_EQ(runtime->synchronizationError(), std::nullopt);
    // With all=1 the engine lists stopped containers too, not only the running ones.
    EXPECT_EQ(guest.requests("/containers/json").at(0).target, "/containers/json?all=1");
    // The forwarder reports the port it really listens on, and that report is published.
    EXPECT_TRUE(waitUntil([&] { return runtime->forwardedTCPPorts() == std::set{port}; }));
    // The container publishes on an IPv4 address only, so there is nothing to forward for IPv6.
    EXPECT_TRUE(runtime->forwardedIPv6TCPPorts().empty());
}

TEST_F(Synchronization, AnUnchangedInventorySignalsNothing)
{
    guest.onEngine("GET", "/containers/json", answer(200, "[" + containerJson("c1", "web") + "]"));
    ASSERT_EQ(synchronize(), std::nullopt);
    changes.clear();

    ASSERT_EQ(synchronize(), std::nullopt);
    // The time of the last synchronization is left out on purpose: it moves with each successful
    // pass even when the inventory is the same.
    EXPECT_FALSE(changedAny({RuntimeProperty::containers, RuntimeProperty::images, RuntimeProperty::volumes,
                             RuntimeProperty::networks, RuntimeProperty::vmIPAddresses, RuntimeProperty::assignedIP,
                             RuntimeProperty::macIPAddress, RuntimeProperty::macIPv6Addresses,
                             RuntimeProperty::synchronizationError}));
}

TEST_F(Synchronization, ShowsAFailureFromTheSecondInARowAndKeepsTheLastGoodLists)
{
    guest.onEngine("GET", "/containers/json", answer(200, "[" + containerJson("c1", "web") + "]"));
    ASSERT_EQ(synchronize(), std::nullopt);

    // Two lists fail in different ways, one by its status and one by a body that cannot be parsed,
    // while the containers still arrive.
    guest.onEngine("GET", "/images/json", answer(500, R"({"message":"engine down"})"));
    guest.onEngine("GET", "/volumes", answer(200, "not json"));
    const auto first = synchronize();
    ASSERT_TRUE(first.has_value());
    // The error has one line per failed list, each led by the list's name. Only the start is
    // compared, because the rest of the second line is the parser's wording.
    EXPECT_TRUE(first->starts_with("Images: HTTP 500: engine down\nVolumes: ")) << *first;
    EXPECT_EQ(runtime->synchronizationError(), std::nullopt);
    EXPECT_EQ(runtime->containers().size(), 1U); // the lists that worked are still published

    // The second failure in a row, and the first to be shown. The pass reports the same text as
    // before; only the publishing has changed.
    EXPECT_EQ(synchronize(), first);
    EXPECT_EQ(runtime->synchronizationError(), first);

    // One of the two faults is gone but the pass still fails, so the row goes on: the third
    // failure is shown at once, now with the shorter text.
    guest.onEngine("GET", "/volumes", answer(200, R"({"Volumes":[]})"));
    EXPECT_EQ(synchronize(), "Images: HTTP 500: engine down");
    EXPECT_EQ(runtime->synchronizationError(), "Images: HTTP 500: engine down");

    guest.onEngine("GET", "/images/json", answer(200, "[]"));
    EXPECT_EQ(synchronize(), std::nullopt);
    EXPECT_EQ(runtime->synchronizationError(), std::nullopt);
    // Counted from nothing again: the next single failure is not shown.
    guest.onEngine("GET", "/networks", answer(500, "{}"));
    // The success before it set the count back to 0, so this is failure number 1 again: returned
    // to the caller but not shown.
    EXPECT_TRUE(synchronize().has_value());
    EXPECT_EQ(runtime->synchronizationError(), std::nullopt);
}

TEST_F(Synchronization, AGuestThatDoesNotAnswerIsNoFailure)
{
    ASSERT_EQ(synchronize(), std::nullopt);
    ASSERT_FALSE(runtime->vmIPAddresses().empty());
    const auto before = runtime->lastSynchronization();

    // Only the address question fails; the engine's lists still arrive. The old address is
    // withdrawn rather than kept, because it may no longer be right.
    guest.onControl("GET", "/health", answer(500, "{}"));
    EXPECT_EQ(synchronize(), std::nullopt);
    EXPECT_TRUE(runtime->vmIPAddresses().empty());
    EXPECT_EQ(runtime->assignedIP(), "Adresse derzeit nicht abrufbar");
    EXPECT_NE(runtime->lastSynchronization(), before);

    // The guest answers but its interface has no address yet, which gets a different text from a
    // guest that could not be asked.
    guest.onControl("GET", "/health", answer(200, R"({"addresses":[{"ifname":"eth0","addr_info":[]}]})"));
    EXPECT_EQ(synchronize(), std::nullopt);
    EXPECT_EQ(runtime->assignedIP(), "Noch keine Adresse zugewiesen");
}

TEST_F(Synchronization, APassThatMeetsAStopPublishesNothingFromItsRequests)
{
    // Holds member function pointers, so the same checks run for the graceful and the hard stop.
    for (const auto flag : {&RuntimeManager::setStopping, &RuntimeManager::setForceStopping}) {
        guest.onEngine("GET", "/containers/json", answer(200, "[" + containerJson("c1", "web") + "]"));
        (runtime.get()->*flag)(true);
        // The pass ends as cancelled, not as a failed synchronization.
        EXPECT_THROW(await(runtime->synchronize()), Cancelled);
        EXPECT_TRUE(runtime->containers().empty());
        EXPECT_EQ(runtime->assignedIP(), "VM ist gestoppt");
        (runtime.get()->*flag)(false);
    }

    // A stop that begins while the requests are out.
    guest.onEngine("GET", "/networks", guest.heldUntilReleased({200, "[]"}));
    auto pass = runtime->synchronize();
    // The pass must have its request out before the flag is set; otherwise this would only repeat
    // the case above.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    runtime->setStopping(true);
    // The answers that now arrive are good ones. The pass has to look at the flag again after its
    // requests and throw them away.
    guest.release();
    EXPECT_THROW(await(std::move(pass)), Cancelled);
    EXPECT_TRUE(runtime->containers().empty());
    // Still empty, because no pass in this test has run to its end.
    EXPECT_EQ(runtime->lastSynchronization(), std::nullopt);

    // A cancelled caller.
    runtime->setStopping(false);
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(await(runtime->synchronize(token)), Cancelled);
    EXPECT_TRUE(runtime->containers().empty());
}

TEST_F(Synchronization, NewContainersFollowTheOnesShownInTheOrderTheUserSaw)
{
    guest.onEngine("GET", "/containers/json",
                   answer(200, "[" + containerJson("a", "alpha") + "," + containerJson("b", "beta") + "]"));
    ASSERT_EQ(synchronize(), std::nullopt);
    // The user has seen beta first (as a quick re-read after an action may publish).
    runtime->setContainers({runtime->containers()[1], runtime->containers()[0]});

    // The new container comes first both in the guest's answer and in the alphabet, so neither
    // order could put it last by accident.
    guest.onEngine("GET", "/containers/json",
                   answer(200, "[" + containerJson("c", "aardvark") + "," + containerJson("a", "alpha") + "," +
                                   containerJson("b", "beta") + "]"));
    ASSERT_EQ(synchronize(), std::nullopt);
    std::vector<std::string> names;
    for (const auto& container : runtime->containers())
        names.push_back(container.name());
    // The known containers keep the order in which they were shown, beta before alpha, although
    // the guest sends them the other way round. The new one is appended.
    EXPECT_EQ(names, (std::vector<std::string>{"beta", "alpha", "aardvark"}));
}

TEST_F(Synchronization, APublishedPortThatAnotherProgramHoldsIsToldOnce)
{
    const auto taken = freePort();
    // Listens until the end of the test, so the forwarder cannot bind this port in any of the
    // passes.
    const UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(taken);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    // Chosen while the first port is already held, so the two numbers cannot be the same.
    const auto free = freePort();
    guest.onEngine("GET", "/containers/json",
                   answer(200, "[" + containerJson("c1", "web", taken) + "," + containerJson("c2", "db", free) + "]"));

    // A port that cannot be opened does not fail the pass. It is told through the runtime's
    // general error, which arrives with the forwarder's later report.
    ASSERT_EQ(synchronize(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(),
              "Port " + std::to_string(taken) +
                  " ist auf diesem Rechner nicht verfügbar, wohl schon belegt. Der Container ist dort "
                  "erst erreichbar, wenn der Port frei wird.");
    // The blocked port does not hold up the other container's port.
    EXPECT_EQ(runtime->forwardedTCPPorts(), std::set{free});

    // The next passes try again and keep quiet about it.
    runtime->setError(std::nullopt);
    // The error was cleared by hand, so if it came back in these two passes, the same port would
    // have been told twice.
    ASSERT_EQ(synchronize(), std::nullopt);
    ASSERT_EQ(synchronize(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return runtime->forwardedTCPPorts() == std::set{free}; }));
    EXPECT_EQ(runtime->error(), std::nullopt);

    // Another run is told again; a report of an ended run says nothing.
    runtime->reportUnavailablePorts({taken}, {}, Uuid::random());
    EXPECT_EQ(runtime->error(), std::nullopt);
    // Ends the run, which forgets the ports already told and changes the generation. The next
    // report therefore carries the new generation, and the same port is told again.
    runtime->resetAfterStop();
    runtime->reportUnavailablePorts({taken}, {}, runtime->generation());
    EXPECT_NE(runtime->error().value_or("").find(std::to_string(taken)), std::string::npos);
}

TEST_F(Synchronization, ForwarderReportsOfAnotherRunOrUnderABridgeChangeNothing)
{
    runtime->publishForwardedTCPPorts({8080}, Uuid::random());
    runtime->publishForwardedIPv6TCPPorts({8080}, Uuid::random());
    EXPECT_TRUE(runtime->forwardedTCPPorts().empty());
    EXPECT_TRUE(runtime->forwardedIPv6TCPPorts().empty());

    runtime->publishForwardedTCPPorts({8080}, runtime->generation());
    // A different number from the IPv4 report, so a mix-up of the two sets would show.
    runtime->publishForwardedIPv6TCPPorts({8081}, runtime->generation());
    EXPECT_EQ(runtime->forwardedTCPPorts(), std::set<std::uint16_t>{8080});
    EXPECT_EQ(runtime->forwardedIPv6TCPPorts(), std::set<std::uint16_t>{8081});
    changes.clear();
    // The same set for the same run is no change, so no signal goes out.
    runtime->publishForwardedTCPPorts({8080}, runtime->generation());
    EXPECT_TRUE(changes.empty());
}

// Replaces the manager of the base fixture with one that is made after the bridge switch is turned
// on. The base's signal connection ends with the old manager, so `changes` records nothing here.
class BridgedSynchronization : public Synchronization {
protected:
    BridgedSynchronization()
    {
        // The fake network has one bridge with interface index 3; the published host record is
        // checked for that index later.
        discovery->interfaces["br0"] = 3;
        auto bridged = services();
        setBridgeSwitch(resourcesFolder, true);
        runtime = std::make_unique<RuntimeManager>(std::move(bridged));
        // The flag belongs to the manager, so the new one has to be marked as running again.
        runtime->setRunning(true);
    }
};

TEST_F(BridgedSynchronization, ABridgeStopsTheForwardingAndItsReports)
{
    guest.onEngine("GET", "/containers/json", answer(200, "[" + containerJson("c1", "web", freePort()) + "]"));
    // Without a bridge chosen, these reports are accepted. That gives the next pass something to
    // withdraw.
    runtime->publishForwardedTCPPorts({8080}, runtime->generation());
    runtime->publishForwardedIPv6TCPPorts({8080}, runtime->generation());
    ASSERT_FALSE(runtime->forwardedTCPPorts().empty());

    auto settings = runtime->settings();
    // Choosing the bridge is what turns the forwarding off, since the VM then has its own address
    // on that network.
    settings.bridgeID = "br0";
    runtime->setSettings(settings);
    ASSERT_EQ(synchronize(), std::nullopt);
    EXPECT_TRUE(runtime->forwardedTCPPorts().empty());
    EXPECT_TRUE(runtime->forwardedIPv6TCPPorts().empty());

    // A late report with the right generation is still refused, so the bridge is checked apart
    // from the run.
    runtime->publishForwardedTCPPorts({8080}, runtime->generation());
    EXPECT_TRUE(runtime->forwardedTCPPorts().empty());

    // The VM's IPv4 address is published under its host name on the bridge, and withdrawn when
    // the guest no longer tells it.
    ASSERT_EQ(discovery->liveHosts(), 1);
    EXPECT_EQ(discovery->hostRecords.back().address, (std::array<std::uint8_t, 4>{10, 0, 2, 15}));
    EXPECT_EQ(discovery->hostRecords.back().interfaceIndex, 3U);
    // The guest no longer tells its address, so a record kept alive would point to one that may be
    // out of date.
    guest.onControl("GET", "/health", answer(500, "{}"));
    ASSERT_EQ(synchronize(), std::nullopt);
    EXPECT_EQ(discovery->liveHosts(), 0);
}

TEST_F(Synchronization, UnderNATNoHostNameIsPublishedAndAFailedFollowUpIsNoFailureOfTheAction)
{
    ASSERT_EQ(synchronize(), std::nullopt);
    EXPECT_EQ(discovery->liveHosts(), 0);

    guest.onEngine("GET", "/networks", answer(500, "{}"));
    // Returns normally although a list fails: the action itself has succeeded, and its follow-up
    // must not make it look otherwise.
    await(runtime->synchronizeAfterAction());
    // The failure swallowed above was still counted as the first, so this one is number 2 and its
    // text is shown.
    EXPECT_TRUE(synchronize().has_value()); // the second failure in a row
    EXPECT_TRUE(runtime->synchronizationError().has_value());
}

} // namespace
} // namespace qb::test
