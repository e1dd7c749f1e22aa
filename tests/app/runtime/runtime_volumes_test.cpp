// Docker volumes as SMB shares of a running VM: the one mount, and the automatic mounts of the
// synchronisation, once per run and in name order.

#include <filesystem>
#include <string>
#include <vector>

#include <QUrl>

#include "platform/async/cancellation.h"
#include "shared/failure.h"
#include "shared/texts.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_smb_mounts.h"

namespace qb::test {
namespace {

// The guest's answers, the SMB mounts and the clock are all fakes. start() brings up a runtime
// with a given list of automatic volumes, nextPass() moves its poll loop on by one round, and
// mountedShares() tells what was mounted and in which order.
class RuntimeVolumes : public RuntimeFixture {
protected:
    RuntimeVolumes()
    {
        // The guest exports every volume under its own name, and refuses those it is told to. Its
        // handlers may outlive this fixture's members, so they share what they read.
        guest.onControl("POST", "/volume-smb", [refusals = refusals](const FakeRequest& request) {
            const auto name = json::parse(request.body).at("name").get<std::string>();
            // The same mutex guards refuse(), so a test can change the names while the handler is
            // answering a request.
            const std::lock_guard lock(refusals->mutex);
            if (refusals->names.contains(name))
                return FakeResponse{500, R"({"message":"no share for )" + name + R"("})"};
            return FakeResponse{200, R"({"share":")" + name + R"("})"};
        });
        // Two local volumes and one of another driver: the last one tests that automatic mounts
        // leave volumes that are not local alone.
        listVolumes({{"a", "local"}, {"b", "local"}, {"nfs", "nfs"}});
    }

    void listVolumes(const std::vector<std::pair<std::string, std::string>>& volumes)
    {
        std::string body = R"({"Volumes":[)";
        // The text ends in "[" only before the first volume, so every later one gets a comma in
        // front. Names and drivers go in as they are and must not contain characters that JSON has
        // to escape.
        for (const auto& [name, driver] : volumes)
            body += (body.ends_with("[") ? "" : ",") + std::string(R"({"Name":")") + name + R"(","Driver":")" + driver +
                    R"(","Mountpoint":"/v"})";
        body += "]}";
        guest.onEngine("GET", "/volumes", [body](const FakeRequest&) { return FakeResponse{200, body}; });
    }

    // A bridged run needs three things together: the switch in the resources, an adapter "br0"
    // that the machines report, and the same identifier in the settings. A run without the bridge
    // stores an empty identifier.
    void start(std::vector<std::string> automatic = {}, bool bridged = false)
    {
        auto chosen = services();
        setBridgeSwitch(resourcesFolder, bridged);
        chosen.openURL = [this](const QUrl& url) { opened.push_back(url); };
        machines.adapterList = {{.identifier = "br0", .displayName = "Bridge"}};
        // A test may call start() more than once. The new runtime is built before the assignment
        // destroys the one that was there.
        runtime = std::make_unique<RuntimeManager>(std::move(chosen));
        auto settings = runtime->settings();
        settings.automaticSMBVolumes = std::move(automatic);
        settings.bridgeID = bridged ? "br0" : "";
        runtime->setSettings(settings);
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
    }

    // Lists shares in the order of the mount calls. A volume that the guest refuses has no share
    // to mount, so it does not appear here.
    std::vector<std::string> mountedShares() const
    {
        std::vector<std::string> shares;
        for (const auto& call : smbMounts->mountCalls())
            shares.push_back(call.share.share);
        return shares;
    }

    // One more pass of the poll loop, once it sleeps.
    void nextPass()
    {
        // Each pass asks the guest for "/networks", so a higher count shows that a new pass has
        // begun. The clock may only move once the loop's alarm is set, as an earlier step would
        // wake nobody. The last wait, for the next alarm, lets the pass finish before the test
        // looks at its results.
        const auto before = guest.requests("/networks").size();
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
        clock.advance(std::chrono::seconds(3));
        ASSERT_TRUE(waitUntil([&] { return guest.requests("/networks").size() > before; }));
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    }

    // Replaces the whole set, so refuse({}) lets the guest export every volume again.
    void refuse(std::set<std::string> names)
    {
        const std::lock_guard lock(refusals->mutex);
        refusals->names = std::move(names);
    }

    struct Refusals {
        std::mutex mutex;
        std::set<std::string> names;
    };
    // Shared with the handler that the constructor registers, which holds its own pointer and so
    // keeps the names and their mutex alive as long as it needs them.
    std::shared_ptr<Refusals> refusals = std::make_shared<Refusals>();
    std::unique_ptr<RuntimeManager> runtime;
    std::vector<QUrl> opened;
};

TEST_F(RuntimeVolumes, AMountGoesThroughTheSMBRelayAndFreesTheRuntimeAgain)
{
    start();
    std::vector<bool> busy;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::volumeMountBusy)
            busy.push_back(runtime->volumeMountBusy());
    });

    const auto folder = await(runtime->mountVolume("a"));
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    ASSERT_EQ(smbMounts->mountCalls().size(), 1U);
    EXPECT_EQ(smbMounts->mountCalls()[0].share.host, "127.0.0.1");
    // Without a bridge the share is reached at this machine's own address, so the relay's port has
    // to come with it. An absent port counts as 0 and fails the check.
    EXPECT_NE(smbMounts->mountCalls()[0].share.port.value_or(0), 0);

    // The second mount fails in the guest. The busy flag has to be cleared on this way out too, or
    // no later mount would be accepted.
    refuse({"b"});
    EXPECT_THROW(await(runtime->mountVolume("b")), std::exception);
    EXPECT_FALSE(runtime->volumeMountBusy());
}

TEST_F(RuntimeVolumes, AMountIsRefusedAtOnceWhenTheRuntimeCannotTakeIt)
{
    // This runtime is never started, so there is no VM to mount from. start() below replaces it.
    runtime = makeRuntime();
    EXPECT_THROW(await(runtime->mountVolume("a")), Cancelled); // no VM

    start();
    runtime->setVolumeMountBusy(true); // another mount runs
    EXPECT_THROW(await(runtime->mountVolume("a")), Cancelled);
    // One flag is cleared before the other is set, so each of the two refusals has a single cause.
    // The empty list of calls at the end shows that all three came before anything was mounted.
    runtime->setVolumeMountBusy(false);
    runtime->setBusy(true);
    EXPECT_THROW(await(runtime->mountVolume("a")), Cancelled);
    runtime->setBusy(false);
    EXPECT_TRUE(smbMounts->mountCalls().empty());
}

TEST_F(RuntimeVolumes, OnlyABridgedVMNeedsAnIPv4Address)
{
    start({}, true);
    // The VM has an address, but only an IPv6 one. The bridged mount must treat this like having
    // none and stop before it calls the mount.
    runtime->setVmIPAddresses({"fd00::5"});
    try {
        await(runtime->mountVolume("a"));
        ADD_FAILURE() << "mounted without an IPv4 address";
    } catch (const AppFailure& error) {
        EXPECT_EQ(error.message(), "Noch keine Adresse zugewiesen");
    }
    EXPECT_FALSE(runtime->volumeMountBusy());
    EXPECT_TRUE(smbMounts->mountCalls().empty());

    // In the app's language.
    installCatalogue([](std::string_view german) {
        return german == "Noch keine Adresse zugewiesen" ? "No address assigned yet" : std::string(german);
    });
    // The failure is turned into text while the catalogue is still installed. Other texts pass
    // through the catalogue unchanged, so only the expected message can become the English one.
    const auto inEnglish = failureOf([&] { await(runtime->mountVolume("a")); });
    installCatalogue({});
    EXPECT_EQ(inEnglish, "No address assigned yet");
}

TEST_F(RuntimeVolumes, UnderNATTheVMsAddressDoesNotMatter)
{
    start();
    // The same lone IPv6 address that stops a bridged mount. Here the share is reached through the
    // relay on this machine, so the address plays no part.
    runtime->setVmIPAddresses({"fd00::5"});
    EXPECT_FALSE(await(runtime->mountVolume("a")).empty());
}

// Under NAT the mount asks for no host name; on the LAN it waits up to 20 x 0.1 s for the one the
// publisher has not learnt yet, and then mounts without it.
TEST_F(RuntimeVolumes, OnlyABridgedMountWaitsForTheServiceHostName)
{
    for (const bool bridged : {false, true}) {
        start({}, bridged);
        // The IPv4 address lets the bridged mount past its address check and on to the wait for
        // the host name.
        runtime->setVmIPAddresses({"fd00::5", "192.168.64.20"});
        int sleeps = 0;
        // The callback runs while the mount is awaited. A second alarm means that the mount itself
        // is sleeping, and each step of 0.1 s ends one such sleep. Twenty steps make 2 s, less
        // than the 3 s by which nextPass() wakes the poll loop.
        const auto folder = await(runtime->mountVolume("a"), [&] {
            if (clock.pendingAlarms() > 1) { // the poll loop's own and the mount's
                clock.advance(std::chrono::milliseconds(100));
                ++sleeps;
            }
        });
        EXPECT_FALSE(folder.empty()) << bridged;
        EXPECT_EQ(sleeps, bridged ? 20 : 0) << bridged;
        // The run has to end before the next round starts a new runtime with the other kind of
        // network.
        await(runtime->forceStop());
    }
}

TEST_F(RuntimeVolumes, ListedLocalVolumesAreMountedOncePerRunInNameOrder)
{
    // Set before the start, because the first synchronisation already tries the automatic volumes.
    refuse({"b"});
    start({"b", "nfs", "missing", "a"});
    // Of the four names only "a" and "b" are local volumes that exist. They are tried in name
    // order, so once the error of "b" is there, "a" has been mounted already and one wait covers
    // both.
    ASSERT_TRUE(waitUntil([&] { return runtime->automaticVolumeErrors().contains("b"); }));
    EXPECT_EQ(mountedShares(), std::vector<std::string>{"a"});
    EXPECT_EQ(runtime->automaticVolumeErrors().size(), 1U); // neither "nfs" nor "missing" has an entry

    // Later passes try nothing again, until the missing volume exists.
    refuse({});
    // The guest would now export "b", yet the pass must not try it again: a volume gets one
    // attempt per run, whether it succeeded or failed.
    nextPass();
    EXPECT_EQ(mountedShares(), std::vector<std::string>{"a"});
    listVolumes({{"a", "local"}, {"b", "local"}, {"nfs", "nfs"}, {"missing", "local"}});
    // "missing" was never tried, so its one attempt is still open and is used as soon as the
    // volume is listed. "a" is not mounted a second time, and "b" keeps its error.
    nextPass();
    EXPECT_EQ(mountedShares(), (std::vector<std::string>{"a", "missing"}));
    EXPECT_TRUE(runtime->automaticVolumeErrors().contains("b"));
}

TEST_F(RuntimeVolumes, AMountErrorOfARunThatEndedIsNotKept)
{
    start({"a"});
    // The first volume must be mounted before mounts are held, so that only the mount of "c"
    // hangs.
    ASSERT_TRUE(waitUntil([&] { return mountedShares().size() == 1; }));
    smbMounts->holdMounts(true);

    // A second volume whose mount is held while the run ends.
    listVolumes({{"a", "local"}, {"c", "local"}});
    auto settings = runtime->settings();
    settings.automaticSMBVolumes = std::vector<std::string>{"a", "c"};
    runtime->setSettings(settings);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    clock.advance(std::chrono::seconds(3));
    // Counts mounts that have begun, including those held: one for "a" and one for "c". The run
    // may only be stopped once the second is under way.
    ASSERT_TRUE(waitUntil([&] { return smbMounts->mountsStarted() == 2; }));
    await(runtime->forceStop());
    // The failure is arranged before the held mount is released, so that "c" ends with an error
    // after its run is over.
    smbMounts->failMounts(1);
    smbMounts->holdMounts(false);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // The turns of the event loop above give a late error the chance to arrive. There is nothing
    // to wait for, since the expected result is that no entry appears.
    EXPECT_TRUE(runtime->automaticVolumeErrors().empty());
    EXPECT_FALSE(runtime->running());
}

TEST_F(RuntimeVolumes, OpeningAVolumeShowsItsMountFolder)
{
    start();
    await(runtime->openVolumeInFinder("a"));
    ASSERT_EQ(opened.size(), 1U);
    // The folder handed to openURL has to be the very one the mount was made in.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(smbMounts->mountCalls()[0].folder)));

    refuse({"b"});
    EXPECT_THROW(await(runtime->openVolumeInFinder("b")), std::exception);
    // The refused volume adds no second entry: nothing is opened when the mount fails.
    EXPECT_EQ(opened.size(), 1U);
}

TEST_F(RuntimeVolumes, ToggledVolumesStaySortedAndAreDueAgain)
{
    refuse({"b"});
    start({"b"});
    ASSERT_TRUE(waitUntil([&] { return runtime->automaticVolumeErrors().contains("b"); }));

    // Switched off and on again, a failed volume has no error until it is tried anew, at once.
    runtime->toggleAutomaticSMBVolume("b");
    // Switching off the last volume leaves an empty list, not an unset one.
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{});
    EXPECT_TRUE(runtime->automaticVolumeErrors().empty());
    refuse({});
    runtime->toggleAutomaticSMBVolume("b");
    // The mount begins without a step of the clock, so the toggle itself starts it. The wait also
    // covers the busy flag, so that the mount of "a" does not begin while that of "b" still runs.
    ASSERT_TRUE(waitUntil([&] { return mountedShares().size() == 1 && !runtime->volumeMountBusy(); }));
    runtime->toggleAutomaticSMBVolume("a");
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(waitUntil([&] { return mountedShares().size() == 2; }));
    // The calls follow the time of switching, b then a, while the stored list is sorted as a, b.
    EXPECT_EQ(mountedShares(), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(runtime->automaticVolumeErrors().empty());

    // Switched off, a mounted volume stays mounted.
    runtime->toggleAutomaticSMBVolume("a");
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"b"});
    // The second call was the mount of "a". Switching it off changes the list for later runs and
    // leaves the present mount alone.
    EXPECT_TRUE(smbMounts->isSMBMount(smbMounts->mountCalls()[1].folder));
}

TEST_F(RuntimeVolumes, AToggleThatCannotBeSavedChangesNothing)
{
    // The runtime is not started here: the list can be changed without a VM.
    runtime = makeRuntime();
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::nullopt);
    runtime->toggleAutomaticSMBVolume("a"); // an absent list becomes a list of one
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"a"});

    // The data folder cannot be made: a file stands in its way.
    std::filesystem::remove_all(dataFolder);
    files::writeAtomically(dataFolder, "");
    runtime->toggleAutomaticSMBVolume("b");
    // The list in memory goes back to what it was before the toggle, so it keeps agreeing with
    // what was last saved. The failure is not thrown to the caller but shown through error().
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"a"});
    EXPECT_TRUE(runtime->error().has_value());
}

} // namespace
} // namespace qb::test
