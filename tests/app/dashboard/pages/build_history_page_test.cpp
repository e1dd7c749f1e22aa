// The "Builds" page on the runtime of the fakes and a Docker tool that answers Buildx from files:
// its builder list, its rows and actions, and that leaving it while work runs is safe.

#include "app/dashboard/pages/build_history_page.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "app/views/sheet.h"
#include "platform/async/blocking.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// Drives the real BuildHistoryView while a shell script plays the Docker tool and a fake clock
// sets the pace of the rereads. Files in the answers folder steer the script: their presence makes
// it wait, hang or fail, and list holds the records it prints. The script logs its calls, so a
// test can wait until a command has truly started before it hides or destroys the page. Time
// limits pass only when a test advances the clock, but the script's processes take real time,
// hence the waitUntil around each effect. The tests before the fixture check the builder list and
// the texts without a page.
DockerContainer container(const std::string& id, std::vector<std::string> names, const std::string& state)
{
    DockerContainer made;
    made.Id = id;
    made.Names = std::move(names);
    made.State = state;
    return made;
}

// The engine comes first and is present even without containers. A builder has to be running and
// its name has to start with buildx_buildkit_ in exactly this case; the slash in front is dropped.
// The rest are sorted by character code, which puts B before a and b.
TEST(BuildHistoryBuilders, RunningBuildKitContainersByName)
{
    struct Case {
        std::vector<DockerContainer> containers;
        Words names;
    };
    const std::string longID = "0123456789abcdef0123";
    const Case cases[] = {
        {{}, {"Docker Engine"}},
        {{container("c1", {"/buildx_buildkit_b10"}, "running")}, {"Docker Engine", "buildx_buildkit_b10"}},
        {{container("c1", {"/buildx_buildkit_b10"}, "exited")}, {"Docker Engine"}},
        {{container("c1", {"/Buildx_buildkit_x"}, "running")}, {"Docker Engine"}},
        {{container(longID, {}, "running")}, {"Docker Engine"}},
        {{container("c1", {"/buildx_buildkit_b"}, "running"), container("c2", {"/buildx_buildkit_a"}, "running"),
          container("c3", {"/buildx_buildkit_B"}, "running")},
         {"Docker Engine", "buildx_buildkit_B", "buildx_buildkit_a", "buildx_buildkit_b"}},
    };
    for (const auto& c : cases) {
        Words names;
        for (const auto& builder : historyBuilders(c.containers))
            names.push_back(builder.name);
        EXPECT_EQ(names, c.names);
    }
    // The engine has the fixed id default and no container; another builder carries its
    // container's id in both fields.
    const auto builders = historyBuilders({container("c9", {"/buildx_buildkit_x"}, "running")});
    EXPECT_EQ(builders.front(),
              (HistoryBuilder{.id = "default", .name = "Docker Engine", .containerID = std::nullopt}));
    EXPECT_EQ(builders.back(), (HistoryBuilder{.id = "c9", .name = "buildx_buildkit_x", .containerID = "c9"}));
}

TEST(BuildHistoryBuilders, StatusLabelsAndStartTimes)
{
    const std::pair<std::string, std::string> labels[] = {
        {"Completed", "Abgeschlossen"}, {"RUNNING", "Läuft"},        {"error", "Fehlgeschlagen"},
        {"Failed", "Fehlgeschlagen"},   {"canceled", "Abgebrochen"}, {"CANCELLED", "Abgebrochen"},
        {"Queued", "Queued"},
    };
    // A known status is matched whatever its case, and both spellings of cancelled lead to one
    // label. An unknown one such as Queued is shown as it came.
    for (const auto& [status, label] : labels)
        EXPECT_EQ(buildStatusLabel(status), label);

    BuildRecord record;
    record.created_at = "2024-05-01T10:00:00.5Z";
    // The fraction has to survive: .5 adds 500 ms to 1714557600000. A text in another format or an
    // absent one gives no time and no failure.
    EXPECT_EQ(buildStartTime(record)->toMSecsSinceEpoch(), 1714557600500);
    record.created_at = "2024-05-01T10:00:00Z";
    EXPECT_EQ(buildStartTime(record)->toMSecsSinceEpoch(), 1714557600000);
    record.created_at = "1 May 2024";
    EXPECT_FALSE(buildStartTime(record));
    record.created_at.reset();
    EXPECT_FALSE(buildStartTime(record));

    // The day, the month's short name, the hour and the minute in the locale's own order.
    const QDateTime start(QDate(2024, 5, 1), QTime(14, 5, 59));
    // The start is 14:05:59, and each text says 05: the seconds are cut off, not rounded.
    const std::pair<const char*, QString> locales[] = {
        {"de_DE", "1. Mai, 14:05"}, {"en_US", "May 1, 2:05 PM"}, {"en_GB", "1 May, 14:05"}, {"C", "1 May, 14:05"}};
    for (const auto& [name, text] : locales)
        EXPECT_EQ(buildStartText(start, QLocale(QString::fromLatin1(name))), text) << name;
}

// The page on a ready runtime whose Docker tool answers Buildx from files of `answers`: "list" is
// the history list, which waits while "hold-list" exists, hangs with "hang", is larger than the
// runner keeps with "huge" and fails with "refused"; while "hold" exists the deletion and the
// details wait.
class BuildHistoryPageTest : public DashboardFixture {
protected:
    // The script logs a call before it answers. Its patterns are tried in order, so history ls has
    // to come before the plain ls, which would match it too; the blanks around $* let a pattern
    // match whole words only. exec puts sleep in the shell's place, so ending the process ends the
    // wait itself. A missing list counts as an empty history, and an unexpected command exits with
    // 3.
    BuildHistoryPageTest()
    {
        const std::string tools = paths::join(resourcesFolder, "DockerTools");
        for (const char* plugin : {"cli-plugins/docker-buildx", "cli-plugins/docker-compose"})
            writeScript(paths::join(tools, plugin), "exit 0");
        const std::string a = answers + "/";
        writeScript(paths::join(tools, "bin/docker"), recordCallLine(calls) +
                                                          "case \" $* \" in\n"
                                                          "*' history ls '*)\n"
                                                          "  while [ -f '" +
                                                          a +
                                                          "hold-list' ]; do sleep 0.02; done\n"
                                                          "  [ -f '" +
                                                          a +
                                                          "hang' ] && exec sleep 60\n"
                                                          "  [ -f '" +
                                                          a +
                                                          "huge' ] && exec head -c 16777300 /dev/zero\n"
                                                          "  [ -f '" +
                                                          a +
                                                          "refused' ] && { echo refused >&2; exit 2; }\n"
                                                          "  cat '" +
                                                          a +
                                                          "list' 2>/dev/null; exit 0;;\n"
                                                          "*' history rm '*|*' history logs '*|*' history inspect '*)\n"
                                                          "  while [ -f '" +
                                                          a +
                                                          "hold' ]; do sleep 0.02; done\n"
                                                          "  [ -f '" +
                                                          a +
                                                          "fail' ] && { echo broken >&2; exit 2; }\n"
                                                          "  echo \"output of $5 $6 $7 $8\"; exit 0;;\n"
                                                          "*' ls '*) echo default; exit 0;;\n"
                                                          "esac\nexit 3");
        // The folder has to exist before the first answer: the stream would not report that it
        // could not open its file.
        files::createFolders(answers, 0700);
        // One JSON object per line. r1 is complete and took two seconds; r2 has no name and no end
        // and is still running. Many tests count on these two rows.
        answer("list", R"({"ref":"b/b/r1","name":"app","status":"Completed","created_at":"2024-05-01T10:00:00Z",)"
                       R"("completed_at":"2024-05-01T10:00:02Z"})"
                       "\n"
                       R"({"ref":"b/b/r2","name":"","status":"Running","created_at":"2024-05-01T09:00:00Z"})");
        runtime->setRunning(true);
    }

    // The page goes first, since it works on the model and the runtime. Then the hold files go,
    // because a test that ended early may have left the script waiting on one, and only then can
    // the running operations come to zero.
    ~BuildHistoryPageTest() override
    {
        page.reset();
        withdraw("hold");
        withdraw("hold-list");
        waitUntil([&] { return runtime->activeOperations() == 0; });
    }

    // The temporary stream closes at the end of the statement, so the text is on disk when the
    // call returns. An empty text makes a file whose mere presence is the signal.
    void answer(const std::string& name, const std::string& text) const { std::ofstream(answers + "/" + name) << text; }
    void withdraw(const std::string& name) const { std::filesystem::remove(answers + "/" + name); }

    // Waits for exactly two rows, so it suits only the standard list; a test with another list or
    // a held read builds the page itself.
    BuildHistoryView& showPage()
    {
        page = std::make_unique<BuildHistoryView>(model);
        page->resize(640, 800);
        page->show();
        waitUntil([&] { return buttons("Details").size() == 2; });
        return *page;
    }

    // A button counts by its text or by its accessible name, so one without text is found too.
    // Hidden ones are left out. The order is that of the object tree, and the tests index into it:
    // with the standard list 0 belongs to r1 and 1 to r2.
    std::vector<QAbstractButton*> buttons(const QString& text) const
    {
        std::vector<QAbstractButton*> found;
        for (auto* button : page->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(page.get()) && (button->text() == text || button->accessibleName() == text))
                found.push_back(button);
        return found;
    }

    // Before the first call there is no file, which reads as an empty text.
    bool called(const std::string& word) const
    {
        return files::readIfPresent(calls).value_or("").find(word) != std::string::npos;
    }

    Confirmation* dialog() const { return page->window()->findChild<Confirmation*>("buildDeletionDialog"); }

    // The next reread of the history, once its pause has begun.
    void reread()
    {
        // An alarm exactly one interval ahead means that the previous read is over and the pause
        // has begun. If the clock were advanced earlier, no alarm would be set yet and the step
        // would be lost.
        ASSERT_TRUE(
            waitUntil([&] { return clock.nextAlarm() == clock.now() + BuildHistoryController::rereadInterval; }));
        clock.advance(BuildHistoryController::rereadInterval);
    }

    // The visible titles of the rows, top to bottom.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (auto* button : buttons("Details")) {
            // The title is the first label under the grandparent of the Details button, so this
            // depends on how a row nests its buttons and labels.
            const auto labels = button->parentWidget()->parentWidget()->findChildren<QLabel*>();
            titles << (labels.isEmpty() ? QString() : labels.front()->text());
        }
        return titles;
    }

    const std::string calls = folder / "calls";
    const std::string answers = folder / "answers";
    // Declared last in the fixture, so it would be destroyed before the paths and the base's model
    // even without the destructor's reset.
    std::unique_ptr<BuildHistoryView> page;
};

TEST_F(BuildHistoryPageTest, RowsOpenTheirLogsAsTheRuntimesDetails)
{
    showPage();
    QStringList titles;
    for (auto* label : page->findChildren<QLabel*>())
        if (label->isVisibleTo(page.get()))
            titles << label->text();
    EXPECT_TRUE(titles.contains("app"));
    EXPECT_TRUE(titles.contains("r2")); // no name: the short reference
    EXPECT_TRUE(titles.contains("Läuft"));
    // From 10:00:00 to 10:00:02, shown with one decimal.
    EXPECT_TRUE(std::ranges::any_of(titles, [](const QString& text) { return text.endsWith("2.0 s"); }));

    // The running record cannot be deleted.
    const auto removes = buttons("Build-Verlauf löschen");
    ASSERT_EQ(removes.size(), 2U);
    EXPECT_TRUE(removes[0]->isEnabled());
    EXPECT_FALSE(removes[1]->isEnabled());

    QTest::mouseClick(buttons("Logs")[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runtime->details().empty(); }));
    // The script echoes its fifth to eighth arguments, so this line shows both that logs was asked
    // for and that the output reached the details unchanged.
    EXPECT_EQ(runtime->details(), "output of logs --progress plain --builder\n");
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);
}

TEST_F(BuildHistoryPageTest, AStoppedBuilderFallsBackToTheEngine)
{
    runtime->setContainers({container("c7", {"/buildx_buildkit_x"}, "running")});
    showPage();
    auto* picker = page->findChild<QComboBox*>("builderPicker");
    ASSERT_EQ(picker->count(), 2);
    picker->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it.
    emit picker->activated(1);
    EXPECT_EQ(page->selected(), "c7");
    // Waits for a call that mentions c7, so the switch back below meets a page that has already
    // worked with this builder.
    waitUntil([&] { return called("observer-c7"); });

    runtime->setContainers({container("c7", {"/buildx_buildkit_x"}, "exited")});
    // No wait here: the selection and the picker have to follow the new container list at once.
    EXPECT_EQ(page->selected(), "default");
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(BuildHistoryPageTest, AnOpenPickerAndTheFocusSurviveThePolls)
{
    runtime->setContainers({container("c7", {"/buildx_buildkit_x"}, "running")});
    showPage();
    page->activateWindow();
    // A widget receives the keyboard focus only in an active window, so the focus checks below
    // depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    auto* picker = page->findChild<QComboBox*>("builderPicker");
    picker->showPopup();
    ASSERT_TRUE(waitUntil([&] { return picker->view()->isVisible(); }));

    // The runtime's poll brings other containers and a second builder; the history is reread.
    runtime->setContainers({container("c7", {"/buildx_buildkit_x"}, "running"), container("c1", {"/web"}, "running"),
                            container("c8", {"/buildx_buildkit_y"}, "running")});
    reread();
    // Real time for the read to finish and reach the page, since nothing visible would mark its
    // end here.
    QTest::qWait(50);
    EXPECT_TRUE(picker->view()->isVisible());
    // The engine and two builders; the container web is none. The popup stays open while the entry
    // is added.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentIndex(), 0);
    picker->hidePopup();

    // The keyboard focus stays on its build's button while the rows above it go and new ones come.
    QAbstractButton* logs = buttons("Logs")[1];
    logs->setFocus();
    ASSERT_TRUE(waitUntil([&] { return logs->hasFocus(); }));
    answer("list", R"({"ref":"b/b/r2","name":"","status":"Completed","created_at":"2024-05-01T09:00:00Z"})"
                   "\n"
                   R"({"ref":"b/b/r3","name":"new","status":"Running","created_at":"2024-05-01T11:00:00Z"})");
    reread();
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList({"r2", "new"}); }));
    EXPECT_EQ(QApplication::focusWidget(), logs);
    // The same widget, now at index 0: the row was kept and not rebuilt, which is what holds the
    // focus.
    EXPECT_EQ(buttons("Logs")[0], logs);
    // r4 comes before r3 in this answer, while the expected titles keep new ahead of newer.
    answer("list", R"({"ref":"b/b/r2","name":"","status":"Completed","created_at":"2024-05-01T09:00:00Z"})"
                   "\n"
                   R"({"ref":"b/b/r4","name":"newer","status":"Running","created_at":"2024-05-01T12:00:00Z"})"
                   "\n"
                   R"({"ref":"b/b/r3","name":"new","status":"Running","created_at":"2024-05-01T11:00:00Z"})");
    reread();
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList({"r2", "new", "newer"}); }));
    EXPECT_EQ(QApplication::focusWidget(), logs);
}

TEST_F(BuildHistoryPageTest, TwoRecordsOfOneReferenceAreTwoRows)
{
    answer("list", R"({"ref":"b/b/r1","name":"one","status":"Completed","created_at":"2024-05-01T10:00:00Z"})"
                   "\n"
                   R"({"ref":"b/b/r1","name":"one","status":"Completed","created_at":"2024-05-01T10:00:00Z"})"
                   "\n"
                   R"({"ref":"b/b/r2","name":"two","status":"Completed","created_at":"2024-05-01T09:00:00Z"})");
    page = std::make_unique<BuildHistoryView>(model);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList({"one", "one", "two"}); }));
    // Rows that share a reference must neither merge nor multiply when the same list is read
    // again.
    reread();
    QTest::qWait(50);
    EXPECT_EQ(rowTitles(), QStringList({"one", "one", "two"}));

    // Deleting the reference takes both of its rows (the reread that follows is held back).
    answer("hold-list", "");
    QTest::mouseClick(buttons("Build-Verlauf löschen")[1], Qt::LeftButton);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList({"two"}); }));
    EXPECT_FALSE(runtime->error());
    // Replaced before the hold is lifted, so the waiting script prints the shortened list.
    answer("list", R"({"ref":"b/b/r2","name":"two","status":"Completed","created_at":"2024-05-01T09:00:00Z"})");
    withdraw("hold-list");
}

TEST_F(BuildHistoryPageTest, AHangingOversizedOrRefusedListShowsWhyAndKeepsTheRows)
{
    const std::pair<const char*, const char*> cases[] = {
        {"hang", "Zeitüberschreitung beim Lesen des Build-Verlaufs."},
        {"huge", "Build-Verlauf ist zu groß für die Anzeige."},
        {"refused", "Docker CLI (Exit 2):\nrefused"}, // without the output's last line feed
    };
    showPage();
    auto* unavailable = page->findChild<QLabel*>("historyUnavailable");
    auto* problem = page->findChild<QLabel*>("historyProblem");
    EXPECT_FALSE(unavailable->isVisible());
    for (const auto& [mode, text] : cases) {
        // The flag file has to exist before the reread starts the script, which looks for it only
        // once.
        answer(mode, "");
        reread();
        if (std::string_view(mode) == "hang") {
            // The read is under way once its watchdog is set.
            ASSERT_TRUE(
                waitUntil([&] { return clock.nextAlarm() == clock.now() + BuildHistoryController::commandTimeLimit; }));
            // The script would sleep for 60 seconds; advancing the fake clock sets off the
            // watchdog instead of waiting for it.
            clock.advance(BuildHistoryController::commandTimeLimit);
        }
        ASSERT_TRUE(waitUntil([&] { return problem->isVisible(); }, 20s)) << mode;
        EXPECT_EQ(problem->text(), QString::fromUtf8(text));
        EXPECT_TRUE(unavailable->isVisible());
        EXPECT_EQ(unavailable->text(), "Build-Verlauf nicht verfügbar. Der Builder muss Buildx History unterstützen.");
        // The rows of the last good read stay beside the message.
        EXPECT_EQ(rowTitles(), QStringList({"app", "r2"}));
        // Without the flag the next read succeeds and has to clear the message, which also gives
        // the next case a clean start.
        withdraw(mode);
        reread();
        ASSERT_TRUE(waitUntil([&] { return !problem->isVisible(); })) << mode;
    }
}

TEST_F(BuildHistoryPageTest, TheSpinnerShowsWhileTheFirstReadRunsAndKeepsItsPlaceWhenIdle)
{
    // Set before the page exists, so its very first read is the one that waits.
    answer("hold-list", "");
    page = std::make_unique<BuildHistoryView>(model);
    page->resize(640, 800);
    page->show();
    auto* spinner = page->findChild<QWidget*>("historySpinner");
    auto* refresh = page->findChild<QWidget*>("refreshHistory");
    ASSERT_TRUE(waitUntil([] { return async::blockingWorkInFlight() > 0; }));
    EXPECT_TRUE(spinner->isVisible());
    // Taken while the spinner shows, to be compared once it is gone: the button must not move into
    // the space.
    const int place = refresh->x();
    withdraw("hold-list");
    ASSERT_TRUE(waitUntil([&] { return buttons("Details").size() == 2; }));
    EXPECT_FALSE(spinner->isVisible());
    // Assistive tools have to see the idle spinner as invisible too, although it keeps its space.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(spinner)->state().invisible);
    // Lets a pending layout pass happen first; otherwise the old position would be compared with
    // itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(refresh->x(), place);
}

TEST_F(BuildHistoryPageTest, LeavingDuringAReadIsSafe)
{
    for (const bool destroyed : {false, true}) {
        showPage();
        // Only after showPage, which needs a finished read to see its rows.
        answer("hold-list", "");
        reread();
        ASSERT_TRUE(waitUntil([&] { return async::blockingWorkInFlight() > 0; }));
        if (destroyed)
            page.reset();
        else
            page->hide();
        withdraw("hold-list");
        ASSERT_TRUE(waitUntil([] { return async::blockingWorkInFlight() == 0; }));
        // Delivers what the finished read has posted, so a result for the hidden or destroyed page
        // would arrive here, before the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(runtime->error());
        EXPECT_EQ(clock.pendingAlarms(), 0U); // no read is left waiting for its next turn
        page.reset();
    }
}

TEST_F(BuildHistoryPageTest, LeavingDuringALoadOrADeletionIsSafeAndClearsBusy)
{
    showPage();
    answer("hold", "");
    QTest::mouseClick(buttons("Details")[0], Qt::LeftButton);
    // The script logs the call before it waits on hold, so the load is certainly under way when
    // the page goes.
    ASSERT_TRUE(waitUntil([&] { return called("inspect"); }));
    // The actions are held while details load.
    for (const char* action : {"Details", "Logs", "Build-Verlauf löschen"})
        EXPECT_FALSE(buttons(action)[0]->isEnabled()) << action;
    page.reset();
    withdraw("hold");
    waitUntil([] { return async::blockingWorkInFlight() == 0; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(runtime->details().empty()); // the cancelled load published nothing
    EXPECT_FALSE(runtime->error());

    showPage();
    answer("hold", "");
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Words in the log are separated by the character 037, so the pattern finds rm only as a whole
    // argument. Busy is awaited too, as it is what the end of the run has to clear.
    ASSERT_TRUE(waitUntil([&] { return runtime->busy() && called("\037rm\037"); }));
    page.reset();
    withdraw("hold");
    // The deletion outlives its page: it runs to its end once the script is let go, and it clears
    // busy without the page.
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    EXPECT_FALSE(runtime->busy());
    EXPECT_FALSE(runtime->error());
}

TEST_F(BuildHistoryPageTest, AConfirmationWhileBusyDoesNothing)
{
    showPage();
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    // Set while the dialog is already open, so the check has to be made at the confirmation; the
    // row's button was still enabled when it was clicked.
    runtime->setBusy(true);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    waitUntil([&] { return runtime->activeOperations() == 0; });
    waitUntil([&] { return dialog() == nullptr || !dialog()->isVisible(); });
    EXPECT_FALSE(called("\037rm\037"));
    EXPECT_FALSE(runtime->error());
    // Set by hand above and belonging to no operation, so nothing else would clear it.
    runtime->setBusy(false);
}

TEST_F(BuildHistoryPageTest, AFailedDeletionIsTheRuntimesError)
{
    showPage();
    // The script writes broken to its error output and exits with 2.
    answer("fail", "");
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return runtime->error().has_value(); }));
    // The tool's last line feed stays in this text, whereas the message for a refused list drops
    // it.
    EXPECT_EQ(*runtime->error(), "Docker CLI (Exit 2):\nbroken\n");
    EXPECT_FALSE(runtime->busy());
}

} // namespace
} // namespace qb::test
