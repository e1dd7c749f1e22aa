// The tasks of a running VM: the poll loop, the relays' guest connections and the guest summary.

#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/host/socket_http.h"
#include "platform/async/blocking.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/formatting.h"
#include "shared/terminal_mount.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// One request to a mount server over `connection`; the server answers on the main thread.
TerminalMountReply ask(UniqueFd connection, TerminalMountRequest request)
{
    auto reply = std::async(std::launch::async, [fd = std::move(connection), request] {
        TerminalMountIO::configure(fd.get(), 10s);
        TerminalMountIO::write(request, fd.get());
        return TerminalMountIO::read<TerminalMountReply>(fd.get());
    });
    EXPECT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
    return reply.get();
}

UniqueFd terminalConnection(const std::string& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = TerminalMountIO::address(path);
    EXPECT_EQ(::connect(fd.get(), address.get(), address.length), 0) << path;
    return fd;
}

// A companion whose request the app has taken up: the server has read all of it, and the
// runtime's prepare operation has begun.
class Companion {
public:
    Companion(const std::string& path, const TerminalMountRequest& request) : fd_(terminalConnection(path))
    {
        TerminalMountIO::configure(fd_.get(), 10s);
        TerminalMountIO::write(request, fd_.get());
        EXPECT_TRUE(waitUntil([&] { return unread() == 0 && async::blockingWorkInFlight() == 0; }));
        QCoreApplication::processEvents(); // the read's outcome reaches the prepare operation
    }

    TerminalMountReply reply()
    {
        auto reply =
            std::async(std::launch::async, [fd = fd_.get()] { return TerminalMountIO::read<TerminalMountReply>(fd); });
        EXPECT_TRUE(waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }));
        return reply.get();
    }

private:
    // Bytes sent that the server has not read yet.
    int unread() const
    {
        int bytes = -1;
        ::ioctl(fd_.get(), SIOCOUTQ, &bytes);
        return bytes;
    }

    UniqueFd fd_;
};

class RunTasks : public RuntimeFixture {
protected:
    RunTasks()
    {
        serveGuestSockets();
        runtime = makeRuntime();
        runtime->setRunning(true);
    }

    std::size_t passes() const { return guest.requests("/networks").size(); }

    // Between two passes the loop sleeps on the clock.
    void sleeps()
    {
        ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; }));
    }

    // Moves the clock on to the loop's next pass and waits until that has ended.
    void nextPass()
    {
        clock.advance(3s);
        sleeps();
    }

    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RunTasks, ThePollLoopSynchronisesAtOnceAndThenEveryThreeSeconds)
{
    runtime->startRunTasks();
    sleeps();
    EXPECT_EQ(passes(), 1U);
    EXPECT_TRUE(runtime->lastSynchronization().has_value());

    clock.advance(2999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(passes(), 1U);
    clock.advance(1ms);
    sleeps();
    EXPECT_EQ(passes(), 2U);
}

TEST_F(RunTasks, APollThatMeetsAStopThatFailsKeepsTheLoopGoing)
{
    runtime->startRunTasks();
    sleeps();

    runtime->setStopping(true);
    nextPass();
    EXPECT_EQ(passes(), 2U);

    // The stop failed and the VM runs on: the lists follow the engine again.
    runtime->setStopping(false);
    guest.onEngine("GET", "/containers/json", [](const FakeRequest&) {
        return FakeResponse{200, R"([{"Id":"c1","Names":["/web"],"Image":"i","State":"running","Status":"Up"}])"};
    });
    nextPass();
    EXPECT_EQ(runtime->containers().size(), 1U);
}

TEST_F(RuntimeFixture, AfterAStopThatFailedTheListsFollowTheEngineAgain)
{
    const auto runtime = makeRuntime();
    awaitMovingClock(runtime->start());
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; })); // the poll loop sleeps

    // The guest holds the stop's request while a pass comes due, then refuses it.
    guest.onControl("POST", "/prepare-poweroff", guest.heldUntilReleased({500, R"({"message":"busy"})"}));
    auto stop = runtime->stop();
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    const auto passes = guest.requests("/networks").size();
    clock.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return guest.requests("/networks").size() == passes + 1; }));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 1; })); // that pass did not end the loop
    guest.release();
    EXPECT_THROW(await(std::move(stop)), SocketHTTPFailure);
    ASSERT_TRUE(runtime->running());

    guest.onEngine("GET", "/containers/json", [](const FakeRequest&) {
        return FakeResponse{200, R"([{"Id":"c1","Names":["/web"],"Image":"i","State":"running","Status":"Up"}])"};
    });
    clock.advance(3s);
    EXPECT_TRUE(waitUntil([&] { return runtime->containers().size() == 1; }));
    await(runtime->forceStop());
}

TEST_F(RuntimeFixture, TheMountRequestsOfARunAreRefusedWhileTheRuntimeCannotTakeThem)
{
    const auto runtime = makeRuntime();
    awaitMovingClock(runtime->start());
    const auto guestRequest = [&](TerminalMountRequest request) {
        return ask(machine().openFromGuest(channel::ports::mounts), std::move(request));
    };
    const auto terminalRequest = [&](TerminalMountRequest request) {
        return ask(terminalConnection(paths::join(socketFolder, "terminal-mounts.sock")), std::move(request));
    };
    const TerminalMountReply done{.success = true, .error = std::nullopt};
    const TerminalMountReply refused{.success = false, .error = "Runtime ist beschäftigt oder gestoppt."};
    const TerminalMountRequest nothing{};
    const BindRequirement missing{.source = paths::join(homeFolder, "missing"), .readOnly = false}; // no such folder

    struct Case {
        const char* what;
        std::function<void(bool)> hold;
        TerminalMountReply guest, terminal;
    };
    std::optional<RuntimeManager::CommandHold> dialog;
    const std::vector<Case> cases{
        {"engine maintenance", [&](bool on) { runtime->setEngineMaintenance(on); }, done, refused},
        // A command of the dialog runs: the terminal's request waits its turn, and is served.
        {"a command runs",
         [&](bool on) {
             if (on)
                 dialog.emplace(runtime->holdCommandRunning());
             else
                 dialog.reset();
         },
         done, done},
        {"the runtime is busy", [&](bool on) { runtime->setBusy(on); }, done, refused},
    };
    for (const auto& c : cases) {
        c.hold(true);
        EXPECT_EQ(guestRequest(nothing), c.guest) << c.what;
        EXPECT_EQ(terminalRequest(nothing), c.terminal) << c.what;
        c.hold(false);
    }

    // A guest that asks for a bridge gets the question scheduled, and its binds go unchecked.
    EXPECT_EQ(guestRequest({.binds = {missing}, .requireBridge = true}), done);
    EXPECT_FALSE(guestRequest({.binds = {missing}, .requireBridge = std::nullopt}).success);

    // A terminal request holds `commandRunning` while its binds are checked, also when they fail.
    std::vector<bool> commandRunning;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::commandRunning)
            commandRunning.push_back(runtime->commandRunning());
    });
    EXPECT_FALSE(terminalRequest({.binds = {missing}, .requireBridge = std::nullopt}).success);
    EXPECT_EQ(commandRunning, (std::vector<bool>{true, false}));

    await(runtime->forceStop());
}

TEST_F(RuntimeFixture, TerminalRequestsAtOnceWaitTheirTurnAndShareEachFolderOnce)
{
    const auto runtime = makeRuntime();
    awaitMovingClock(runtime->start());
    const auto socket = paths::join(socketFolder, "terminal-mounts.sock");
    std::vector<std::string> folders;
    for (const char* name : {"one", "two", "three", "four", "five", "six"}) {
        folders.push_back(paths::join(homeFolder, name));
        files::createFolders(folders.back(), 0700);
    }
    std::vector<bool> commandRunning;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::commandRunning)
            commandRunning.push_back(runtime->commandRunning());
    });

    // The first request holds the bind queue while the machine exports its folder; the others
    // arrive meanwhile, one of them asking for a folder another one asks for too, and a command of
    // the dialog runs alongside.
    machine().sharesGate.close();
    std::vector<std::unique_ptr<Companion>> companions;
    companions.push_back(std::make_unique<Companion>(socket, TerminalMountRequest{.binds = {{folders[0]}}}));
    ASSERT_TRUE(waitUntil([&] { return machine().sharesGate.waiting(); }));
    {
        const auto dialog = runtime->holdCommandRunning();
        for (std::size_t i = 1; i < folders.size(); ++i)
            companions.push_back(std::make_unique<Companion>(socket, TerminalMountRequest{.binds = {{folders[i]}}}));
        companions.push_back(
            std::make_unique<Companion>(socket, TerminalMountRequest{.binds = {{folders[2], true}, {folders[0]}}}));
    }
    EXPECT_TRUE(runtime->commandRunning()); // the dialog's command ended, the requests have not

    machine().sharesGate.open();
    for (auto& companion : companions)
        EXPECT_EQ(companion->reply(), (TerminalMountReply{.success = true, .error = std::nullopt}));
    EXPECT_EQ(commandRunning, (std::vector<bool>{true, false})); // set throughout, cleared by the last
    std::vector<std::string> shared;
    for (const auto& share : RuntimeSettings::load().shares)
        shared.push_back(share.path);
    EXPECT_EQ(shared, folders);
    await(runtime->forceStop());
}

TEST_F(RuntimeFixture, AWaitingTerminalRequestIsRefusedWhenItsTurnFindsTheRuntimeOccupied)
{
    const auto runtime = makeRuntime();
    awaitMovingClock(runtime->start());
    const auto socket = paths::join(socketFolder, "terminal-mounts.sock");
    const struct {
        const char* what;
        std::function<void(bool)> change;
    } cases[] = {
        {"a stop began", [&](bool on) { runtime->setBusy(on); }},
        {"engine maintenance began", [&](bool on) { runtime->setEngineMaintenance(on); }},
        {"the VM no longer runs", [&](bool on) { runtime->setRunning(!on); }},
    };
    int folder = 0;
    const auto nextFolder = [&] {
        const auto path = paths::join(homeFolder, "folder" + std::to_string(++folder));
        files::createFolders(path, 0700);
        return path;
    };
    for (const auto& c : cases) {
        machine().sharesGate.close();
        Companion first(socket, {.binds = {{nextFolder()}}});
        ASSERT_TRUE(waitUntil([&] { return machine().sharesGate.waiting(); })) << c.what;
        Companion waiting(socket, {.binds = {{nextFolder()}}});
        c.change(true);
        machine().sharesGate.open();
        EXPECT_TRUE(first.reply().success) << c.what; // it was past the check
        EXPECT_EQ(waiting.reply(),
                  (TerminalMountReply{.success = false, .error = "Runtime ist beschäftigt oder gestoppt."}))
            << c.what;
        EXPECT_FALSE(runtime->commandRunning()) << c.what;
        c.change(false);
    }
    await(runtime->forceStop());
}

TEST_F(RunTasks, ThePollLoopSkipsPassesDuringMaintenanceAndEndsWhenTheVMNoLongerRuns)
{
    guest.onEngine("GET", "/images/json", [](const FakeRequest&) { return FakeResponse{500, "{}"}; });
    runtime->startRunTasks();
    sleeps();
    nextPass(); // failed passes do not end it either
    EXPECT_EQ(passes(), 2U);

    runtime->setEngineMaintenance(true);
    nextPass();
    nextPass();
    EXPECT_EQ(passes(), 2U);
    runtime->setEngineMaintenance(false);
    nextPass();
    EXPECT_EQ(passes(), 3U);

    // The loop ends at its next turn: it neither synchronises nor sleeps again.
    runtime->setRunning(false);
    clock.advance(3s);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0U);
    EXPECT_EQ(passes(), 3U);
}

TEST_F(RunTasks, AFailedTerminalSetupIsShownInTheTerminalStatus)
{
    // The resources hold no Docker tools, so the app's context cannot be prepared.
    const auto before = runtime->terminalStatus();
    runtime->startRunTasks();
    ASSERT_TRUE(waitUntil([&] { return runtime->terminalStatus() != before; }));
    EXPECT_EQ(runtime->terminalStatus(), "Mitgeliefertes Werkzeug fehlt: docker-compose");
}

TEST_F(RuntimeFixture, AStopDuringTheTerminalSetupLeavesTheTerminalStatusAlone)
{
    const std::string started = folder / "docker-started";
    const auto script = [&](const std::string& name, const std::string& body) {
        const auto path = paths::join(resourcesFolder, "DockerTools/" + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        files::writeAtomically(path, "#!/bin/sh\n" + body + "\n", 0700);
    };
    script("cli-plugins/docker-compose", "exit 0");
    script("cli-plugins/docker-buildx", "exit 0");
    script("bin/quillbarrow-cli", "exit 0");
    // The Docker tool that the setup runs hangs until it is killed.
    script("bin/docker", "echo $$ >'" + started + "'; exec sleep 60");

    const auto runtime = makeRuntime();
    const auto before = runtime->terminalStatus();
    awaitMovingClock(runtime->start());
    ASSERT_TRUE(waitUntil([&] { return files::exists(started) && !files::readAll(started).empty(); }));
    const auto tool = std::stoi(files::readAll(started));

    await(runtime->forceStop()); // its reset cancels the setup, which kills the tool
    ASSERT_TRUE(waitUntil([&] { return ::kill(tool, 0) != 0; }));
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(runtime->terminalStatus(), before);
}

TEST_F(RunTasks, AGuestConnectionOutsideARunIsNone)
{
    std::atomic<int> delivered = 0;
    runtime->connectGuestPort(channel::ports::engine)([&](int stream) { delivered = stream; });
    EXPECT_TRUE(waitUntil([&] { return delivered == -1; }));
}

// The fixture on its own, as one test leaves it behind for the next.
class EndedFixture : public RuntimeFixture {
public:
    using RuntimeFixture::serveGuestSockets;
    using RuntimeFixture::standaloneConnection;
    void TestBody() override {}
};

TEST(RuntimeFixtureLifetime, AGuestConnectionHandedOverAfterItsTestEndedIsRefused)
{
    auto ended = std::make_unique<EndedFixture>();
    ended->serveGuestSockets();
    const auto connect = ended->standaloneConnection(channel::ports::engine);
    ended.reset();
    std::atomic<int> delivered = 0;
    connect([&](int stream) { delivered = stream; });
    EXPECT_TRUE(waitUntil([&] { return delivered == -1; }));
}

TEST_F(RunTasks, TheGuestSummaryShowsTheHealthAnswer)
{
    runtime->setContainerDetailMode(ContainerDetailMode::summary);
    await(runtime->showGuestSummary());
    EXPECT_EQ(runtime->details(), prettyJSON(currentGuestHealth));
    EXPECT_EQ(runtime->guestSummary(), currentGuestHealth);
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);

    runtime->setDetails("logs");
    guest.onControl("GET", "/health", [](const FakeRequest&) { return FakeResponse{503, R"({"message":"busy"})"}; });
    EXPECT_THROW(await(runtime->showGuestSummary()), SocketHTTPFailure);
    EXPECT_EQ(runtime->details(), "logs");
    EXPECT_EQ(runtime->guestSummary(), std::nullopt);
}

} // namespace
} // namespace qb::test
