// The toolbar's VM and terminal controls and the container cards' port buttons, driven with the
// mouse and the keyboard on the runtime of the fakes.

#include "app/dashboard/vm_controls.h"

#include <QTest>
#include <QToolButton>

#include "app/dashboard/content_view.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/launch/launcher.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

// Drives the toolbar's VM controls and the port buttons' logic against a runtime on fakes, with a
// fake desktop that records opened terminals and URLs. Clicks go from the controls through the
// model to the runtime or the launcher, and failures end in the runtime's error. The runtime's
// waits use a fake clock, so a start or stop only finishes while the test moves that clock. The
// members build on one another, from runtime and desktop to launcher, model and controls, so their
// order of declaration matters.
class VMControlsTest : public RuntimeFixture {
protected:
    VMControlsTest()
    {
        for (const char* tool :
             {"bin/docker", "bin/quillbarrow-cli", "cli-plugins/docker-compose", "cli-plugins/docker-buildx"})
            writeScript(paths::join(resourcesFolder, std::string("DockerTools/") + tool), "exit 0");
        controls.show();
    }

    QToolButton* button(const char* name) const
    {
        auto* found = controls.findChild<QToolButton*>(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // A wrong name is reported with its text.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Lets the runtime's waits pass until `condition` holds.
    void waitMovingClock(const std::function<bool()>& condition)
    {
        waitUntil([&] {
            // Time moves only when something waits for it, by 100 ms per poll, so a wait of one
            // second takes ten polls. The result of the wait is dropped, and the callers check the
            // state afterwards.
            if (clock.pendingAlarms() > 0)
                clock.advance(std::chrono::milliseconds(100));
            return condition();
        });
    }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    FakeDesktop desktop;
    Launcher launcher{*runtime, desktop, resourcesFolder};
    DashboardModel model{*runtime, &launcher};
    VMControls controls{model};
};

TEST_F(VMControlsTest, EachControlFollowsTheRuntimesFlags)
{
    const QString oldImage = "Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.";
    const QString terminal = "Linux-VM-Terminal öffnen";
    // The columns up to vmTerminal are set on the runtime, the rest are the expected controls. The
    // toggle's text follows running alone. A command, busy or maintenance blocks toggle and
    // restart, and restart also needs a running VM. The Docker terminal needs a running VM without
    // maintenance. The VM terminal also needs a guest that offers it and a finished start.
    const struct {
        const char* state;
        bool running, busy, command, maintenance, starting, vmTerminal;
        QString toggle;
        bool toggleOn, restartOn, dockerOn, vmOn;
        QString vmHelp;
    } cases[] = {
        {"stopped and idle", false, false, false, false, false, false, "Starten", true, false, false, false, terminal},
        {"stopped, old image", false, false, false, false, false, true, "Starten", true, false, false, false, terminal},
        {"running", true, false, false, false, false, true, "Stoppen", true, true, true, true, terminal},
        {"a command runs", true, false, true, false, false, true, "Stoppen", false, false, true, true, terminal},
        {"busy", true, true, false, false, false, true, "Stoppen", false, false, true, true, terminal},
        {"running an old image", true, false, false, false, false, false, "Stoppen", true, true, true, false, oldImage},
        {"engine maintenance", true, false, false, true, false, true, "Stoppen", false, false, false, false, terminal},
        {"still starting", true, false, false, false, true, true, "Stoppen", true, true, true, false, terminal},
    };
    // Each case sets all six flags, so nothing carries over from the case before.
    for (const auto& c : cases) {
        runtime->setRunning(c.running);
        runtime->setBusy(c.busy);
        runtime->setCommandRunning(c.command);
        runtime->setEngineMaintenance(c.maintenance);
        runtime->setStarting(c.starting);
        runtime->setVmTerminalAvailable(c.vmTerminal);
        EXPECT_EQ(button("vmToggle")->text(), c.toggle) << c.state;
        EXPECT_EQ(button("vmToggle")->isEnabled(), c.toggleOn) << c.state;
        EXPECT_EQ(button("vmRestart")->isEnabled(), c.restartOn) << c.state;
        EXPECT_EQ(button("dockerTerminal")->isEnabled(), c.dockerOn) << c.state;
        EXPECT_EQ(button("vmTerminal")->isEnabled(), c.vmOn) << c.state;
        // The hint about the old image appears only while the VM runs without a VM terminal. A
        // stopped VM keeps the ordinary text.
        EXPECT_EQ(button("vmTerminal")->toolTip(), c.vmHelp) << c.state;
    }
    EXPECT_EQ(button("vmRestart")->toolTip(), "VM neu starten");
    EXPECT_EQ(button("dockerTerminal")->accessibleName(), "Docker-Terminal öffnen");
    EXPECT_EQ(button("vmTerminal")->accessibleName(), "Linux-VM-Terminal öffnen");
    EXPECT_EQ(button("vmTerminal")->text(), "Linux VM");
}

TEST_F(VMControlsTest, StartsOpensBothTerminalsAndStopsTheVM)
{
    QTest::mouseClick(button("vmToggle"), Qt::LeftButton);
    // Running alone is not enough: the start may still have work open, and that would keep the
    // next controls disabled.
    waitMovingClock([&] { return runtime->running() && runtime->activeOperations() == 0; });
    EXPECT_EQ(button("vmToggle")->text(), "Stoppen");
    ASSERT_TRUE(button("vmTerminal")->isEnabled()) << "a current guest serves the VM terminal";

    // One terminal is opened by keyboard and the other by mouse, so both ways are covered.
    button("dockerTerminal")->setFocus();
    QTest::keyClick(button("dockerTerminal"), Qt::Key_Space);
    QTest::mouseClick(button("vmTerminal"), Qt::LeftButton);
    // Docker's terminal was asked for first, and the checks below rely on that order in the list.
    waitUntil([&] { return desktop.terminals.size() == 2 && runtime->activeOperations() == 0; });
    EXPECT_NE(desktop.terminals[0].text.find("docker"), std::string::npos) << desktop.terminals[0].text;
    EXPECT_NE(desktop.terminals[1].text.find("vm-terminal.sock"), std::string::npos) << desktop.terminals[1].text;
    EXPECT_EQ(runtime->error(), std::nullopt);

    QTest::mouseClick(button("vmToggle"), Qt::LeftButton);
    waitMovingClock([&] { return !runtime->running() && runtime->activeOperations() == 0; });
    EXPECT_EQ(button("vmToggle")->text(), "Starten");
    EXPECT_EQ(runtime->state(), "Gestoppt");
}

TEST_F(VMControlsTest, AFailedTerminalEndsInTheAlertsError)
{
    // The button is enabled only with a running VM, and a click on a disabled button would do
    // nothing.
    runtime->setRunning(true);
    desktop.terminalFails = true;
    QTest::mouseClick(button("dockerTerminal"), Qt::LeftButton);
    waitUntil([&] { return runtime->error().has_value(); });
    EXPECT_EQ(runtime->error(), "Terminal konnte nicht geöffnet werden: no emulator in this test");
}

TEST(PortControls, OnlyAPortTheHostCanReachOpensAndOnlyWhileItsContainerRuns)
{
    // The ports differ only in the address they are bound to, so the address alone decides the
    // differences below.
    const auto port = [](std::optional<std::string> ip) {
        return DockerPort{.IP = std::move(ip), .PrivatePort = 80, .PublicPort = 8080, .Type = "tcp"};
    };
    const std::string opens = "Veröffentlichten Port auf der VM im Browser öffnen. Der Dienst muss HTTP oder HTTPS "
                              "anbieten.";
    const std::string loopback = "Dieser Port ist nur an die Loopback-Adresse der VM gebunden.";
    const struct {
        DockerPort port;
        bool running;
        PortControl control;
    } cases[] = {
        {port("0.0.0.0"), true, {"8080 → 80/tcp", true, true, opens}},
        {port("0.0.0.0"), false, {"8080 → 80/tcp", true, false, opens}},
        {port("::"), true, {port("::").label(), true, true, opens}},
        {port("127.0.0.1"), true, {"127.0.0.1 · 8080 → 80/tcp", false, false, loopback}},
        {port("127.0.0.2"), true, {port("127.0.0.2").label(), false, false, loopback}},
        {port("::1"), true, {port("::1").label(), false, false, loopback}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portControl(c.port, c.running), c.control) << c.port.id();

    // The order counts too: HTTP comes first, then HTTPS.
    const auto menu = portSchemeMenu();
    ASSERT_EQ(menu.size(), 2U);
    EXPECT_EQ(menu[0].title + "=" + menu[0].scheme, "Mit HTTP öffnen=http");
    EXPECT_EQ(menu[1].title + "=" + menu[1].scheme, "Mit HTTPS öffnen=https");
}

TEST_F(VMControlsTest, APortOpensThroughTheLauncherAndItsFailureReachesTheAlert)
{
    const DockerPort port{.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = 8080, .Type = "tcp"};
    // The VM is still stopped here, so the attempt has to end in an error that tells the user to
    // start it.
    openPort(*runtime, launcher, port);
    waitUntil([&] { return runtime->activeOperations() == 0; });
    EXPECT_EQ(runtime->error(), "VM zuerst starten.");

    // Cleared so that the last check speaks for the second attempt only.
    runtime->setError(std::nullopt);
    serveGuestSockets();
    runtime->setRunning(true);
    openPort(*runtime, launcher, port, "https");
    waitUntil([&] { return !desktop.urls.empty() && runtime->activeOperations() == 0; });
    EXPECT_EQ(desktop.urls, (std::vector<std::string>{"https://10.0.2.15:8080"}));
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(VMControlsTest, TheWindowsToolbarCarriesThemAndWithoutALauncherNoTerminalOpens)
{
    // Both conditions for the terminals are met, so the missing launcher is the only reason left
    // for the disabled buttons below.
    runtime->setRunning(true);
    runtime->setVmTerminalAvailable(true);
    const ContentView withLauncher(*runtime, std::nullopt, &launcher);
    const auto* controls = qobject_cast<VMControls*>(withLauncher.toolbarControls());
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->findChild<QToolButton*>("dockerTerminal")->isEnabled());

    const ContentView without(*runtime);
    EXPECT_FALSE(without.toolbarControls()->findChild<QToolButton*>("dockerTerminal")->isEnabled());
    EXPECT_FALSE(without.toolbarControls()->findChild<QToolButton*>("vmTerminal")->isEnabled());
    // Starting and stopping go through the runtime and need no launcher, so the toggle stays
    // usable.
    EXPECT_TRUE(without.toolbarControls()->findChild<QToolButton*>("vmToggle")->isEnabled());
}

} // namespace
} // namespace qb::test
