// The runtime page driven as a user drives it, with mouse and keyboard, on the runtime's fakes: the
// VM's sizes and what saves them, the enabling rules, the confirmations, the network section's
// bindings, the console snapshot and the terminal contexts that the page loads when shown.

#include "app/dashboard/pages/runtime_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/section_page.h"
#include "app/shell/login_view.h"
#include "app/views/controls.h"
#include "app/views/sheet.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// Scrolls the column that holds `widget` to it, as a user does before clicking there.
void scrollTo(QWidget* widget)
{
    // The nearest scroll area above the widget wins, and outer ones are left alone. A widget that
    // is in none is simply not scrolled.
    for (QWidget* holder = widget->parentWidget(); holder != nullptr; holder = holder->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(holder)) {
            scroll->ensureWidgetVisible(widget);
            return;
        }
}

// The constructor prepares the Docker tool's answers but builds no page, so a test can still
// change settings, limits or answers before it calls showPage. Widgets are found by object name in
// whatever window is current.
class RuntimePageTest : public RuntimeFixture {
protected:
    RuntimePageTest()
    {
        // The Docker tool answers "context ls" and "context show" from files; a file "fail-<sub>"
        // fails that run, and a file "hold" keeps every run waiting until it is removed.
        fs::create_directories(answers);
        // The two plugins only need to exist and succeed; they answer nothing.
        writeScript(tool("cli-plugins/docker-compose"), "exit 0");
        writeScript(tool("cli-plugins/docker-buildx"), "exit 0");
        // The call is recorded before the script looks for "hold", so the calls file exists as
        // soon as the tool runs, even while it is kept waiting. The failure is checked after the
        // hold, and the subcommand is read from the fourth argument.
        writeScript(tool("bin/docker"), recordCallLine(calls) + "a='" + answers + "'\n" + R"(
while [ -e "$a/hold" ]; do sleep 0.05; done
[ -e "$a/fail-$4" ] && { echo "context $4 refused" >&2; exit 1; }
case "$4" in
  ls) cat "$a/ls" ;;
  show) cat "$a/show" ;;
esac)");
        // The usual answers: two contexts, of which "desktop-linux" is the current one. A test
        // replaces them by calling answer again before the page is shown.
        answer("ls", "default\ndesktop-linux\n");
        answer("show", "desktop-linux\n");
    }

    // A load of the contexts that is still under way ends before the runtime does.
    ~RuntimePageTest() override
    {
        // The order matters. While "hold" exists the tool never ends and settle would have nothing
        // to wait for but a running process. The page goes next, and only then are its last loads
        // waited out, while the runtime and the model still exist.
        fs::remove(paths::join(answers, "hold"));
        window.reset();
        settle();
    }

    // Waits until background work has really ended. The handling of one finished job can start the
    // next, so a single look at the counter is not enough.
    static void settle()
    {
        // Three turns in a row must be quiet; work found in flight after a turn sets the count
        // back to zero.
        for (int quietTurns = 0; quietTurns < 3;) {
            waitUntil([] { return async::blockingWorkInFlight() == 0; });
            QCoreApplication::processEvents();
            quietTurns = async::blockingWorkInFlight() == 0 ? quietTurns + 1 : 0;
        }
    }

    std::string tool(const std::string& name) const { return paths::join(resourcesFolder, "DockerTools/" + name); }
    // The file is overwritten each time. An empty text still creates it, which is all that a
    // "fail-" file needs, since the script only asks whether it exists.
    void answer(const std::string& name, const std::string& text) const
    {
        std::ofstream(paths::join(answers, name)) << text;
    }

    // The page in the dashboard's own column, in a window of the dashboard's smallest size.
    void showPage() { showPage(model); }
    // Replaces the window of an earlier call, if there is one. The model must outlive the window,
    // so a test that passes a model of its own has to reset the window before that model goes.
    void showPage(DashboardModel& shown)
    {
        window = std::make_unique<QWidget>();
        window->resize(1050, 650);
        auto* layout = new QVBoxLayout(window.get());
        // The section is chosen before the column is built, so that the runtime page is there from
        // the start.
        shown.setSection("Runtime");
        layout->addWidget(new SectionPage(shown, window.get()));
        showWindow();
        // This ends only the helper, not the test that called it; the failure is still recorded.
        ASSERT_NE(window->findChild<RuntimePage*>(), nullptr);
    }

    // Keyboard focus only takes effect in an active window, and many tests here type into fields,
    // so being visible is not enough.
    void showWindow()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Records a missing widget under its name and returns null. Where absence is the expected
    // result, the tests call findChild themselves.
    template <class Widget = QWidget>
    Widget* named(const char* name) const
    {
        auto* found = window->findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The row a control stands in is shown; hidden rows hide what they hold.
    bool shown(const char* name) const { return named(name)->isVisibleTo(window.get()); }

    // A click where the user clicks: the page is scrolled to the button first.
    void clickButton(QAbstractButton* button) const
    {
        scrollTo(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void click(const char* name) { clickButton(named<QAbstractButton>(name)); }
    // The steppers share the names of their parts, such as "stepper-up", so a part has to be
    // searched inside its own stepper and not in the whole window.
    void clickStepper(const char* stepper, const char* part)
    {
        clickButton(named<Stepper>(stepper)->findChild<QAbstractButton*>(QString::fromUtf8(part)));
    }

    // The open confirmation, answered with its confirming or its cancel button.
    Confirmation* openConfirmation() const
    {
        // A confirmation can still be a child of the window after it was answered, so only an open
        // one counts. Null means that nothing is being asked.
        for (Confirmation* question : window->findChildren<Confirmation*>())
            if (question->isOpen())
                return question;
        return nullptr;
    }
    void answerConfirmation(bool confirm)
    {
        Confirmation* question = openConfirmation();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(confirm ? question->confirmButton() : question->cancelButton(), Qt::LeftButton);
        // Lets the question close and the events posted by the answer run before the caller looks
        // at the result.
        QCoreApplication::processEvents();
    }

    // Runs the runtime's own start against the fakes, which saves the settings and creates a
    // machine. Tests that only care about the flag call setRunning instead.
    void startVM() { awaitMovingClock(runtime->start()); }

    // Rows of the page's groups that are shown but show nothing: a row must come and go with
    // what it holds.
    int emptyShownRows() const
    {
        // A group is recognised by the rules between its rows. It usually has several of them, and
        // the set keeps it from being counted more than once.
        std::set<QWidget*> groups;
        for (QWidget* rule : window->findChildren<QWidget*>(QStringLiteral("form-rule")))
            groups.insert(rule->parentWidget());
        int empty = 0;
        for (QWidget* group : groups)
            for (QWidget* row : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Rules are no rows, and a row that is itself hidden takes no space, so neither
                // can be an empty row.
                if (row->objectName() == QStringLiteral("form-rule") || row->isHidden())
                    continue;
                bool showsSomething = false;
                // One visible part at any depth is enough. A row that is shown while all its parts
                // are hidden would leave a blank strip between two rules.
                for (QWidget* part : row->findChildren<QWidget*>())
                    showsSomething = showsSomething || part->isVisibleTo(window.get());
                empty += showsSomething ? 0 : 1;
            }
        return empty;
    }

    // The order of these members matters: the runtime is made before the model that refers to it,
    // and the window, declared last, is destroyed first. All of them exist before the
    // constructor's body writes the tool's scripts.
    const std::string answers = folder / "answers";
    const std::string calls = folder / "calls";
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    DashboardModel model{*runtime};
    std::unique_ptr<QWidget> window;
};

// ---- Linux-VM ---------------------------------------------------------------------------------------

TEST_F(RuntimePageTest, ShowingThePageWritesNoSettingBackEvenOutOfRange)
{
    // More CPUs and memory than this host offers, a data disk off the 8 GiB steps, a custom MAC
    // address and a manual network: the controls cannot all show them as they stand.
    RuntimeSettings stored = runtime->settings();
    stored.cpus = 64;
    stored.memoryGiB = 4096;
    stored.dataGiB = 61;
    // The spaces around the address are deliberate: tidying them up would already count as writing
    // the setting back.
    stored.customVMMACAddress = " 02:00:00:00:00:01 ";
    VMNetworkSettings network;
    network.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    network.address = "192.168.1.50";
    VMIPv6Settings ipv6;
    ipv6.mode = VMIPv6Mode::manual;
    // Cut to 32 bits this number would be 64, a perfectly ordinary prefix. The check for 128 at
    // the end can therefore tell limiting from cutting.
    ipv6.prefix = (std::int64_t{1} << 32) + 64; // no int holds it
    network.setIPv6Configuration(ipv6);
    stored.setNetworkConfiguration(network);
    stored.setCreatesIPv6Containers(true);
    runtime->setSettings(stored);
    // The selection starts on a different context from the one "show" will answer, so its change
    // tells the test that the load is over.
    model.setTerminalSelection("desktop-linux");
    answer("show", "default\n");
    // The folder exists and the file does not, so a save would succeed and leave a trace that the
    // check below finds.
    fs::create_directories(dataFolder);
    fs::remove(RuntimeSettings::file());

    showPage();
    // Waiting for the load puts the checks after everything the page does on being shown, not just
    // after its construction.
    waitUntil([&] { return model.terminalSelection() == "default"; });
    EXPECT_EQ(runtime->settings(), stored);
    EXPECT_FALSE(fs::exists(RuntimeSettings::file())) << "the page saves nothing";
    EXPECT_EQ(named<QLabel>("vmState")->text(), QStringLiteral("Gestoppt"));
    // The names carry the stored numbers even where the control's range or step does not reach
    // them, so the user is told the real value.
    EXPECT_EQ(named<Stepper>("cpus")->accessibleName(), QStringLiteral("CPU-Kerne: 64"));
    EXPECT_EQ(named<Stepper>("dataGiB")->accessibleName(), QStringLiteral("Datendisk bei Ersterstellung: 61 GiB"));
    EXPECT_EQ(named<Stepper>("ipv6Prefix")->value(), 128) << "the nearest end, not the number cut to an int";
}

TEST_F(RuntimePageTest, ACPUChangeIsKeptInMemoryAndSavedByTheNextStart)
{
    RuntimeSettings stored = runtime->settings();
    // A known start value: one click gives 3 and one key press gives 4.
    stored.cpus = 2;
    runtime->setSettings(stored);
    showPage();
    auto* cpus = named<Stepper>("cpus");
    ASSERT_TRUE(cpus->isEnabled());

    clickStepper("cpus", "stepper-up");
    EXPECT_EQ(runtime->settings().cpus, 3);
    EXPECT_EQ(cpus->accessibleName(), QStringLiteral("CPU-Kerne: 3"));
    // The second change goes through the number field, because the arrow button and the keyboard
    // are separate ways in and both must reach the settings.
    auto* field = cpus->findChild<QSpinBox*>(QStringLiteral("stepper-field"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(runtime->settings().cpus, 4);
    EXPECT_FALSE(fs::exists(RuntimeSettings::file())) << "only in memory until an operation saves";

    // The change applies to the next start, which saves it; while the VM runs the sizes are
    // locked, so a change always waits for the VM to be stopped and started again.
    startVM();
    // load() reads the file, so this proves the save, while the next line proves that the machine
    // was built with the same number.
    EXPECT_EQ(RuntimeSettings::load().cpus, 4);
    EXPECT_EQ(machine().configuration().cpus, 4u);
    EXPECT_FALSE(cpus->isEnabled());
    EXPECT_FALSE(named<Stepper>("memoryGiB")->isEnabled());
    EXPECT_FALSE(named<Stepper>("dataGiB")->isEnabled());
    // The field is locked now, so the same key that worked before the start must leave the 4
    // alone.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(runtime->settings().cpus, 4);

    awaitMovingClock(runtime->stop());
    EXPECT_TRUE(cpus->isEnabled());
}

TEST_F(RuntimePageTest, TheSizesStayWithinWhatTheHostOffers)
{
    const struct {
        std::int64_t processors;
        unsigned machineMaximum;
        // The smaller of the two limits, but at least 1: 16 processors with a machine limit of 8
        // give 8, 4 with 8 give 4, and an unknown count of 0 still offers 1.
        std::int64_t offered;
    } cases[] = {{16, 8, 8}, {4, 8, 4}, {0, 8, 1}, {1, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(offeredCPUMaximum(c.processors, c.machineMaximum), c.offered) << c.processors;

    // The limits are set before the page is built. Half a GiB holds no whole GiB, so the memory
    // range would end at 0 if it were not raised to 1.
    machines.limitsValue.maximumCPUs = 1;
    machines.limitsValue.maximumMemoryBytes = std::uint64_t{512} << 20;
    RuntimeSettings stored = runtime->settings();
    // One step of 8 below the upper end, so a single click reaches 1024 and must then disable the
    // arrow.
    stored.dataGiB = 1016;
    runtime->setSettings(stored);
    showPage();
    const auto range = [&](const char* name) {
        auto* field = named<Stepper>(name)->findChild<QSpinBox*>(QStringLiteral("stepper-field"));
        return std::pair(field->minimum(), field->maximum());
    };
    EXPECT_EQ(range("cpus"), std::pair(1, 1));
    EXPECT_EQ(range("memoryGiB"), std::pair(1, 1)) << "never below 1";
    EXPECT_EQ(range("dataGiB"), std::pair(8, 1024));

    clickStepper("dataGiB", "stepper-up");
    EXPECT_EQ(runtime->settings().dataGiB, 1024);
    EXPECT_FALSE(named<Stepper>("dataGiB")->findChild<QAbstractButton*>(QStringLiteral("stepper-up"))->isEnabled());
    // Stepping down from the end must still work and gives 1016 again.
    clickStepper("dataGiB", "stepper-down");
    EXPECT_EQ(runtime->settings().dataGiB, 1016);
}

TEST_F(RuntimePageTest, ButtonsFollowThePublishedFlags)
{
    showPage();
    // Everything defaults to false, so each case below names only the flags that are set.
    struct State {
        bool running = false, busy = false, command = false, maintenance = false, starting = false,
             updateAvailable = false, recovery = false;
    };
    // Read from the table: guest follows running alone; check needs a running VM without other
    // work or a command; update needs an available update as well; restore needs a recovery but no
    // running VM, and is allowed even during a start; the base image is blocked by any activity.
    struct Enabled {
        bool baseImage, check, update, restore, guest;
    };
    const struct {
        State state;
        Enabled enabled;
    } cases[] = {
        {{}, {true, false, false, false, false}},
        {{.recovery = true}, {true, false, false, true, false}},
        {{.running = true}, {true, true, false, false, true}},
        {{.running = true, .updateAvailable = true}, {true, true, true, false, true}},
        {{.running = true, .busy = true, .updateAvailable = true, .recovery = true},
         {false, false, false, false, true}},
        {{.running = true, .command = true, .updateAvailable = true, .recovery = true},
         {false, false, false, false, true}},
        {{.running = true, .maintenance = true}, {false, true, false, false, true}},
        {{.starting = true, .recovery = true}, {false, false, false, true, false}},
    };
    // All seven flags are written in every round, so nothing is carried over from the case before.
    for (const auto& c : cases) {
        runtime->setRunning(c.state.running);
        runtime->setBusy(c.state.busy);
        runtime->setCommandRunning(c.state.command);
        runtime->setEngineMaintenance(c.state.maintenance);
        runtime->setStarting(c.state.starting);
        runtime->setEngineUpdateAvailable(c.state.updateAvailable);
        runtime->setEngineRecoveryAvailable(c.state.recovery);
        // The page's own rules; during maintenance the column disables the whole page besides.
        const auto* page = window->findChild<RuntimePage*>();
        const auto enabled = [&](const char* name) { return named(name)->isEnabledTo(page); };
        const Enabled is{enabled("updateBaseImage"), enabled("checkDockerUpdates"), enabled("updateEngine"),
                         enabled("restoreEngine"), enabled("showGuestStatus")};
        // Comparing the five buttons as one tuple shows the complete picture when a case fails,
        // not just the first wrong button.
        EXPECT_EQ(
            std::tuple(is.baseImage, is.check, is.update, is.restore, is.guest),
            std::tuple(c.enabled.baseImage, c.enabled.check, c.enabled.update, c.enabled.restore, c.enabled.guest))
            << "running " << c.state.running << " busy " << c.state.busy << " command " << c.state.command
            << " maintenance " << c.state.maintenance << " starting " << c.state.starting;
    }
    EXPECT_FALSE(named("stepper-up")->isEnabled() && runtime->running()) << "sizes locked while running";
}

// What the page and a section that needs the VM say while the VM starts, runs and stops: a
// section waits as for a stopped runtime until the VM runs, and the address reads "stopped" until
// the first synchronisation reads one and again after the stop.
TEST_F(RuntimePageTest, TheStartAndTheStopAsThePageAndASectionShowThem)
{
    showPage();
    // The labels are looked up by name at each call, so no pointer is kept across the section
    // changes that the placeholder helper makes.
    const auto shows = [this](const char* state, const char* address) {
        EXPECT_EQ(named<QLabel>("vmState")->text().toStdString(), state);
        EXPECT_EQ(named<QLabel>("assignedIP")->text().toStdString(), address) << state;
    };
    // The stopped placeholder's headline and its call to start, as a resource section shows them.
    const auto placeholder = [this] {
        // Goes to a section that needs the VM, collects its non-empty labels in one line, and
        // returns to the runtime page so that the state labels can be read again.
        model.setSection("Container");
        QStringList texts;
        for (QLabel* label : named("stoppedPlaceholder")->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        model.setSection("Runtime");
        return texts.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string stopped =
        "Runtime ist gestoppt | VM starten. Das mitgelieferte Linux-Image wird automatisch eingerichtet.";
    shows("Gestoppt", "VM ist gestoppt");
    EXPECT_EQ(placeholder(), stopped);

    // The start waits for the engine's first answer.
    guest.onEngine("GET", "/_ping", guest.heldUntilReleased(FakeResponse{200, "OK"}));
    // The start is kept in a variable and not awaited yet. It runs until it needs the held answer,
    // which lets the test look at the page in the middle of it.
    QCoro::Task<> start = runtime->start();
    ASSERT_TRUE(waitUntil([this] {
        // Time stands still on the test's clock, so it has to be pushed whenever the start is
        // sleeping. The loop ends when the ping has reached the guest and is held there.
        if (clock.pendingAlarms() > 0)
            clock.advance(std::chrono::milliseconds(100));
        return guest.held() > 0;
    }));
    // Makes sure that the texts below are those of a start under way, not of one that has already
    // failed or finished.
    ASSERT_TRUE(runtime->starting());
    shows("Linux/Docker starten ...", "VM ist gestoppt");
    EXPECT_EQ(placeholder(), stopped);
    // Without the release the ping would never be answered, and awaiting the start would not end.
    guest.release();
    awaitMovingClock(std::move(start));
    EXPECT_EQ(named<QLabel>("vmState")->text().toStdString(), "Läuft");
    // The address is read by a synchronisation that comes after the start, so it needs its own
    // wait, again with the clock pushed along.
    ASSERT_TRUE(waitUntil([this] {
        if (clock.pendingAlarms() > 0)
            clock.advance(std::chrono::milliseconds(500));
        return runtime->assignedIP() == "10.0.2.15";
    }));

    // A graceful stop that the machine holds: the VM still runs and keeps its address.
    machine().holdStops = true;
    QCoro::Task<> stop = runtime->stop();
    // The stop has reached the machine but not ended there, which is the only moment at which the
    // shutdown text and the old address appear together.
    ASSERT_TRUE(waitUntil([this] { return machine().stopHeld(); }));
    shows("Wird heruntergefahren …", "10.0.2.15");
    machine().releaseStop();
    awaitMovingClock(std::move(stop));
    shows("Gestoppt", "VM ist gestoppt");
    EXPECT_EQ(placeholder(), stopped);
}

TEST_F(RuntimePageTest, StatusRowsAndProgressComeAndGoWithTheirTexts)
{
    showPage();
    EXPECT_FALSE(shown("baseImageStatus"));
    EXPECT_FALSE(shown("engineUpdateStatus"));
    // The texts are set on the runtime directly; no update has to run for the rows to appear. Each
    // row depends on its own text only.
    runtime->setEngineUpdateStatus("Installiert: 26.1.5");
    runtime->setBaseImageStatus("Basisimage aktualisiert.");
    EXPECT_TRUE(shown("engineUpdateStatus"));
    EXPECT_EQ(named<QLabel>("engineUpdateStatus")->text(), QStringLiteral("Installiert: 26.1.5"));
    EXPECT_TRUE(shown("baseImageStatus"));
    runtime->setEngineUpdateStatus("");
    // An empty text hides the whole row, not just its label.
    EXPECT_FALSE(shown("engineUpdateStatus"));
    // Until a version is known the label shows a dash, so this row never stands empty.
    EXPECT_EQ(named<QLabel>("engineVersion")->text(), QStringLiteral("\u2014"));
    runtime->setEngineVersion("26.1.5");
    EXPECT_EQ(named<QLabel>("engineVersion")->text(), QStringLiteral("26.1.5"));

    // One spinner each: the engine's only while maintenance runs without a base-image update.
    const auto spinning = [this] {
        // Counting the visible spinners, not naming them, also catches a second one that turns
        // where it should not.
        int visible = 0;
        for (const Spinner* spinner : window->findChildren<Spinner*>())
            visible += spinner->isVisibleTo(window.get()) ? 1 : 0;
        return visible;
    };
    EXPECT_EQ(spinning(), 0);
    runtime->setEngineMaintenance(true);
    EXPECT_EQ(spinning(), 1);
    // Both flags are set now. If the engine's spinner ignored the second one, two would be
    // turning.
    runtime->setBaseImageUpdating(true);
    EXPECT_EQ(spinning(), 1) << "the base image's spinner instead";
    runtime->setEngineMaintenance(false);
    runtime->setBaseImageUpdating(false);
    EXPECT_EQ(spinning(), 0);
}

TEST_F(RuntimePageTest, AHardStopAsksFirstAndCancellingChangesNothing)
{
    showPage();
    EXPECT_FALSE(named("forceStop")->isEnabled());
    startVM();
    ASSERT_TRUE(named("forceStop")->isEnabled());

    click("forceStop");
    // The question must be open before the key is sent, otherwise the press would prove nothing
    // about its default button.
    Confirmation* question = openConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmation-title"))->text(),
              QStringLiteral("VM hart stoppen?"));
    QTest::keyClick(question, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(openConfirmation(), nullptr) << "Return answers with the default, Abbrechen";
    EXPECT_TRUE(runtime->running());

    click("forceStop");
    answerConfirmation(false);
    EXPECT_TRUE(runtime->running());
    // The VM still running is not enough: a stop that was started and then refused would show up
    // as an operation.
    EXPECT_EQ(runtime->activeOperations(), 0);

    click("forceStop");
    answerConfirmation(true);
    // Both conditions are needed, because the VM can already be down while the operation that
    // stopped it is still finishing.
    waitUntil([&] { return !runtime->running() && runtime->activeOperations() == 0; });
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_FALSE(named("forceStop")->isEnabled());
}

TEST_F(RuntimePageTest, MaintenanceActionsRunOnlyWhenConfirmed)
{
    showPage();
    startVM();
    // Set by hand after the start, because the restore and update buttons stay disabled without
    // these flags and could not be clicked.
    runtime->setEngineRecoveryAvailable(true);
    runtime->setEngineUpdateAvailable(true);
    const struct {
        const char* button;
        QString title;
    } cases[] = {
        {"updateBaseImage", QStringLiteral("Basisimage aktualisieren?")},
        {"updateEngine", QStringLiteral("Docker Engine aktualisieren?")},
        {"restoreEngine", QStringLiteral("System und Docker-Daten zurücksetzen?")},
    };
    for (const auto& c : cases) {
        click(c.button);
        Confirmation* question = openConfirmation();
        ASSERT_NE(question, nullptr) << c.button;
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmation-title"))->text(), c.title);
        EXPECT_EQ(question->confirmButton()->text(), QStringLiteral("Fortfahren"));
        // Every question is cancelled first. Nothing may run, so the next round finds the same
        // enabled buttons.
        answerConfirmation(false);
        EXPECT_TRUE(runtime->running()) << c.button;
        EXPECT_EQ(runtime->activeOperations(), 0);
    }

    // Confirmed, the action runs as a tracked operation of the runtime.
    QSignalSpy changes(runtime.get(), &RuntimeManager::changed);
    click("restoreEngine");
    answerConfirmation(true);
    // The clock has to move for the action to get past its waits. The condition would also hold if
    // nothing had ever started, which is why the signals are counted afterwards.
    waitUntil([&] {
        if (clock.pendingAlarms() > 0)
            clock.advance(std::chrono::milliseconds(100));
        return runtime->activeOperations() == 0;
    });
    int counted = 0;
    // The signal's first argument names the property that changed. The counter going from 0 to 1
    // and back to 0 gives exactly two such signals.
    for (const auto& change : changes)
        counted += change[0].value<RuntimeProperty>() == RuntimeProperty::activeOperations ? 1 : 0;
    EXPECT_EQ(counted, 2) << "counted in, and out again";
    EXPECT_TRUE(runtime->engineMaintenance() || !runtime->busy());
}

// ---- App -----------------------------------------------------------------------------------------

TEST_F(RuntimePageTest, TheAppSectionHoldsTheShellsBlocksAndOpensTheDataFolder)
{
    FakeLoginItem item;
    // Refers to the item above, which must therefore be declared first and live longer.
    LaunchAtLoginSetting login(item);
    // The blocks are handed over before the page is built, because the page asks for them while it
    // is being made. No update block is provided here.
    provideAppSettingsBlocks(
        {.launchAtLogin = [&login](QWidget* parent) { return new LaunchAtLoginSettings(login, parent); },
         .appUpdate = {}});
    std::vector<QUrl> opened;
    // The local variable hides the fixture's function of the same name from its own initialiser,
    // hence the explicit "this".
    auto services = this->services();
    services.openURL = [&opened](const QUrl& url) { opened.push_back(url); };
    // The opener has to be among the services when a runtime is made, so this half of the test
    // needs a runtime and a model of its own.
    const auto opening = std::make_unique<RuntimeManager>(std::move(services));
    DashboardModel openingModel(*opening);

    showPage(openingModel);
    // The provided blocks are shared by all pages and hold a reference to a local object. They are
    // withdrawn as soon as this page has taken its own, so that no later page can call them.
    provideAppSettingsBlocks({});
    EXPECT_NE(window->findChild<LaunchAtLoginSettings*>(), nullptr);
    click("launchAtLogin");
    EXPECT_EQ(item.calls, std::vector<std::string>{"register"});

    click("openAppDataFolder");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), dataFolder);
    EXPECT_TRUE(fs::is_directory(dataFolder));
    EXPECT_FALSE(opening->error());
    // The window belongs to the member but shows a model and a runtime local to this test. It must
    // go, and its loads must end, before those two are destroyed at the end of the test.
    window.reset();
    settle();

    // Without an opener the folder cannot be shown; a page made now has no shell blocks.
    showPage();
    EXPECT_EQ(window->findChild<LaunchAtLoginSettings*>(), nullptr);
    click("openAppDataFolder");
    EXPECT_EQ(runtime->error(), "Der App-Datenordner konnte nicht geöffnet werden.");
    // Cleared so that the error checked below can only come from the second click.
    runtime->setError(std::nullopt);
    // With a plain file at its path the folder cannot be created, so this click fails earlier than
    // the one above and reports a different error.
    fs::remove_all(dataFolder);
    std::ofstream(dataFolder) << "a file where the folder belongs";
    click("openAppDataFolder");
    EXPECT_TRUE(runtime->error() && !runtime->error()->empty()) << "the file system's error";
}

// ---- Netzwerk --------------------------------------------------------------------------------------

TEST_F(RuntimePageTest, WithoutBridgingTheSectionShowsNATAndTheMacsAddresses)
{
    runtime->setMacIPAddress(std::nullopt);
    runtime->setMacIPv6Addresses({});
    showPage();
    // Searched directly, because the helper would record the expected absence as a failure.
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("attachment")), nullptr);
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("ipv4Mode")), nullptr);
    EXPECT_EQ(named<QLabel>("macIPv4")->text(), QStringLiteral("Nicht verfügbar"));
    EXPECT_FALSE(shown("macIPv6"));
    EXPECT_EQ(emptyShownRows(), 0);
    // The page is already open, so these values can only appear if the labels follow the runtime.
    // The second row comes with the first IPv6 address and joins several with a comma.
    runtime->setMacIPAddress("192.168.1.20");
    runtime->setMacIPv6Addresses({"fd00::1", "fd00::2"});
    EXPECT_EQ(named<QLabel>("macIPv4")->text(), QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(shown("macIPv6"));
    EXPECT_EQ(named<QLabel>("macIPv6")->text(), QStringLiteral("fd00::1, fd00::2"));
    EXPECT_TRUE(named<QLabel>("attachmentNote")->text().startsWith(QStringLiteral("Privates VM-Netzwerk")));
}

// Adds a second runtime that offers bridging and shows the page on that one. The base class's
// runtime still exists, so tests here must change settings on bridgedRuntime to see any effect.
class BridgedRuntimePageTest : public RuntimePageTest {
protected:
    BridgedRuntimePageTest()
    {
        // Adapters and switch are in place before the runtime is made. The second adapter has no
        // name, so its entry in the picker falls back to its identifier, "br1".
        machines.adapterList = {{"br0", "LAN"}, {"br1", ""}};
        auto bridged = services();
        setBridgeSwitch(resourcesFolder, true);
        bridgedRuntime = std::make_unique<RuntimeManager>(std::move(bridged));
        bridgedModel = std::make_unique<DashboardModel>(*bridgedRuntime);
        showPage(*bridgedModel);
    }
    // The second runtime and its model are members of this class, so they are gone by the time the
    // base destructor runs. The window and its loads have to end here, while both still exist.
    ~BridgedRuntimePageTest() override
    {
        window.reset();
        settle();
    }

    // Goes through the options by keyboard, as a user would, instead of setting the index. Home
    // makes the result independent of the current choice.
    void choose(const char* picker, const QString& title)
    {
        auto* box = named<QComboBox>(picker);
        const int index = box->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        box->setFocus();
        // The keyboard's way through a picker: Home, then Down to the option.
        QTest::keyClick(box, Qt::Key_Home);
        for (int step = 0; step < index; ++step)
            QTest::keyClick(box, Qt::Key_Down);
        // Confirms the way through the list: an entry that cannot be chosen would throw off the
        // count of steps.
        ASSERT_EQ(box->currentIndex(), index);
    }
    void type(const char* field, const QString& text)
    {
        auto* edit = named<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        // Typing an empty string sends no key at all and would leave the selected text in place,
        // so emptying a field takes a Backspace.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    // Read afresh from the settings at each call, so a check sees the latest edit and not an
    // earlier copy.
    VMNetworkSettings network() const { return bridgedRuntime->settings().networkConfiguration(); }

    std::unique_ptr<RuntimeManager> bridgedRuntime;
    std::unique_ptr<DashboardModel> bridgedModel;
};

TEST_F(BridgedRuntimePageTest, ABridgeBringsBackTheStoredManualConfigurationAndSuggestsAGateway)
{
    // A manual configuration is stored while the attachment is still NAT, to show that the page
    // hides it without losing it.
    RuntimeSettings stored = bridgedRuntime->settings();
    VMNetworkSettings manual;
    manual.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    manual.address = "10.0.0.7";
    stored.setNetworkConfiguration(manual);
    bridgedRuntime->setSettings(stored);

    auto* attachment = named<QComboBox>("attachment");
    // NAT and the two adapters.
    EXPECT_EQ(attachment->count(), 3);
    EXPECT_EQ(attachment->itemText(1), QStringLiteral("Bridge: LAN"));
    EXPECT_EQ(attachment->itemText(2), QStringLiteral("Bridge: br1"));
    EXPECT_EQ(named<QComboBox>("ipv4Mode")->currentText(), QStringLiteral("Automatisch (DHCP)"));
    EXPECT_FALSE(named("ipv4Mode")->isEnabled());
    EXPECT_FALSE(shown("ipv4Address")) << "NAT shows no address rows, whatever is stored";
    EXPECT_EQ(emptyShownRows(), 0);

    choose("attachment", QStringLiteral("Bridge: LAN"));
    // The settings keep the adapter's identifier, not the title shown in the picker.
    EXPECT_EQ(bridgedRuntime->settings().bridgeID, "br0");
    EXPECT_TRUE(shown("ipv4Address"));
    EXPECT_TRUE(shown("ipv4Prefix"));
    EXPECT_EQ(emptyShownRows(), 0);
    EXPECT_EQ(named<QLineEdit>("ipv4Address")->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(named<QComboBox>("ipv4Mode")->currentText(), QStringLiteral("Manuell"));

    // A gateway is suggested only when the field is empty: the first address of the network, here
    // ending in .1. If the VM itself takes that address nothing is suggested, and a gateway
    // already entered is kept.
    const struct {
        QString address;
        std::string gatewayBefore;
        std::string gatewayAfter;
    } cases[] = {
        {QStringLiteral("192.168.1.50"), "", "192.168.1.1"},
        {QStringLiteral("192.168.1.1"), "", ""},
        {QStringLiteral("192.168.1.50"), "192.168.1.254", "192.168.1.254"},
    };
    for (const auto& c : cases) {
        // The gateway is set first, because editing the address is what triggers the suggestion;
        // the other order would overwrite its result.
        type("ipv4Gateway", QString::fromStdString(c.gatewayBefore));
        type("ipv4Address", c.address);
        EXPECT_EQ(network().address, c.address.toStdString());
        EXPECT_EQ(network().gateway, c.gatewayAfter) << c.address.toStdString();
    }
    EXPECT_EQ(named<QLineEdit>("ipv4Gateway")->text(), QStringLiteral("192.168.1.254"));

    // The prefix stops at 30; back to DHCP hides the rows and keeps the stored values.
    auto* prefix = named<Stepper>("ipv4Prefix");
    prefix->findChild<QSpinBox*>()->setFocus();
    for (int step = 0; step < 10; ++step)
        QTest::keyClick(prefix->findChild<QSpinBox*>(), Qt::Key_Up);
    EXPECT_EQ(network().prefix, 30);
    EXPECT_EQ(prefix->accessibleName(), QStringLiteral("IPv4-Präfix: /30"));
    choose("ipv4Mode", QStringLiteral("Automatisch (DHCP)"));
    EXPECT_FALSE(shown("ipv4Address"));
    EXPECT_EQ(network().address, "192.168.1.50");

    // A bridge chosen earlier that the host no longer offers matches no option, and stays stored.
    RuntimeSettings gone = bridgedRuntime->settings();
    gone.bridgeID = "br9";
    bridgedRuntime->setSettings(gone);
    // An index of -1 means that nothing is selected. The picker must not jump to its first entry,
    // as that would look like a choice of NAT.
    EXPECT_EQ(attachment->currentIndex(), -1);
    EXPECT_EQ(bridgedRuntime->settings().bridgeID, "br9");
}

TEST_F(BridgedRuntimePageTest, IPv6ForNewContainersAndTheMACAddressField)
{
    choose("attachment", QStringLiteral("Bridge: LAN"));
    EXPECT_FALSE(shown("ipv6Mode"));
    // One click does two things: it stores the switch for new containers and moves the VM's IPv6
    // mode to automatic, so that the mode row appears with a usable choice.
    click("ipv6ForNewContainers");
    EXPECT_TRUE(bridgedRuntime->settings().createsIPv6Containers());
    EXPECT_EQ(network().ipv6Configuration().mode, VMIPv6Mode::automatic);
    EXPECT_TRUE(shown("ipv6Mode"));
    EXPECT_EQ(named<QComboBox>("ipv6Mode")->currentText(), QStringLiteral("Automatisch (SLAAC)"));
    // The address row waits for the manual mode; SLAAC needs no typed address.
    EXPECT_FALSE(shown("ipv6Address"));
    EXPECT_EQ(emptyShownRows(), 0);
    choose("ipv6Mode", QStringLiteral("Manuell"));
    EXPECT_TRUE(shown("ipv6Address"));
    EXPECT_TRUE(shown("ipv6Prefix"));
    type("ipv6Address", QStringLiteral("fd00::5"));
    EXPECT_EQ(network().ipv6Configuration().address, "fd00::5");
    click("ipv6ForNewContainers");
    EXPECT_FALSE(bridgedRuntime->settings().createsIPv6Containers());
    EXPECT_FALSE(shown("ipv6Mode"));
    EXPECT_EQ(network().ipv6Configuration().mode, VMIPv6Mode::manual) << "switching off changes nothing else";

    EXPECT_EQ(named<QLineEdit>("vmMACAddress")->placeholderText(), QStringLiteral("Automatisch"));
    type("vmMACAddress", QStringLiteral(" 02:00:00:00:00:01 "));
    // The text is stored as typed, spaces included; the field itself does not tidy it.
    EXPECT_EQ(bridgedRuntime->settings().customVMMACAddress, " 02:00:00:00:00:01 ");
    type("vmMACAddress", {});
    // An emptied field removes the custom address altogether and does not store an empty one,
    // which is what the placeholder "Automatisch" stands for.
    EXPECT_EQ(bridgedRuntime->settings().customVMMACAddress, std::nullopt);

    // While the VM runs every control is locked and the note says why.
    bridgedRuntime->setRunning(true);
    for (const char* control : {"attachment", "ipv4Mode", "ipv6ForNewContainers", "vmMACAddress"})
        EXPECT_FALSE(named(control)->isEnabled()) << control;
    EXPECT_TRUE(named<QLabel>("attachmentNote")->text().startsWith(QStringLiteral("Direkte Bridge")));
}

// ---- Werkzeuge -------------------------------------------------------------------------------------

TEST_F(RuntimePageTest, ShownThePagePicksTheCurrentContextAndNamesTheKnownOnes)
{
    showPage();
    auto* picker = named<QComboBox>("terminalContext");
    // The titles are read only after the load has finished, because the names come from the tool's
    // answer.
    waitUntil([&] { return model.terminalSelection() == "desktop-linux"; });
    QStringList titles;
    for (int index = 0; index < picker->count(); ++index)
        titles << picker->itemText(index);
    // The dash stands for no choice. "desktop-linux" appears under its display name, and the last
    // entry is offered although the tool's list does not contain it.
    EXPECT_EQ(titles, (QStringList{"—", "default", "Docker Desktop", "Quillbarrow"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Docker Desktop"));
    EXPECT_TRUE(named("applyTerminalDefault")->isEnabled());
    runtime->setBusy(true);
    EXPECT_FALSE(named("applyTerminalDefault")->isEnabled());
    runtime->setBusy(false);

    picker->setFocus();
    // Home selects the dash, which empties the selection, and without a selection there is nothing
    // to apply.
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_EQ(model.terminalSelection(), "");
    EXPECT_FALSE(named("applyTerminalDefault")->isEnabled());

    // Known names get a display name, one of them in either spelling, and an unknown one such as
    // "colima" is shown unchanged.
    for (const auto& [name, shownAs] : {std::pair("desktop-linux", "Docker Desktop"), std::pair("orbstack", "OrbStack"),
                                        std::pair("quillbarrow", "Quillbarrow"),
                                        std::pair("Quillbarrow", "Quillbarrow"), std::pair("colima", "colima")})
        EXPECT_EQ(contextDisplayName(name), shownAs);
}

TEST_F(RuntimePageTest, AFailedLoadShowsItsErrorAndKeepsTheChoice)
{
    // A choice that differs from the current context "desktop-linux", so a load that went on after
    // the failure would be noticed.
    model.setTerminalSelection("default");
    answer("fail-ls", "");
    showPage();
    // The status leaves its initial text when the load fails, which is the sign that the page has
    // finished.
    waitUntil([&] { return runtime->terminalStatus() != "Context noch nicht eingerichtet."; });
    // The tool's own error output has to be part of the status, so that the user sees the reason;
    // the words around it are left open.
    EXPECT_NE(runtime->terminalStatus().find("context ls refused"), std::string::npos) << runtime->terminalStatus();
    EXPECT_EQ(named<QLabel>("terminalStatus")->text().toStdString(), runtime->terminalStatus());
    EXPECT_EQ(model.terminalSelection(), "default");
}

TEST_F(RuntimePageTest, LeavingThePageDuringItsLoadLeavesTheStatusAlone)
{
    // The hold is placed before the page is shown, so its first run of the tool is certain to be
    // caught.
    std::ofstream(paths::join(answers, "hold")) << "";
    showPage();
    // The script writes this file before it starts to wait, so the load is now under way but
    // cannot have an answer yet.
    waitUntil([&] { return fs::exists(calls); });
    window->hide();
    fs::remove(paths::join(answers, "hold"));
    waitUntil([] { return async::blockingWorkInFlight() == 0; });
    // A wrong late update could only arrive through an event, so the loop gives it plenty of turns
    // before the unchanged values are checked.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(runtime->terminalStatus(), "Context noch nicht eingerichtet.");
    EXPECT_EQ(model.terminalSelection(), "");
}

TEST_F(RuntimePageTest, TheConsoleIsASnapshotReadLeniently)
{
    showPage();
    // Both summaries are filled so that the click has something to clear; otherwise the check
    // below would pass by itself.
    runtime->setGuestSummary(std::string("{}"));
    runtime->setInventorySummary(InventorySummary{"Images", "{}"});
    click("showConsole");
    EXPECT_EQ(runtime->details(), "Noch keine Konsole vorhanden.");
    EXPECT_FALSE(runtime->guestSummary() || runtime->inventorySummary() || runtime->containerSummary());

    fs::create_directories(dataFolder);
    // The byte 0xff never occurs in valid UTF-8. It must become one replacement character and
    // leave the text on both sides intact.
    std::ofstream(paths::join(dataFolder, "console.log")) << "boot \xff ok\n";
    // The console is a snapshot, so the new file only appears after another click.
    click("showConsole");
    EXPECT_EQ(runtime->details(), "boot \uFFFD ok\n") << "one stray byte spoils nothing";
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);
}

TEST_F(RuntimePageTest, TheConsoleStaysWhenAnEarlierDetailLoadAnswersLate)
{
    serveGuestSockets();
    runtime->setRunning(true);
    // Both answers are held, so the two loads begin before the console is opened and end after it.
    guest.onEngine("GET", "/containers/c1/logs", guest.heldUntilReleased({200, "late logs"}));
    guest.onEngine("GET", "/images/sha256:aa/json", guest.heldUntilReleased({200, R"({"Id":"sha256:aa"})"}));
    auto logs = runtime->showLogs("c1");
    auto image = runtime->inspect("/images/sha256:aa/json");
    // Both requests must have reached the guest before the click; a load that started later would
    // rightly replace the console.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 2; }));
    showPage();

    click("showConsole");
    guest.release();
    // Both loads are awaited so that their late answers have been handled, and could have done
    // their damage, before the checks.
    await(std::move(logs));
    await(std::move(image));

    EXPECT_EQ(runtime->details(), "Noch keine Konsole vorhanden.");
    // The summary belongs to the image that was inspected; showing it beside the console would mix
    // two results.
    EXPECT_FALSE(runtime->inventorySummary());
}

TEST_F(RuntimePageTest, TheLastRefreshRowAppearsWithTheFirstCompleteRefresh)
{
    showPage();
    EXPECT_FALSE(shown("lastRefresh"));
    EXPECT_TRUE(named<QLabel>("dockerSocket")->text().endsWith(QStringLiteral("/docker.sock")));
    // The time is set by hand in place of a complete refresh, and the row must appear without the
    // page being shown again.
    runtime->setLastSynchronization(std::chrono::system_clock::now());
    EXPECT_TRUE(shown("lastRefresh"));
    EXPECT_FALSE(named<QLabel>("lastRefresh")->text().isEmpty());
}

} // namespace
} // namespace qb::test
