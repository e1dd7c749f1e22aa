// The "Builds" page on the runtime of the fakes and a Docker tool that answers Buildx from files:
// its builder list, its rows and actions, and that leaving it while work runs is safe.

#include "app/dashboard/build_history_page.h"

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

// Sets just the three fields these tests need and leaves the rest at their defaults. The cases
// pass names with the leading slash that the Docker Engine puts before them.
DockerContainer container(const std::string& id, std::vector<std::string> names, const std::string& state)
{
    DockerContainer made;
    made.Id = id;
    made.Names = std::move(names);
    made.State = state;
    return made;
}

// The engine comes first even for an empty list. A container follows only if it runs and its name
// starts with the lower-case prefix, and the expected names have lost their slash.
TEST(BuildHistoryBuilders, RunningBuildKitContainersByName)
{
    struct Case {
        std::vector<DockerContainer> containers;
        Words names;
    };
    // Stands for a running container without any name, which must not become a builder under its
    // ID.
    const std::string longID = "0123456789abcdef0123";
    // The last case fixes the order: b, a, B goes in and B, a, b comes out, because names are
    // compared byte by byte and upper-case letters precede lower-case ones.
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
    // The engine's entry has a fixed id and no container, while a BuildKit entry uses the
    // container's ID both as its own id and as containerID.
    const auto builders = historyBuilders({container("c9", {"/buildx_buildkit_x"}, "running")});
    EXPECT_EQ(builders.front(),
              (HistoryBuilder{.id = "default", .name = "Docker Engine", .containerID = std::nullopt}));
    EXPECT_EQ(builders.back(), (HistoryBuilder{.id = "c9", .name = "buildx_buildkit_x", .containerID = "c9"}));
}

TEST(BuildHistoryBuilders, StatusLabelsAndStartTimes)
{
    // Case does not matter and both spellings of "canceled" are known. A status without a label,
    // such as "Queued", comes back unchanged.
    const std::pair<std::string, std::string> labels[] = {
        {"Completed", "Abgeschlossen"}, {"RUNNING", "Läuft"},        {"error", "Fehlgeschlagen"},
        {"Failed", "Fehlgeschlagen"},   {"canceled", "Abgebrochen"}, {"CANCELLED", "Abgebrochen"},
        {"Queued", "Queued"},
    };
    for (const auto& [status, label] : labels)
        EXPECT_EQ(buildStatusLabel(status), label);

    BuildRecord record;
    // Times with and without a fraction must both parse: the ".5" accounts for the last 500 of the
    // expected milliseconds.
    record.created_at = "2024-05-01T10:00:00.5Z";
    EXPECT_EQ(buildStartTime(record)->toMSecsSinceEpoch(), 1714557600500);
    record.created_at = "2024-05-01T10:00:00Z";
    EXPECT_EQ(buildStartTime(record)->toMSecsSinceEpoch(), 1714557600000);
    // Text in another format gives no time at all, the same as a record that has no start.
    record.created_at = "1 May 2024";
    EXPECT_FALSE(buildStartTime(record));
    record.created_at.reset();
    EXPECT_FALSE(buildStartTime(record));
}

// The page on a ready runtime whose Docker tool answers Buildx from files of `answers`: "list" is
// the history list; while "hold" exists the deletion and the details wait.
class BuildHistoryPageTest : public DashboardFixture {
protected:
    BuildHistoryPageTest()
    {
        const std::string tools = paths::join(resourcesFolder, "DockerTools");
        for (const char* plugin : {"cli-plugins/docker-buildx", "cli-plugins/docker-compose"})
            writeScript(paths::join(tools, plugin), "exit 0");
        const std::string a = answers + "/";
        // The call is recorded first, so a test can see it while the script still waits. The
        // blanks around $* let the patterns match whole words at either end. "history ls" must
        // stand before the plain "ls", whose pattern would match it too. A missing "list" reads as
        // an empty history, "hold" is polled before "fail" is looked at, and a call that matches
        // nothing exits with 3.
        writeScript(paths::join(tools, "bin/docker"), recordCallLine(calls) +
                                                          "case \" $* \" in\n"
                                                          "*' history ls '*) cat '" +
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
        // The folder has to exist before the first answer, since an ofstream does not create one.
        files::createFolders(answers, 0700);
        // One JSON object per line. The tests count on r1, finished after two seconds, being row
        // 0, and on r2, nameless and still running, being row 1.
        answer("list", R"({"ref":"b/b/r1","name":"app","status":"Completed","created_at":"2024-05-01T10:00:00Z",)"
                       R"("completed_at":"2024-05-01T10:00:02Z"})"
                       "\n"
                       R"({"ref":"b/b/r2","name":"","status":"Running","created_at":"2024-05-01T09:00:00Z"})");
        runtime->setRunning(true);
    }

    // The order matters: the page goes first, then "hold", because a script still waiting on it
    // would keep its operation alive. The wait lets the runtime's operations end before the base
    // fixture is torn down.
    ~BuildHistoryPageTest() override
    {
        page.reset();
        withdraw("hold");
        waitUntil([&] { return runtime->activeOperations() == 0; });
    }

    // The stream closes at the end of the statement, so the script finds the text complete. An
    // empty text still creates the file, which is enough for "hold" and "fail".
    void answer(const std::string& name, const std::string& text) const { std::ofstream(answers + "/" + name) << text; }
    void withdraw(const std::string& name) const { std::filesystem::remove(answers + "/" + name); }

    // Two "Details" buttons mean that both records have arrived, so tests may index the rows
    // afterwards. A second call replaces the page but keeps the model and the runtime.
    BuildHistoryView& showPage()
    {
        page = std::make_unique<BuildHistoryView>(model);
        page->resize(640, 800);
        page->show();
        waitUntil([&] { return buttons("Details").size() == 2; });
        return *page;
    }

    // Matches the text or the accessible name, so buttons without a text are found too. The result
    // holds one button per row that has it, and index 0 is r1.
    std::vector<QAbstractButton*> buttons(const QString& text) const
    {
        std::vector<QAbstractButton*> found;
        for (auto* button : page->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(page.get()) && (button->text() == text || button->accessibleName() == text))
                found.push_back(button);
        return found;
    }

    // Searches everything recorded since the test began, so an earlier call counts as well. With
    // \037 on both sides a word matches only as a whole argument.
    bool called(const std::string& word) const
    {
        return files::readIfPresent(calls).value_or("").find(word) != std::string::npos;
    }

    Confirmation* dialog() const { return page->window()->findChild<Confirmation*>("buildDeletionDialog"); }

    const std::string calls = folder / "calls";
    const std::string answers = folder / "answers";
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
    // From 10:00:00 to 10:00:02 the build took two seconds, shown with one decimal.
    EXPECT_TRUE(std::ranges::any_of(titles, [](const QString& text) { return text.endsWith("2.0 s"); }));

    // The running record cannot be deleted.
    const auto removes = buttons("Build-Verlauf löschen");
    ASSERT_EQ(removes.size(), 2U);
    EXPECT_TRUE(removes[0]->isEnabled());
    EXPECT_FALSE(removes[1]->isEnabled());

    QTest::mouseClick(buttons("Logs")[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !runtime->details().empty(); }));
    // The script echoes its fifth to eighth arguments, so this text shows both that "history logs"
    // ran and how its options were ordered.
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
    // QComboBox sends activated only when a user chooses, not for setCurrentIndex, so the test
    // sends it itself.
    emit picker->activated(1);
    EXPECT_EQ(page->selected(), "c7");
    // Lets the call for c7 start before its container stops, so the fallback happens with that
    // builder already in use.
    waitUntil([&] { return called("observer-c7"); });

    runtime->setContainers({container("c7", {"/buildx_buildkit_x"}, "exited")});
    EXPECT_EQ(page->selected(), "default");
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(BuildHistoryPageTest, LeavingDuringALoadOrADeletionIsSafeAndClearsBusy)
{
    showPage();
    answer("hold", "");
    QTest::mouseClick(buttons("Details")[0], Qt::LeftButton);
    // Once the call is recorded, the script is waiting on "hold", so the page is destroyed in the
    // middle of the load.
    ASSERT_TRUE(waitUntil([&] { return called("inspect"); }));
    // The actions are held while details load.
    for (const char* action : {"Details", "Logs", "Build-Verlauf löschen"})
        EXPECT_FALSE(buttons(action)[0]->isEnabled()) << action;
    page.reset();
    withdraw("hold");
    waitUntil([] { return async::blockingWorkInFlight() == 0; });
    // The background work has ended, but its result may still be queued for this thread. Without
    // this pass a late result would escape the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(runtime->details().empty()); // the cancelled load published nothing
    EXPECT_FALSE(runtime->error());

    showPage();
    answer("hold", "");
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Both conditions are needed: the runtime is busy and the deletion has really reached the tool
    // before the page goes.
    ASSERT_TRUE(waitUntil([&] { return runtime->busy() && called("\037rm\037"); }));
    page.reset();
    withdraw("hold");
    // The runtime counts the deletion as its own operation, so it runs to its end without the page
    // and clears busy there.
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    EXPECT_FALSE(runtime->busy());
    EXPECT_FALSE(runtime->error());
}

TEST_F(BuildHistoryPageTest, AConfirmationWhileBusyDoesNothing)
{
    showPage();
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    // Busy begins after the dialog has opened, so the confirmation itself has to notice it; the
    // disabled row buttons cannot help any more.
    runtime->setBusy(true);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    waitUntil([&] { return runtime->activeOperations() == 0; });
    // The dialog may be deleted or merely hidden, and either counts as closed.
    waitUntil([&] { return dialog() == nullptr || !dialog()->isVisible(); });
    EXPECT_FALSE(called("\037rm\037"));
    EXPECT_FALSE(runtime->error());
    runtime->setBusy(false);
}

TEST_F(BuildHistoryPageTest, AFailedDeletionIsTheRuntimesError)
{
    showPage();
    answer("fail", "");
    QTest::mouseClick(buttons("Build-Verlauf löschen")[0], Qt::LeftButton);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return runtime->error().has_value(); }));
    // The error joins the exit code and what the tool wrote to stderr, including the line end from
    // echo.
    EXPECT_EQ(*runtime->error(), "Docker CLI (Exit 2):\nbroken\n");
    EXPECT_FALSE(runtime->busy());
}

} // namespace
} // namespace qb::test
