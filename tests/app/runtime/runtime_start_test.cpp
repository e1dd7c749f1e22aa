// The VM start on the fake machine and guest: the whole way up, every way it fails, and a hard
// stop at each of its waits.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/runtime/bundled_image_installer.h"
#include "app/runtime/runtime_lock.h"
#include "app/runtime/vm_configuration.h"
#include "platform/host.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/terminal_mount.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using paths::join;

// Each test starts with a fresh, unstarted runtime from makeRuntime() and drives it through
// start(), startFailure() and endRun(). A test that needs other settings swaps the runtime for one
// built by useSettings(). The fake machines, guest and clock come from the base class.
class RuntimeStart : public RuntimeFixture {
protected:
    RuntimeStart() { runtime = makeRuntime(); }
    // The stop has to run in this body: here both the runtime and the base's fakes still exist,
    // while the base destructor would run after `runtime` is gone.
    ~RuntimeStart() override { endRun(); }

    // A runtime holds the lock of its run until a stop: end it before the next one starts.
    void endRun()
    {
        // The null check lets endRun() run twice, as when a test ends its last run itself and the
        // destructor follows.
        if (runtime)
            await(runtime->forceStop());
        runtime.reset();
    }

    // The runtime anew, on these settings.
    void useSettings(const RuntimeSettings& settings, bool nativeBridgeEnabled = false)
    {
        // The manager's constructor gets the services but not the settings, so they must be saved
        // before it is built.
        settings.save();
        auto chosen = services();
        setBridgeSwitch(resourcesFolder, nativeBridgeEnabled);
        // The new manager is built before the assignment destroys the old one, so both exist for a
        // moment. After a run, endRun() has to come first or the old lock would still be held.
        runtime = std::make_unique<RuntimeManager>(std::move(chosen));
    }

    // The start's pauses and deadlines are measured on the fake `clock`, so time has to move while
    // it is awaited; otherwise a pause between two attempts would not come due.
    void start() { awaitMovingClock(runtime->start()); }

    // The text the start fails with, or "(started)".
    std::string startFailure()
    {
        // Success becomes a string too, so that a table of cases can hold "(started)" beside the
        // error texts and compare both with one EXPECT_EQ.
        try {
            start();
        } catch (const std::exception& error) {
            return describe(error);
        }
        return "(started)";
    }

    void answerHealth(std::string body)
    {
        // `body` is captured by value because the handler stays with the guest after this call has
        // returned.
        guest.onControl("GET", "/health", [body](const FakeRequest&) { return FakeResponse{200, body}; });
    }

    bool lockIsFree() const
    {
        // The lock is taken as a discarded temporary, which is gone at the end of the statement,
        // so asking does not keep it. An AppFailure counts as "held"; any other exception goes on
        // to the test.
        try {
            (void)RuntimeLock::take(dataFolder);
            return true;
        } catch (const AppFailure&) {
            return false;
        }
    }

    // Descriptors of this process open on "runtime.lock".
    int openLocks() const
    {
        int count = 0;
        // Each entry is a link to what the descriptor has open. One that cannot be read, perhaps
        // because it was closed meanwhile, yields an empty path through the error_code overload
        // and is not counted.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            if (std::filesystem::read_symlink(entry.path(), ignored) == join(dataFolder, "runtime.lock"))
                ++count;
        }
        return count;
    }

    // After a start that failed or was stopped: nothing of the run is left.
    void expectNothingRuns(const std::string& state)
    {
        // `state` tells the two endings apart: "Start fehlgeschlagen" after an error, "Gestoppt"
        // after a hard stop. The rest must look the same for both.
        EXPECT_EQ(runtime->state(), state);
        EXPECT_FALSE(runtime->running());
        EXPECT_FALSE(runtime->busy());
        EXPECT_FALSE(runtime->starting());
        EXPECT_FALSE(runtime->forceStopping());
        EXPECT_TRUE(lockIsFree());
        for (const char* name : {"docker.sock", "control.sock", "vm-terminal.sock", "terminal-mounts.sock"})
            EXPECT_FALSE(files::exists(join(socketFolder, name))) << name;
        // No machine exists when the start failed before creating one, for example over a lock
        // held elsewhere or a data disk that could not be made.
        if (machines.last != nullptr)
            EXPECT_EQ(machines.last->state(), MachineState::stopped);
    }

    std::unique_ptr<RuntimeManager> runtime;
};

// The start gives this one message for several shortcomings of the guest, so the tests below share
// it; after a rollback it is the first line of a longer text.
constexpr const char* baseImageTooOld = "Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.";

TEST_F(RuntimeStart, BringsTheVMUpAndTheEngineWithIt)
{
    std::vector<RuntimeProperty> changes;
    // The context object of the connection. It is declared after `changes` and so destroyed first,
    // which cuts the connection while the vector still exists. The runtime outlives the test body
    // and is stopped in the fixture's destructor, where a later signal would otherwise write into
    // a dead vector.
    const QObject listening;
    QObject::connect(runtime.get(), &RuntimeManager::changed, &listening,
                     [&](RuntimeProperty p) { changes.push_back(p); });
    start();

    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(runtime->state(), "Läuft");
    EXPECT_FALSE(runtime->busy());
    EXPECT_FALSE(runtime->starting());
    EXPECT_TRUE(runtime->isReady());
    EXPECT_TRUE(runtime->macvlanPolicyAvailable());
    EXPECT_TRUE(runtime->vmTerminalAvailable());
    EXPECT_TRUE(runtime->automaticMacBindsAvailable());
    EXPECT_EQ(runtime->guestInfo(), prettyJSON(currentGuestHealth));
    EXPECT_NE(std::ranges::find(changes, RuntimeProperty::starting), changes.end());

    // The machine, from the installed image, the data disk and the stored address.
    ASSERT_EQ(machines.created, 1);
    const auto& configuration = machine().configuration();
    const auto image = join(dataFolder, "image");
    // The tag inside the kernel file, not just its path, shows that the start installed the
    // bundled image into the empty data folder.
    EXPECT_EQ(tagOf(configuration.kernel), "bundled");
    EXPECT_EQ(configuration.kernel, join(image, "vmlinuz"));
    EXPECT_EQ(configuration.initialRamdisk, join(image, "initramfs"));
    // The vectors are compared in order: the system disk must come first and the data disk second.
    EXPECT_EQ(configuration.disks, (std::vector{join(image, "system.raw"), join(dataFolder, "data.raw")}));
    EXPECT_EQ(configuration.commandLine, guestKernelCommandLine);
    EXPECT_EQ(configuration.cpus, static_cast<unsigned>(runtime->settings().cpus));
    // The cast comes before the shift so that it is done in 64 bits: 4 GiB becomes 4 << 30 =
    // 4294967296, which 32 bits cannot hold.
    EXPECT_EQ(configuration.memoryBytes, static_cast<std::uint64_t>(runtime->settings().memoryGiB) << 30);
    EXPECT_EQ(configuration.bridge, "");
    EXPECT_EQ(configuration.consoleLog, join(dataFolder, "console.log"));
    EXPECT_EQ(files::readAll(join(dataFolder, "mac-address")), configuration.macAddress.text());
    struct stat disk{};
    ASSERT_EQ(::stat(join(dataFolder, "data.raw").c_str(), &disk), 0);
    // st_size is the file's length, not the blocks it occupies: 64 << 30 is 68719476736 bytes.
    EXPECT_EQ(disk.st_size, std::int64_t{64} << 30);

    // The guest: one "/startup" with NAT's network, then the engine.
    EXPECT_EQ(guest.requests("/startup").size(), 1U);
    EXPECT_TRUE(guest.requests("/network").empty());
    EXPECT_TRUE(guest.requests("/shares").empty());
    const auto startup = json::parse(guest.requests("/startup")[0].body);
    EXPECT_EQ(startup["bridge"], false);
    // Both sides are compared as parsed values, so spacing in the payload text does not matter.
    EXPECT_EQ(startup["network"], json::parse(runtime->effectiveNetworkSettings().payload()));
    EXPECT_EQ(startup["shares"], json::Value::array());
    EXPECT_EQ(guest.requests("/_ping").size(), 1U);

    // What the run holds: the lock, the sockets, a volume finder of its own.
    EXPECT_FALSE(lockIsFree());
    for (const char* name : {"docker.sock", "control.sock", "vm-terminal.sock", "terminal-mounts.sock"})
        EXPECT_TRUE(files::exists(join(socketFolder, name))) << name;
    struct stat sockets{};
    ASSERT_EQ(::stat(socketFolder.c_str(), &sockets), 0);
    // The mask drops the file type from st_mode and leaves the permission bits: 0700 lets only the
    // owner reach the sockets.
    EXPECT_EQ(sockets.st_mode & 0777, 0700U);
    EXPECT_EQ(volumeFindersMade, 2);

    // The run's tasks: the poll loop synchronises at once, and the terminal setup has its say.
    EXPECT_TRUE(waitUntil([&] { return !guest.requests("/containers/json").empty(); }));
    EXPECT_TRUE(waitUntil([&] { return runtime->terminalStatus() != "Context noch nicht eingerichtet."; }));

    // A second start while the machine exists does nothing.
    start();
    EXPECT_EQ(machines.created, 1);
}

// A refused start returns without an error and leaves the state untouched. The data folder does
// not appear either, so the busy check comes before any work on disk.
TEST_F(RuntimeStart, AStartWhileBusyDoesNothing)
{
    runtime->setBusy(true);
    start();
    EXPECT_EQ(machines.created, 0);
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_FALSE(files::exists(dataFolder));
}

TEST_F(RuntimeStart, ARuntimeLockedElsewhereFailsBeforeAnyMachine)
{
    {
        // No start has made the data folder yet, and the lock file lives in it.
        files::createFolders(dataFolder);
        // The inner scope limits this holder's life: the lock must be free again before
        // expectNothingRuns() tries to take it.
        const auto held = RuntimeLock::take(dataFolder);
        EXPECT_EQ(startFailure(), "Diese Runtime wird bereits von einem anderen App-Prozess verwendet.");
        // The failed attempt must have closed its own descriptor; if it had kept it, the count
        // would be 2.
        EXPECT_EQ(openLocks(), 1); // only the other holder's
    }
    EXPECT_EQ(machines.created, 0);
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, TheResourcesAreLimitedToTheHostAndSaved)
{
    const auto limits = machines.limits();
    // The smaller of the two limits counts: 8 processors on a host whose machines may have 32 give
    // 8.
    const auto maximumCPUs = std::min<std::int64_t>(host::processorCount(), limits.maximumCPUs);
    const auto maximumMemory = maximumVMMemoryGiB(host::physicalMemory(), limits.maximumMemoryBytes);
    struct Case {
        std::int64_t cpus, memoryGiB, expectedCPUs, expectedMemory;
    };
    // One case lies below the range and one above: 0 CPUs and 0 GiB are raised to 1 each, while 64
    // and 4096 come down to the maxima worked out above.
    for (const auto& c : std::vector<Case>{{0, 0, 1, 1}, {64, 4096, maximumCPUs, maximumMemory}}) {
        runtime = makeRuntime();
        // Loading limits the settings as well; the start must not rely on that.
        auto unlimited = runtime->settings();
        unlimited.cpus = c.cpus;
        unlimited.memoryGiB = c.memoryGiB;
        runtime->setSettings(unlimited);

        start();
        EXPECT_EQ(runtime->settings().cpus, c.expectedCPUs);
        EXPECT_EQ(runtime->settings().memoryGiB, c.expectedMemory);
        // Loading anew shows that the corrected values were stored, and not merely changed in the
        // running manager.
        EXPECT_EQ(RuntimeSettings::load().cpus, c.expectedCPUs);
        EXPECT_EQ(RuntimeSettings::load().memoryGiB, c.expectedMemory);
        EXPECT_EQ(machine().configuration().cpus, static_cast<unsigned>(c.expectedCPUs));
        endRun();
    }
}

TEST_F(RuntimeStart, ACustomMACAddressIsTrimmedAndMustBeUnicast)
{
    RuntimeSettings settings;
    // The space in front and the newline behind stand for pasted text; both must be gone before
    // the address is parsed.
    settings.customVMMACAddress = " 52:54:00:12:34:99\n";
    useSettings(settings);
    start();
    EXPECT_EQ(machine().configuration().macAddress, MacAddress::parse("52:54:00:12:34:99"));
    // A custom address is used without being stored: the "mac-address" file is for the address the
    // app keeps when none is given.
    EXPECT_FALSE(files::exists(join(dataFolder, "mac-address")));
    endRun();

    // The first address is multicast, since the lowest bit of its first byte (01) is set. The
    // second has that bit clear, yet is refused because it is all zeros.
    for (const char* refused : {"01:00:5e:00:00:01", "00:00:00:00:00:00"}) {
        settings.customVMMACAddress = refused;
        useSettings(settings);
        // The earlier start already made a machine, so the count is compared with its value just
        // before this attempt, not with zero.
        const int created = machines.created;
        EXPECT_EQ(startFailure(), "Bitte eine gültige Unicast-MAC-Adresse eingeben.");
        EXPECT_EQ(machines.created, created);
        expectNothingRuns("Start fehlgeschlagen");
    }
}

TEST_F(RuntimeStart, AGuestServiceThatNeverAnswersWithAnObjectFailsAfterNinetySeconds)
{
    // A reply with status 200 is not enough: while the body is no JSON object the start pauses and
    // asks again until its deadline.
    answerHealth("not json");
    const auto began = clock.now();
    EXPECT_EQ(startFailure(), "Gastdienst nicht bereit. Bitte VM-Konsole prüfen.");
    EXPECT_GE(clock.now() - began, 90s);
    // The upper bound leaves room for the last pause, but not for a second round of waiting.
    EXPECT_LT(clock.now() - began, 91s);
    // At one request each 0.1 s, 90 s allow about 900; the low bound proves the repetition without
    // fixing the exact number.
    EXPECT_GT(guest.requests("/health").size(), 100U); // every 0.1 s
    EXPECT_FALSE(runtime->macvlanPolicyAvailable());
    EXPECT_FALSE(runtime->vmTerminalAvailable());
    // The engine's turn comes after the guest service is ready, so it must not have been asked.
    EXPECT_TRUE(guest.requests("/_ping").empty());
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, AnImageWithoutTheIPv6PolicyMustBeUpdatedAndItsMachineStops)
{
    // The version must be the number 1: it is missing in the first reply, 2 in the second and a
    // string in the third. The same runtime makes all three attempts, so a failed start must leave
    // it able to start again.
    for (const char* health : {R"({"parallelStartupVersion":1})", R"({"ipv6PolicyVersion":2})",
                               R"({"ipv6PolicyVersion":"1","parallelStartupVersion":1})"}) {
        answerHealth(health);
        // Counted per attempt: each failure must stop exactly the one machine it had started.
        const int stops = machines.stops;
        EXPECT_EQ(startFailure(), baseImageTooOld) << health;
        EXPECT_EQ(machines.stops, stops + 1);
        expectNothingRuns("Start fehlgeschlagen");
    }
}

TEST_F(RuntimeStart, AMissingShareFolderNeedsAGuestThatTakesIt)
{
    RuntimeSettings settings;
    settings.shares = {HostShare{.path = join(homeFolder, "gone")}};
    useSettings(settings);
    start();
    const auto shares = json::parse(guest.requests("/startup")[0].body)["shares"];
    ASSERT_EQ(shares.size(), 1U);
    // The guest is told of the missing folder so that it knows the share, but the machine gets no
    // device for it, as the empty list below shows.
    EXPECT_EQ(shares[0]["available"], false);
    EXPECT_EQ(shares[0]["tag"], "macos");
    EXPECT_EQ(shares[0]["directory"], settings.shares[0].key());
    EXPECT_TRUE(machine().configuration().shares.empty());
    endRun();

    useSettings(settings);
    // The policy version is good here, and the next test starts with less than this on a folder
    // that exists. It is the missing folder that this guest cannot take.
    answerHealth(R"({"ipv6PolicyVersion":1,"parallelStartupVersion":1})");
    EXPECT_EQ(startFailure(), baseImageTooOld);
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, TheGuestGetsItsNetworkAndSharesTheWayItKnows)
{
    RuntimeSettings nat;
    nat.shares = {HostShare{.path = homeFolder}};
    RuntimeSettings fixed = nat;
    fixed.bridgeID = "br0";
    VMNetworkSettings network;
    network.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    network.address = "192.168.1.20";
    network.gateway = "192.168.1.1";
    fixed.setNetworkConfiguration(network);
    // With the bridge switch on, the start looks "br0" up among the adapters and would fail
    // without this entry.
    machines.adapterList = {NetworkAdapter{.identifier = "br0", .displayName = "br0"}};

    struct Case {
        const char* health;
        // A reference, so it must name `nat` or `fixed`, which outlive the table; a temporary
        // would be gone before the loop reads it.
        const RuntimeSettings& settings;
        std::vector<std::string> requests; // of the three, in order
        std::string failure;
    };
    // Startup version 1 gets everything in one "/startup". With version 2, or none, the parts go
    // separately, and "/network" comes before "/shares". NAT without a network version skips
    // "/network"; a fixed address without one is refused before anything is posted.
    for (const auto& c : std::vector<Case>{
             {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":1,"networkConfigurationVersion":1})",
              nat,
              {"/startup"},
              "(started)"},
             {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":2,"networkConfigurationVersion":1})",
              fixed,
              {"/network", "/shares"},
              "(started)"},
             {R"({"ipv6PolicyVersion":1})", nat, {"/shares"}, "(started)"},
             {R"({"ipv6PolicyVersion":1})",
              fixed,
              {},
              "Das installierte Linux-Image unterstützt feste IP-Adressen noch nicht. VM stoppen und unter Runtime "
              "das enthaltene Basisimage aktualisieren. Containerdaten bleiben erhalten."},
         }) {
        // A guest of its own for each case, so that the requests recorded are those of this start
        // alone.
        FakeGuest answers;
        useSettings(c.settings, true);
        machines.onCreate = [&](FakeMachine& created) { answers.attach(created); };
        answers.onControl("GET", "/health", [&](const FakeRequest&) { return FakeResponse{200, c.health}; });
        for (const char* path : {"/startup", "/network", "/shares"})
            answers.onControl("POST", path, [](const FakeRequest&) { return FakeResponse{200, R"({"mounted":[]})"}; });
        answers.onEngine("GET", "/_ping", [](const FakeRequest&) { return FakeResponse{200, "OK"}; });

        EXPECT_EQ(startFailure(), c.failure) << c.health;
        std::vector<std::string> sent;
        // Just the POSTs count, in the order they arrived; the GETs for "/health" and "/_ping"
        // would only blur the sequence.
        for (const auto& request : answers.requests())
            if (request.method == "POST")
                sent.push_back(request.path());
        EXPECT_EQ(sent, c.requests) << c.health;
        if (!answers.requests("/network").empty())
            EXPECT_EQ(answers.requests("/network")[0].body, runtime->effectiveNetworkSettings().payload());
        if (!answers.requests("/shares").empty())
            EXPECT_EQ(json::parse(answers.requests("/shares")[0].body)["shares"], runtime->guestShareDescriptors());
        // The run must end inside the iteration, because `answers` and the machine attached to it
        // are used until the stop.
        endRun();
    }
}

TEST_F(RuntimeStart, AnEngineThatDoesNotAnswerFailsAfterThirtySeconds)
{
    guest.onEngine("GET", "/_ping", [](const FakeRequest&) { return FakeResponse{500, R"({"message":"starting"})"}; });
    const auto began = clock.now();
    EXPECT_EQ(startFailure(), "Docker wurde nicht rechtzeitig bereit.");
    EXPECT_GE(clock.now() - began, 30s);
    EXPECT_LT(clock.now() - began, 31s);
    // Once the guest service has answered it is not asked again; the 30 s are spent on the engine
    // alone.
    EXPECT_EQ(guest.requests("/health").size(), 1U);
    EXPECT_GT(guest.requests("/_ping").size(), 100U);
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, ARelayThatCannotOpenFailsTheStartAndTheOthersAreGone)
{
    // Long enough for "docker.sock" and "control.sock" in a unix socket address, not for
    // "vm-terminal.sock".
    std::string folder = this->folder / "s";
    // With the slash and the name, 90 characters become 102 for "docker.sock", 103 for
    // "control.sock" and 107 for "vm-terminal.sock". The path before padding must not exceed 90:
    // size() is unsigned, and the difference would wrap to a huge count.
    folder += std::string(90 - folder.size(), 'x');
    environment.set("QUILLBARROW_SOCKET_DIR", folder);
    EXPECT_EQ(startFailure(), "Socket-Pfad ist zu lang.");
    // expectNothingRuns() looks in the fixture's usual socket folder, so the two relays that did
    // open are checked here, in the folder used by this start.
    EXPECT_FALSE(files::exists(join(folder, "docker.sock")));
    EXPECT_FALSE(files::exists(join(folder, "control.sock")));
    // The relays open after the machine has been made, so this failure also has to stop it.
    EXPECT_EQ(machines.stops, 1);
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, ADataDiskThatCannotBeMadeFailsTheStartAndLeavesNoFile)
{
    RuntimeSettings settings;
    // A size of 0 makes the creation fail. It comes before the machine, hence no machine below,
    // and no partly made file may stay that a later start could take for the data disk.
    settings.dataGiB = 0;
    useSettings(settings);
    EXPECT_EQ(startFailure(), "Datendisk konnte nicht erstellt werden.");
    EXPECT_FALSE(files::exists(join(dataFolder, "data.raw")));
    EXPECT_EQ(machines.created, 0);
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, ABridgeMustExistWhereBridgesAreAllowed)
{
    RuntimeSettings settings;
    settings.bridgeID = "br9";
    machines.adapterList = {NetworkAdapter{.identifier = "br0", .displayName = "br0"}};
    useSettings(settings, true);
    EXPECT_EQ(startFailure(), "Netzwerkschnittstelle nicht verfügbar.");
    EXPECT_EQ(machines.created, 0);
    expectNothingRuns("Start fehlgeschlagen");
    endRun();

    // With the switch off the same unknown "br9" is no error: the choice is ignored and the
    // machine runs on NAT.
    useSettings(settings, false);
    start();
    EXPECT_EQ(machine().configuration().bridge, "");
    // The guest keeps the requests of earlier runs, so the newest "/startup" is read.
    EXPECT_EQ(json::parse(guest.requests("/startup").back().body)["bridge"], false);
    endRun();

    settings.bridgeID = "br0";
    useSettings(settings, true);
    start();
    EXPECT_EQ(machine().configuration().bridge, "br0");
    EXPECT_EQ(json::parse(guest.requests("/startup").back().body)["bridge"], true);
}

TEST_F(RuntimeStart, AnImageWithoutTheMarkerGetsItsSharesInSixteenSlots)
{
    writeImage(join(dataFolder, "image"), "older");
    // The older image is recorded under the app's current version. The start therefore keeps it
    // and does not install the bundled one over it, which the kernel's tag confirms below.
    BundledImageInstaller::recordVersion(*BundledImageInstaller::AppVersion::current(resourcesFolder),
                                         join(dataFolder, "image"));
    RuntimeSettings settings;
    const auto second = join(homeFolder, "second");
    files::createFolders(second);
    settings.shares = {HostShare{.path = join(homeFolder, "gone")}, HostShare{.path = second, .readOnly = true}};
    useSettings(settings);
    start();
    EXPECT_EQ(tagOf(machine().configuration().kernel), "older");
    const auto shares = json::parse(guest.requests("/startup")[0].body)["shares"];
    // The slot number is the share's place in the settings, counting missing folders too: "gone"
    // keeps slot 0, so "second" is "macos1" even though it is the only one attached.
    EXPECT_EQ(shares[0]["tag"], "macos0");
    EXPECT_EQ(shares[1]["tag"], "macos1");
    EXPECT_FALSE(shares[1].contains("directory"));
    EXPECT_EQ(machine().configuration().shares, std::vector{singleDirectoryShare(settings.shares[1])});
    endRun();

    settings.shares.clear();
    // One more than the sixteen slots. All seventeen name the same folder, so the limit counts
    // entries, not distinct paths.
    for (int i = 0; i < 17; ++i)
        settings.shares.push_back(HostShare{.path = homeFolder});
    useSettings(settings);
    EXPECT_EQ(startFailure(), "Für weitere Freigaben zuerst das Basisimage aktualisieren.");
}

TEST_F(RuntimeStart, AFailureAfterAnAutomaticImageUpdatePutsThePreviousImageBack)
{
    const auto image = join(dataFolder, "image");
    writeImage(image, "previous");
    // An image recorded with another version than the app's makes the start update it by itself;
    // the guest's reply, which lacks the policy version, then fails the start after the update and
    // sets off the rollback.
    BundledImageInstaller::recordVersion({.version = "0.9", .build = 1, .directorySharingVersion = 2}, image);
    writeDisk(join(dataFolder, "data.raw"), "data");
    answerHealth(R"({"parallelStartupVersion":1})");

    EXPECT_EQ(startFailure(),
              std::string(baseImageTooOld) +
                  "\nDer Stand vor der automatischen Basisimage-Aktualisierung wurde wiederhergestellt.");
    EXPECT_EQ(tagOf(join(image, "vmlinuz")), "previous");
    // The data disk existed before the update, and its content must come through the update and
    // the rollback unchanged.
    EXPECT_EQ(tagOf(join(dataFolder, "data.raw")), "data");
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, AFailedRollbackSaysSoAndKeepsTheFallback)
{
    const auto image = join(dataFolder, "image");
    writeImage(image, "previous");
    BundledImageInstaller::recordVersion({.version = "0.9", .build = 1, .directorySharingVersion = 2}, image);
    writeDisk(join(dataFolder, "data.raw"), "data");
    // The snapshot goes missing while the guest is asked, so that the rollback cannot restore it.
    guest.onControl("GET", "/health", [this](const FakeRequest&) {
        // The moment matters: "/health" is asked after the update took its snapshot and before the
        // failure it causes leads to the rollback.
        std::filesystem::remove_all(join(dataFolder, "engine-recovery"));
        return FakeResponse{200, R"({"parallelStartupVersion":1})"};
    });

    const auto failure = startFailure();
    const std::string expected = std::string(baseImageTooOld) +
                                 "\nDie automatische Wiederherstellung ist fehlgeschlagen. Die Rückfallsicherung "
                                 "bleibt im App-Datenordner erhalten.\n";
    // Just the beginning is compared, because the text of the restore's own error follows it and
    // is not fixed here.
    EXPECT_EQ(failure.substr(0, expected.size()), expected);
    EXPECT_GT(failure.size(), expected.size()); // and the restore's own error
    expectNothingRuns("Start fehlgeschlagen");
}

TEST_F(RuntimeStart, TheErrorsOfTheMachineAndTheGuestPassThroughAndTheMachineStops)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failure;
    };
    for (const auto& c : std::vector<Case>{
             {"the machine does not start",
              [this] { machines.onCreate = [](FakeMachine& m) { m.startFailure = "Die VM konnte nicht starten: x"; }; },
              "Die VM konnte nicht starten: x"},
             {"the guest refuses the startup",
              [this] {
                  guest.onControl("POST", "/startup", [](const FakeRequest&) {
                      return FakeResponse{500, R"({"message":"Guest networking did not become ready"})"};
                  });
              },
              "HTTP 500: Guest networking did not become ready"},
             {"the guest refuses the network",
              [this] {
                  // Without a startup version the network is sent on its own, which is the request
                  // this case refuses.
                  answerHealth(R"({"ipv6PolicyVersion":1,"networkConfigurationVersion":1})");
                  guest.onControl("POST", "/network",
                                  [](const FakeRequest&) { return FakeResponse{400, R"({"message":"bad network"})"}; });
              },
              "HTTP 400: bad network"},
         }) {
        // The cases overwrite handlers of the shared guest and of `machines`, so both are put back
        // first; arrange() has to come after that or its change would be lost.
        answerLikeACurrentGuest();
        machines.onCreate = [this](FakeMachine& m) { guest.attach(m); };
        c.arrange();
        runtime = makeRuntime();
        EXPECT_EQ(startFailure(), c.failure) << c.name;
        expectNothingRuns("Start fehlgeschlagen");
        endRun();
    }
}

// A hard stop at each wait of the start ends it quietly, with nothing left running.
TEST_F(RuntimeStart, AHardStopAtEachWaitEndsTheStartQuietly)
{
    struct Case {
        const char* wait;
        std::function<void(FakeGuest&)> hold; // makes the start wait there
        std::function<bool(FakeGuest&)> waiting;
    };
    // Leaves the request unanswered, so that the start hangs in that very request and not in the
    // pause between two.
    const auto held = [](std::uint16_t port, const char* method, const char* path) {
        return [port, method, path](FakeGuest& answers) {
            answers.on(port, method, path, answers.heldUntilReleased(FakeResponse{200, "{}"}));
        };
    };
    const auto holding = [](FakeGuest& answers) { return answers.held() > 0; };
    // A pause shows as an alarm waiting on the fake clock, which stands still until the test moves
    // it.
    const auto pausing = [this](FakeGuest&) { return clock.pendingAlarms() > 0; };
    // Answers at once, but with something the start does not accept: "[]" is valid JSON and no
    // object, and 500 is no ready engine. The start then goes into its pause before asking again.
    const auto answering = [](std::uint16_t port, const char* method, const char* path, FakeResponse response) {
        return [port, method, path, response](FakeGuest& answers) {
            answers.on(port, method, path, [response](const FakeRequest&) { return response; });
        };
    };
    // A flag and not a direct action, because hold() runs before the machine exists; onCreate
    // reads it and closes the new machine's gate.
    bool holdMachine = false;
    // The first case counts as waiting straight away, so its stop arrives as soon as the start
    // first gives up control.
    for (const auto& c : std::vector<Case>{
             {"the recovery cleanup", [](FakeGuest&) {}, [](FakeGuest&) { return true; }},
             {"the machine's start", [&](FakeGuest&) { holdMachine = true; },
              [this](FakeGuest&) { return machines.last != nullptr && machines.last->startGate.waiting(); }},
             {"the guest service", held(channel::ports::control, "GET", "/health"), holding},
             {"a pause for the guest service", answering(channel::ports::control, "GET", "/health", {200, "[]"}),
              pausing},
             {"the startup", held(channel::ports::control, "POST", "/startup"), holding},
             {"the engine", held(channel::ports::engine, "GET", "/_ping"), holding},
             {"a pause for the engine", answering(channel::ports::engine, "GET", "/_ping", {500, "{}"}), pausing},
         }) {
        SCOPED_TRACE(c.wait);
        FakeGuest answers;
        answerLikeACurrentGuest(answers);
        holdMachine = false;
        c.hold(answers);
        // Cleared so that a machine of the previous case is not mistaken for this one by the
        // waiting check or by expectNothingRuns().
        machines.last = nullptr;
        machines.onCreate = [&](FakeMachine& created) {
            answers.attach(created);
            if (holdMachine)
                created.startGate.close();
        };
        runtime = makeRuntime();

        bool ended = false;
        std::exception_ptr failure;
        // The coroutine reaches its captures through this closure, so the closure needs a name and
        // must live until the coroutine has ended. Called as a temporary it would be gone at the
        // first suspension.
        const auto startAndNote = [&]() -> QCoro::Task<> {
            try {
                co_await runtime->start();
            } catch (...) {
                failure = std::current_exception();
            }
            ended = true;
        };
        // A QCoro task runs at once up to its first suspension, and the test goes on while the
        // start is still under way.
        auto starting = startAndNote();
        ASSERT_TRUE(waitUntil([&] { return c.waiting(answers); }));
        await(runtime->forceStop());
        // Taken after the stop has finished, so that what comes later can only be the start's own
        // doing.
        const auto askedBefore = answers.requests().size();
        const auto stoppedAt = clock.now();
        // A machine held at its gate has to be let through, or the start would stay suspended
        // there and never see the stop.
        if (machines.last != nullptr)
            machines.last->startGate.open();
        // A pause ends when it is due, and then the start sees that it was stopped.
        ASSERT_TRUE(waitUntil([&] {
            // Time moves in steps of 100 ms and only while something waits for it, which keeps the
            // elapsed time checked below down to the one pause.
            if (clock.pendingAlarms() > 0)
                clock.advance(100ms);
            return ended;
        }));

        // The stop is no error for whoever awaits the start: it must return normally, and the
        // state is "Gestoppt", not failed.
        EXPECT_EQ(failure, nullptr) << describe(failure);
        // The start asked nothing more, and waited at most for the pause it was in.
        EXPECT_LE(answers.requests().size(), askedBefore + 1);
        EXPECT_LE(clock.now() - stoppedAt, 100ms);
        expectNothingRuns("Gestoppt");
        endRun();
    }
}

// One request to a mount server on `connection`, answered off the main thread, which serves it.
TerminalMountReply ask(UniqueFd connection, const TerminalMountRequest& request)
{
    // The descriptor moves into the task, which closes it when done. `request` may be a reference
    // because get() below waits for the thread before this function returns.
    auto reply = std::async(std::launch::async, [fd = std::move(connection), &request] {
        TerminalMountIO::configure(fd.get(), 10s);
        TerminalMountIO::write(request, fd.get());
        return TerminalMountIO::read<TerminalMountReply>(fd.get());
    });
    // Calling get() straight away would block the main thread that has to serve the request, and
    // neither side would finish; waitUntil() keeps it working until the reply is there.
    EXPECT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    return reply.get();
}

// The caller owns the connected descriptor. A failed connect marks the test as failed but still
// returns the socket.
UniqueFd connectTo(const std::string& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = TerminalMountIO::address(path);
    EXPECT_EQ(::connect(fd.get(), address.get(), address.length), 0) << path;
    return fd;
}

TEST_F(RuntimeStart, TheRunsMountServersServeTheTerminalOnlyWhileTheRuntimeIsFree)
{
    start();
    const TerminalMountRequest nothing;
    const TerminalMountReply done{.success = true};
    const TerminalMountReply refused{.success = false, .error = "Runtime ist beschäftigt oder gestoppt."};
    const auto terminal = join(socketFolder, "terminal-mounts.sock");

    // The same empty request takes both ways in: from the guest through the machine's port, and
    // from the host through the unix socket.
    EXPECT_EQ(ask(machine().openFromGuest(channel::ports::mounts), nothing), done);
    EXPECT_EQ(ask(connectTo(terminal), nothing), done);
    EXPECT_FALSE(runtime->commandRunning());

    // While a start or stop holds the runtime the terminal is refused; the guest's own requests go on.
    runtime->setBusy(true);
    // Being busy is checked per request: the server still accepts the connection and answers with
    // an error text, so the terminal gets a reason and not a broken connection.
    EXPECT_EQ(ask(connectTo(terminal), nothing), refused);
    EXPECT_EQ(ask(machine().openFromGuest(channel::ports::mounts), nothing), done);
    runtime->setBusy(false);
}

} // namespace
} // namespace qb::test
