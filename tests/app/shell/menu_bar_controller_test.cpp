// The menu's actions on the runtime: which run, which are refused with a beep or silently, and
// how a failure reaches the user. The engine is the fake guest's, served on the runtime's sockets.

#include "app/shell/menu_bar_controller.h"
#include "tests/app/runtime/runtime_fixture.h"

#include <gmock/gmock.h>

namespace qb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The name carries the leading slash that the Docker engine puts before container names; the
// deletion question shows it without.
DockerContainer container(std::string id, std::string state)
{
    return DockerContainer{.Id = std::move(id), .Names = {"/web"}, .Image = "web:1", .State = std::move(state)};
}

DockerPort publicPort(std::int64_t published)
{
    return DockerPort{.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = published, .Type = "tcp"};
}

// The menu under test works on a real runtime whose engine is the fake guest, and on a desktop
// that records calls instead of acting. The menu is declared last because it takes the runtime by
// reference and its callbacks write to the counters and lists above it, so these must exist before
// it and outlive it.
class MenuBarControllerTest : public RuntimeFixture {
protected:
    MenuBarControllerTest()
    {
        serveGuestSockets();
        const auto ok = [](const FakeRequest&) { return FakeResponse{204, ""}; };
        // Just c1's actions are answered here; a test that acts on c2 adds its own routes.
        for (const char* path : {"/containers/c1/start", "/containers/c1/stop", "/containers/c1/restart"})
            guest.onEngine("POST", path, ok);
        runtime->setRunning(true);
        listContainers();
    }

    // What the menu lists; an action's re-read of the engine's list replaces it.
    void listContainers()
    {
        // One container per kind of state: c1 runs and publishes port 8080, c2 has exited, and c3
        // is paused, which allows neither start nor stop.
        DockerContainer running = container("c1", "running");
        running.Ports = std::vector{publicPort(8080)};
        runtime->setContainers({running, container("c2", "exited"), container("c3", "paused")});
    }

    MenuBarController::Desktop desktop()
    {
        return MenuBarController::Desktop{
            .openDashboard = [this] { ++dashboardShown; },
            .beep = [this] { ++beeps; },
            .copy = [this](const std::string& text) { copied.push_back(text); },
            .confirmDeletion = [this](std::string question) -> QCoro::Task<bool> {
                // The answer comes from a flag without suspending, so a test decides it before
                // choosing the deletion.
                questions.push_back(std::move(question));
                co_return confirmDeletion;
            },
            .openDockerTerminal = [this](std::vector<std::string> arguments) -> QCoro::Task<> {
                terminals.push_back(std::move(arguments));
                co_return;
            },
            .openPort = [this](DockerPort port) -> QCoro::Task<> {
                ports.push_back(port);
                co_return;
            },
            .quit = [this] { ++quits; },
            .updateChecking = [] { return false; },
            .checkForUpdates = [this] { ++updateChecks; },
            .stateLabel = [](const std::string& state) { return state; },
        };
    }

    // The engine's container actions so far, as "METHOD path".
    std::vector<std::string> containerRequests() const
    {
        // Reads are left out, because the runtime lists and inspects containers on its own and
        // those requests would blur what an action sent.
        std::vector<std::string> found;
        for (const FakeRequest& request : guest.requests())
            if (request.path().starts_with("/containers/") && request.method != "GET")
                found.push_back(request.method + " " + request.path());
        return found;
    }

    // Choosing an action starts it and returns, so tests wait here before looking at its effects.
    // A refused action never raises the flag, and the wait ends at once.
    void awaitIdle()
    {
        ASSERT_TRUE(waitUntil([this] { return !menu.actionInFlight(); }));
    }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    int dashboardShown = 0;
    int beeps = 0;
    int quits = 0;
    int updateChecks = 0;
    bool confirmDeletion = true;
    std::vector<std::string> copied;
    std::vector<std::string> questions;
    std::vector<std::vector<std::string>> terminals;
    std::vector<DockerPort> ports;
    MenuBarController menu{*runtime, desktop()};
};

TEST_F(MenuBarControllerTest, ContainerActionsSendTheirRequestOnlyWhenTheContainerAllowsIt)
{
    // An empty request list means the choice is refused. The check at the end of the loop on the
    // beep count shows that container actions are refused silently, also for an id that is not
    // listed.
    const struct {
        MenuAction action;
        std::string id;
        std::vector<std::string> requests;
    } cases[] = {
        {MenuAction::startContainer, "c2", {"POST /containers/c2/start"}},
        {MenuAction::startContainer, "c3", {}}, // paused: neither created nor exited
        {MenuAction::startContainer, "c1", {}},
        {MenuAction::stopContainer, "c1", {"POST /containers/c1/stop"}},
        {MenuAction::restartContainer, "c1", {"POST /containers/c1/restart"}},
        {MenuAction::stopContainer, "gone", {}},
        {MenuAction::containerTerminal, "c2", {}},
    };
    guest.onEngine("POST", "/containers/c2/start", [](const FakeRequest&) { return FakeResponse{204, ""}; });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        // The list is set anew for each row, since the previous action may have replaced it with
        // the engine's answer.
        listContainers();
        // The guest's log grows over the whole loop, so each row compares what came after its own
        // start. In the stop row one start request is already logged, and the comparison begins at
        // index 1.
        const auto before = containerRequests().size();
        menu.choose(test.action, test.id);
        awaitIdle();
        const auto all = containerRequests();
        EXPECT_EQ(std::vector(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), test.requests);
    }
    EXPECT_EQ(beeps, 0);

    listContainers();
    menu.choose(MenuAction::containerTerminal, std::string("c1"));
    awaitIdle();
    // The terminal sends no engine action of its own; the controller hands the command's arguments
    // to the desktop.
    EXPECT_THAT(terminals, ElementsAre(ElementsAre("exec", "-it", "c1", "/bin/sh")));
}

TEST_F(MenuBarControllerTest, WhileAnActionRunsVMItemsBeepAndContainerActionsAndQuittingDoNothing)
{
    // The guest holds back its reply, which keeps the stop in flight for as long as the test
    // needs.
    guest.onEngine("POST", "/containers/c1/stop", guest.heldUntilReleased(FakeResponse{204, ""}));
    std::vector<bool> pulses;
    QObject::connect(&menu, &MenuBarController::pulsingChanged, [&pulses](bool on) { pulses.push_back(on); });

    menu.choose(MenuAction::stopContainer, std::string("c1"));
    EXPECT_TRUE(menu.actionInFlight());
    // The stop must have reached the guest before other items are tried, so that the log checked
    // at the end has it as its one entry.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    menu.choose(MenuAction::restartContainer, std::string("c1"));
    menu.choose(MenuAction::quitApp, {});
    // The refused restart and quit are silent, while the two VM items that follow beep once each.
    EXPECT_EQ(beeps, 0);
    menu.choose(MenuAction::stopVM, {});
    menu.choose(MenuAction::restartVM, {});
    EXPECT_EQ(beeps, 2);
    // Copying, the dashboard, the update check and a published port do not wait for it.
    menu.choose(MenuAction::copyValue, std::string("abc"));
    menu.choose(MenuAction::showDashboard, {});
    menu.choose(MenuAction::checkAppUpdates, {});
    menu.choose(MenuAction::openContainerPort, PortSelection{.containerID = "c1", .port = publicPort(8080)});
    EXPECT_THAT(copied, ElementsAre("abc"));
    EXPECT_EQ(dashboardShown, 1);
    EXPECT_EQ(updateChecks, 1);
    // Opening a port runs as a task of its own, so its effect is waited for, unlike the three
    // direct calls before it.
    ASSERT_TRUE(waitUntil([&] { return ports.size() == 1; }));

    guest.release();
    awaitIdle();
    // The restart was dropped, not queued: nothing more is sent once the stop has finished.
    EXPECT_EQ(containerRequests(), std::vector<std::string>{"POST /containers/c1/stop"});
    EXPECT_EQ(quits, 0);
    // The runtime's own work (the re-read after the action) may pulse too; the pulse ends idle.
    ASSERT_TRUE(waitUntil([&] { return !menu.pulsing(); }));
    EXPECT_TRUE(pulses.front());
    EXPECT_FALSE(pulses.back());
}

TEST_F(MenuBarControllerTest, TheRuntimesOwnFlagsRefuseVMItemsWithABeep)
{
    // Each row raises one runtime flag and tries a VM item, a container action and quitting. One
    // beep in total means the VM item alone is refused audibly. The flag is lowered at the end of
    // the row, so that the next row tests its own flag and nothing else.
    const struct {
        const char* what;
        std::function<void(RuntimeManager&, bool)> flag;
        MenuAction action;
    } cases[] = {
        {"command running", [](RuntimeManager& r, bool on) { r.setCommandRunning(on); }, MenuAction::stopVM},
        {"busy", [](RuntimeManager& r, bool on) { r.setBusy(on); }, MenuAction::restartVM},
        {"maintenance", [](RuntimeManager& r, bool on) { r.setEngineMaintenance(on); }, MenuAction::stopVM},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        beeps = 0;
        test.flag(*runtime, true);
        menu.choose(test.action, {});
        menu.choose(MenuAction::stopContainer, std::string("c1"));
        menu.choose(MenuAction::quitApp, {});
        EXPECT_EQ(beeps, 1);
        EXPECT_TRUE(menu.pulsing());
        test.flag(*runtime, false);
    }
    EXPECT_TRUE(containerRequests().empty());
    EXPECT_EQ(quits, 0);

    // A backup blocks quitting too. Once it is over, the same choice goes through, which shows
    // that the flag was the reason.
    runtime->setBackupInProgress(true);
    menu.choose(MenuAction::quitApp, {});
    EXPECT_EQ(quits, 0);
    runtime->setBackupInProgress(false);
    menu.choose(MenuAction::quitApp, {});
    EXPECT_EQ(quits, 1);

    // A start is only for a stopped VM.
    menu.choose(MenuAction::startVM, {});
    // The fixture marks the VM as running, so the start is refused before any action begins.
    EXPECT_FALSE(menu.actionInFlight());
}

TEST_F(MenuBarControllerTest, AFailedActionShowsItsErrorAndEndsTheActionInFlight)
{
    guest.onEngine("POST", "/containers/c1/restart",
                   [](const FakeRequest&) { return FakeResponse{500, R"({"message":"kaputt"})"}; });
    menu.choose(MenuAction::restartContainer, std::string("c1"));
    awaitIdle();
    // The message is taken out of the engine's JSON body and put behind the status code. The
    // dashboard is brought forward, as that is where the user can see the runtime's error.
    EXPECT_EQ(runtime->error(), "HTTP 500: kaputt");
    EXPECT_EQ(dashboardShown, 1);

    // The next action runs.
    listContainers();
    menu.choose(MenuAction::stopContainer, std::string("c1"));
    awaitIdle();
    EXPECT_EQ(containerRequests().back(), "POST /containers/c1/stop");
}

TEST_F(MenuBarControllerTest, DeletionAsksFirstAndChecksAgainWhenConfirmed)
{
    // Deletion inspects the container, stops it and then deletes it. The stop is sent even though
    // c2 is listed as exited, and the 304, Docker's answer for a container already stopped, does
    // not end the deletion as a failure.
    guest.onEngine("GET", "/containers/c2/json",
                   [](const FakeRequest&) { return FakeResponse{200, R"({"State":{}})"}; });
    guest.onEngine("POST", "/containers/c2/stop", [](const FakeRequest&) { return FakeResponse{304, ""}; });
    guest.onEngine("DELETE", "/containers/c2", [](const FakeRequest&) { return FakeResponse{204, ""}; });
    confirmDeletion = false;
    menu.choose(MenuAction::deleteContainer, std::string("c2"));
    awaitIdle();
    EXPECT_THAT(questions, ElementsAre("Container web löschen? Falls er läuft, wird er zuerst gestoppt."));
    EXPECT_THAT(containerRequests(), IsEmpty());

    // Confirmed after the runtime became busy: a beep and nothing deleted.
    confirmDeletion = true;
    // Raising the flag inside the question puts the change between the check before asking and the
    // check after the answer, so just the second one can catch it.
    const auto busyBeforeAnswer = [this](std::string question) -> QCoro::Task<bool> {
        questions.push_back(std::move(question));
        runtime->setBusy(true);
        co_return true;
    };
    MenuBarController::Desktop busyDesktop = desktop();
    busyDesktop.confirmDeletion = busyBeforeAnswer;
    // The second controller shares the runtime, and its callbacks write to the same counters and
    // lists, so its beep is counted here.
    MenuBarController other{*runtime, busyDesktop};
    other.choose(MenuAction::deleteContainer, std::string("c2"));
    // No wait is needed: the question answers without suspending, so the refusal has happened when
    // choose returns.
    EXPECT_EQ(beeps, 1);
    // Left raised, the flag would refuse the confirmed deletion below as well.
    runtime->setBusy(false);

    listContainers();
    menu.choose(MenuAction::deleteContainer, std::string("c2"));
    awaitIdle();
    // The exact list also proves that the declined and the refused deletion sent nothing.
    EXPECT_THAT(containerRequests(), ElementsAre("POST /containers/c2/stop", "DELETE /containers/c2"));
}

TEST_F(MenuBarControllerTest, DetailsAndPortsCheckTheStateWhenChosen)
{
    // Details bring the dashboard forward in any case, and ask the engine only with a VM.
    runtime->setRunning(false);
    menu.choose(MenuAction::showContainer, std::string("c1"));
    EXPECT_EQ(dashboardShown, 1);
    menu.choose(MenuAction::openContainerPort, PortSelection{.containerID = "c1", .port = publicPort(8080)});
    EXPECT_EQ(beeps, 1);
    runtime->setRunning(true);

    // The selection carries the port from when the menu was built, and it is compared with the
    // container list at the time of choosing. Port 9090 is not among c1's ports, and c2 is not
    // running, so both are refused with a beep.
    const struct {
        const char* what;
        PortSelection selection;
        bool opens;
    } cases[] = {
        {"listed", {.containerID = "c1", .port = publicPort(8080)}, true},
        {"another port", {.containerID = "c1", .port = publicPort(9090)}, false},
        {"stopped container", {.containerID = "c2", .port = publicPort(8080)}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ports.clear();
        beeps = 0;
        menu.choose(MenuAction::openContainerPort, test.selection);
        // An opened port arrives through a task and has to be waited for; a refusal beeps before
        // choose returns.
        if (test.opens)
            ASSERT_TRUE(waitUntil([&] { return ports.size() == 1; }));
        EXPECT_EQ(beeps, test.opens ? 0 : 1);
    }
}

} // namespace
} // namespace qb::test
