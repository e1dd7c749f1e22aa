// The app around the runtime on a desktop without a tray (the offscreen platform has none): the
// window cannot hide there, so closing it asks to quit; every quit goes through the quitting
// rule; errors bring the window forward; the window keeps its geometry in the preferences.

#include "app/backup/backup_controller.h"
#include "app/launch/launcher.h"
#include "app/shell/app_delegate.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/app/shell/inert_menu_desktop.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/shell_script.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace qb::test {
namespace {

// Runs a real delegate and runtime without starting the application's event loop, except where a
// test does so itself. Members are built in the order they are declared, so the runtime and the
// preferences exist before the delegate that refers to them, and they outlive it.
class AppDelegateTest : public RuntimeFixture {
protected:
    AppDelegateTest()
    {
        // Counting the signal shows that a quit was allowed, even in tests where no event loop
        // runs that could end.
        QObject::connect(&delegate, &AppDelegate::quitting, [this] { ++quits; });
    }

    // Searched for at each call, because the box exists just while an error is shown. The window
    // has to exist, so showDashboard() comes first.
    QMessageBox* alert() const { return delegate.window()->findChild<QMessageBox*>("errorAlert"); }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    Preferences preferences{folder / "config/preferences.json"};
    AppDelegate delegate{*runtime, preferences, inertMenuDesktop()};
    int quits = 0;
};

TEST_F(AppDelegateTest, WithoutATrayClosingTheWindowAsksToQuit)
{
    delegate.showDashboard();
    ASSERT_NE(delegate.window(), nullptr);
    EXPECT_TRUE(runtime->dashboardVisible());

    // A running command is what makes the quitting rule refuse here.
    runtime->setCommandRunning(true);
    // close() returns false when the window turns down the close event, so the window stays
    // although the user asked to close it.
    EXPECT_FALSE(delegate.window()->close());
    EXPECT_TRUE(delegate.window()->isVisible());
    EXPECT_EQ(quits, 0);
    // The alert may appear after the error is set, so the test lets events run until it is there.
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->informativeText().toStdString(), *runtime->error());

    // Dismissing the alert clears the error; with nothing running the quit goes through.
    alert()->accept();
    EXPECT_EQ(runtime->error(), std::nullopt);
    runtime->setCommandRunning(false);
    delegate.window()->close();
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, AQuitAskedByQtOrTheSessionGoesThroughTheRule)
{
    delegate.showDashboard();
    // Hidden on purpose: if the window is visible further down, the error must have shown it.
    delegate.window()->hide();
    runtime->setBackupInProgress(true);
    QEvent quit(QEvent::Quit);
    // sendEvent() delivers before it returns, so the count can be checked at once.
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(runtime->error(), "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.");
    // The error brings the hidden window forward.
    ASSERT_TRUE(waitUntil([&] { return delegate.window()->isVisible(); }));

    // The earlier error has not been dismissed. The rule looks at what is running now, so an old
    // error does not hold back the next quit.
    runtime->setBackupInProgress(false);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(quits, 1);
}

// Qt closes the windows before its event loop ends: the shown window must not refuse that close
// and so cancel a quit that the rule allowed.
TEST_F(AppDelegateTest, AnAllowedQuitEndsTheEventLoopWhileTheWindowShows)
{
    delegate.showDashboard();
    // A timer of zero fires once exec() runs. Asking directly would come before the loop exists,
    // and the loop would then start with nothing left to end it.
    QTimer::singleShot(0, &delegate, [this] { delegate.requestQuitFromTerminal(); });
    QTimer stuck;
    stuck.setSingleShot(true);
    // If the window cancels the quit, the loop would run forever. After 20 seconds this ends it
    // with code 1, and the check for 0 reports the failure.
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(std::chrono::seconds(20));
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, TheQuitKeyInTheWindowGoesThroughTheRule)
{
    delegate.showDashboard();
    // Shortcuts work in the active window, so a key sent too early would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate.window()));
    runtime->setBusy(true);
    QTest::keyClick(delegate.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(runtime->error(), "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.");
    EXPECT_EQ(quits, 0);

    ASSERT_NE(alert(), nullptr);
    alert()->accept();
    runtime->setBusy(false);
    // The alert may have taken the activation, so the window has to regain it before the second
    // key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate.window()));
    QTest::keyClick(delegate.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, TheWindowStartsCentredAtItsSizeAndKeepsItsGeometry)
{
    delegate.showDashboard();
    MainWindow& window = *delegate.window();
    EXPECT_EQ(window.size(), MainWindow::initialSize);
    EXPECT_EQ(window.minimumSize(), MainWindow::smallestSize);
    EXPECT_EQ(window.objectName(), "com.Quillbarrow.dashboard");
    window.setGeometry(40, 50, 1100, 700);
    // The window's geometry has to be in the preferences after this close, because the next
    // delegate takes its size from there.
    window.close();

    // A second delegate on the same preferences plays the part of the next start of the app.
    AppDelegate later{*runtime, preferences, inertMenuDesktop()};
    later.showDashboard();
    EXPECT_EQ(later.window()->size(), QSize(1100, 700));
    // Reads the file anew, which shows that the geometry reached the disk and not just the object
    // in memory.
    Preferences reread{folder / "config/preferences.json"};
    EXPECT_NE(reread.find("NSWindow Frame Quillbarrow.dashboard"), nullptr);
}

TEST_F(AppDelegateTest, TheLanguageMenuStoresTheChoiceAndSaysWhenItTakesEffect)
{
    // Declared before the delegate that gets a pointer to it, so that it is destroyed after it.
    AppLanguage language(preferences);
    AppDelegate withLanguage{*runtime, preferences, inertMenuDesktop(), &language};
    withLanguage.showDashboard();
    MainWindow& window = *withLanguage.window();
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    // The menu bar holds the very menu object of the tray, so on a desktop without a tray the same
    // actions remain in reach.
    EXPECT_EQ(menus[0]->menu(), &withLanguage.trayMenu().menu());
    QMenu* choices = window.findChild<QMenu*>("languageMenu");
    ASSERT_NE(choices, nullptr);
    // Throws for an unknown title, which ends the test with a clear failure where a null pointer
    // would crash it.
    const auto choice = [choices](const QString& title) {
        for (QAction* action : choices->actions())
            if (action->text() == title)
                return action;
        throw std::logic_error("no such choice");
    };
    EXPECT_TRUE(choice("Systemsprache verwenden")->isChecked());

    choice("English")->trigger();
    EXPECT_TRUE(choice("English")->isChecked());
    QMessageBox* notice = window.findChild<QMessageBox*>("restartNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->windowTitle(), "Sprache gespeichert");
    notice->accept();
    // Accepting the notice leaves no restart outstanding, while the choice itself stays stored, as
    // the next check shows.
    EXPECT_FALSE(language.restartRequired());
    EXPECT_NE(preferences.find("AppleLanguages"), nullptr);

    // Back to the language the app started with: nothing to restart for.
    choice("Systemsprache verwenden")->trigger();
    EXPECT_FALSE(language.restartRequired());
    // The system language is kept as the absence of the entry, so going back to it removes the
    // entry and does not store a value.
    EXPECT_EQ(preferences.find("AppleLanguages"), nullptr);
}

TEST_F(AppDelegateTest, TheLaunchStartsTheBackupScheduleWhoseTicksRunDuePlans)
{
    // A volume plan that has long been due, and the engine listing its volume.
    files::createFolders(dataFolder, 0700);
    // The general schedule is off and one individual plan is on, so a backup that runs can come
    // from that plan alone. The raw text is split between literals, which the compiler joins; the
    // escaped slash is valid JSON and gives /nowhere.
    files::writeAtomically(
        paths::join(dataFolder, "backups.json"),
        R"({"folder":"","enabled":false,"hours":24,"keep":7,"enabledAt":0,"individualPlans":{"volume:data":)"
        R"({"kind":"volume","reference":"data","name":"data","folder":"\/nowhere","enabled":true,)"
        R"("interval":1,"unit":"hours","enabledAt":0}}})");
    guest.onEngine("GET", "/volumes", [](const FakeRequest&) {
        return FakeResponse{200, R"({"Volumes":[{"Name":"data","Driver":"local","Mountpoint":"/v"}]})"};
    });
    delegate.applicationDidFinishLaunching();
    BackupController& backups = runtime->backups();
    EXPECT_TRUE(backups.schedulerStarted());
    // The condition also moves the fixture's clock on by 100 ms at each try, so that waits
    // measured by this clock can end while the test polls.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return runtime->running() && !runtime->volumes().empty() && backups.loaded();
    }));
    // No error yet, so the one awaited below must come from a later tick and not from the launch.
    EXPECT_TRUE(backups.individualErrors().empty());

    // The next tick tries the plan; its folder is missing, which the plan's error says.
    ASSERT_TRUE(waitUntil([&] {
        // Moves on in whole seconds until a tick has come due. Waiting for working() to end as
        // well makes sure that the run is over before the test goes on and tears down its objects.
        clock.advance(std::chrono::seconds(1));
        return backups.individualErrors().contains("volume:data") && !backups.working();
    }));
    EXPECT_FALSE(runtime->error()) << "a scheduled run holds its plan back instead";
}

TEST_F(AppDelegateTest, TheWindowsToolbarOpensTerminalsThroughTheAppsLauncher)
{
    for (const char* tool :
         {"bin/docker", "bin/quillbarrow-cli", "cli-plugins/docker-compose", "cli-plugins/docker-buildx"})
        writeScript(paths::join(resourcesFolder, std::string("DockerTools/") + tool), "exit 0");
    // The launcher refers to this desktop and the delegate to the launcher, so the three are
    // declared in that order and destroyed in reverse.
    FakeDesktop terminals;
    Launcher launcher(*runtime, terminals, resourcesFolder);
    AppDelegate withLauncher{*runtime, preferences, inertMenuDesktop(), nullptr, &launcher};
    withLauncher.showDashboard();
    // Set after the window is shown, so the toolbar has to follow a change of the runtime's state.
    runtime->setRunning(true);

    auto* docker = withLauncher.window()->findChild<QToolButton*>("dockerTerminal");
    ASSERT_NE(docker, nullptr);
    EXPECT_TRUE(docker->isVisible()) << "in the window's toolbar";
    QTest::mouseClick(docker, Qt::LeftButton);
    // Waits for the opened terminal and also for the operation count to return to zero, so that no
    // work is still using the launcher when the test ends.
    ASSERT_TRUE(waitUntil([&] { return terminals.terminals.size() == 1 && runtime->activeOperations() == 0; }));
    EXPECT_EQ(runtime->error(), std::nullopt);
}

} // namespace
} // namespace qb::test
