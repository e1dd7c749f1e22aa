// The page "Befehle", driven through its widgets on the runtime of the fakes: what it shows of
// the launch controller and the runtime, how each edit reaches the controller, the two panels,
// and the command's output in the detail column.

#include "app/dashboard/pages/command_entry_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>

#include "app/dashboard/content_view.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/details/output_box.h"
#include "app/views/code_editor.h"
#include "app/views/controls.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

// Each test gets its own page on the fixture's runtime and model. Widgets are looked up by type
// and object name, so renaming an object in the page breaks these tests even when nothing visible
// changes.
class CommandEntryViewTest : public DashboardFixture {
protected:
    CommandEntryViewTest()
    {
        page.resize(700, 900);
        page.show();
        QApplication::setActiveWindow(&page);
        // A constructor returns nothing, and a fatal ASSERT needs a return statement there, so a
        // window that never appears is only recorded and the test still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // A missing widget is recorded under its name, but the null pointer still goes back to the
    // caller, because ASSERT cannot be used in a function that returns a value.
    template <typename Widget>
    Widget* child(const char* name) const
    {
        auto* found = page.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // isVisibleTo stops at the page: a hidden row between the widget and the page counts as
    // hidden, while the state of the page's own window does not matter.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(&page); }
    // isEnabled includes the ancestors, so a control inside a disabled row reads as disabled too.
    bool enabled(const char* name) const { return child<QWidget>(name)->isEnabled(); }
    PlainCodeEditor* editor() const { return child<PlainCodeEditor>("commandEditor"); }

    // The page must be declared before the reference below it, because members are initialised in
    // order of declaration and the controller is reached through the page.
    CommandEntryView page{model};
    LaunchController& launcher = page.launcher();
};

TEST_F(CommandEntryViewTest, EachModeShowsItsOwnTextAndHintAndOnlyComposeYamlAsksForAProject)
{
    EXPECT_EQ(model.launchController().get(), &launcher) << "the page gives the model its controller";
    auto* picker = child<SegmentedPicker>("commandKind");
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->segment(0)->text(), QStringLiteral("Docker run"));
    EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("Compose-YAML"));
    EXPECT_EQ(picker->segment(2)->text(), QStringLiteral("Compose-Befehl"));
    // The run mode comes last on purpose: the typing after the loop expects the page to be left in
    // that mode.
    const struct {
        int segment;
        LaunchKind kind;
        const std::string& text;
        bool project;
    } cases[] = {
        {1, LaunchKind::yaml, launcher.yamlText(), true},
        {2, LaunchKind::compose, launcher.composeText(), false},
        {0, LaunchKind::run, launcher.runText(), false},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(picker->segment(c.segment), Qt::LeftButton);
        EXPECT_EQ(launcher.kind(), c.kind);
        EXPECT_EQ(editor()->text().toStdString(), c.text);
        EXPECT_EQ(child<QLabel>("commandHint")->text(), launchHint(c.kind));
        EXPECT_EQ(shown("commandProjectRow"), c.project) << c.segment;
    }

    // Typing changes the mode's own text only; a mode set elsewhere is shown.
    const std::string yaml = launcher.yamlText();
    // Selecting everything first makes the typed text replace the run command instead of being
    // inserted into it.
    editor()->selectAll();
    QTest::keyClicks(editor(), "docker run --rm alpine");
    EXPECT_EQ(launcher.runText(), "docker run --rm alpine");
    EXPECT_EQ(launcher.yamlText(), yaml);
    // The mode changes on the controller without a click, so the picker and the editor can only be
    // right if they listen to it. The editor must swap the typed run command for the untouched
    // YAML.
    launcher.setKind(LaunchKind::yaml);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(editor()->text().toStdString(), yaml);
}

TEST_F(CommandEntryViewTest, TheFieldsAndTheSwitchEditTheControllerAndFollowIt)
{
    // The project field belongs to the YAML mode only; in the other two modes its row is hidden.
    launcher.setKind(LaunchKind::yaml);
    auto* directory = child<QLineEdit>("commandDirectory");
    auto* project = child<QLineEdit>("commandProject");
    EXPECT_EQ(directory->text().toStdString(), homeFolder);
    EXPECT_EQ(project->text(), QStringLiteral("mein-projekt"));

    directory->clear();
    QTest::keyClicks(directory, "~/proj");
    project->selectAll();
    QTest::keyClicks(project, "web");
    // The tilde arrives as typed; the page does not expand it to the home folder.
    EXPECT_EQ(launcher.directory(), "~/proj");
    EXPECT_EQ(launcher.project(), "web");

    auto* share = child<Switch>("commandAutomaticShare");
    EXPECT_TRUE(share->isChecked());
    QTest::mouseClick(share, Qt::LeftButton);
    EXPECT_FALSE(launcher.automaticallyShare());

    // Now the other direction: only the controller is touched, and the widgets must already show
    // the new values when the setter returns, since no events are processed in between.
    launcher.setDirectory("/srv/app");
    launcher.setProject("app");
    launcher.setAutomaticallyShare(true);
    EXPECT_EQ(directory->text(), QStringLiteral("/srv/app"));
    EXPECT_EQ(project->text(), QStringLiteral("app"));
    EXPECT_TRUE(share->isChecked());
}

TEST_F(CommandEntryViewTest, TheStartButtonsNeedARunningVMWithNoCommandRunning)
{
    // All four combinations of the two flags. Only running without a command allows a start, and
    // the hint depends on the first flag alone: it stays hidden for {true, true} although the
    // buttons are disabled.
    const struct {
        bool running;
        bool commandRunning;
        bool startable;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        runtime->setRunning(c.running);
        runtime->setCommandRunning(c.commandRunning);
        EXPECT_EQ(enabled("commandStartInTerminal"), c.startable) << c.running << c.commandRunning;
        EXPECT_EQ(enabled("commandRun"), c.startable) << c.running << c.commandRunning;
        EXPECT_EQ(shown("commandStoppedHint"), !c.running) << c.running << c.commandRunning;
        // A command running in the runtime only disables the run button. What swaps it for the
        // cancel button is the controller's own working flag, which stays unset here.
        EXPECT_TRUE(shown("commandRun"));
        EXPECT_FALSE(shown("commandCancel"));
    }
    EXPECT_EQ(child<QLabel>("commandStoppedHint")->text(), QStringLiteral("Zuerst die Runtime starten."));
}

TEST_F(CommandEntryViewTest, WhileALaunchRunsOnlyCancelCanBePressed)
{
    launcher.setKind(LaunchKind::yaml);
    // Setting the flag directly puts the page into its launch state without any command being run,
    // so the test needs no timing.
    launcher.setWorking(true);
    launcher.setStatus("Läuft …");
    for (const char* input : {"commandKind", "commandDirectory", "commandChooseFolder", "commandProjectRow",
                              "commandEditor", "commandAutomaticShare"})
        EXPECT_FALSE(enabled(input)) << input;
    EXPECT_TRUE(editor()->isReadOnly() || !editor()->isEnabled());
    EXPECT_TRUE(shown("commandSpinner"));
    EXPECT_TRUE(shown("commandCancel"));
    EXPECT_TRUE(enabled("commandCancel"));
    EXPECT_FALSE(shown("commandRun"));
    EXPECT_FALSE(shown("commandStartInTerminal"));
    EXPECT_EQ(child<QLabel>("commandStatus")->text(), QStringLiteral("Läuft …"));

    // Clearing the flag must undo the whole lock. A page that only ever disabled its inputs would
    // pass the first half and fail here.
    launcher.setWorking(false);
    for (const char* input : {"commandKind", "commandDirectory", "commandEditor", "commandAutomaticShare"})
        EXPECT_TRUE(enabled(input)) << input;
    EXPECT_FALSE(shown("commandSpinner"));
    EXPECT_FALSE(shown("commandCancel"));
    EXPECT_TRUE(shown("commandRun"));
}

TEST_F(CommandEntryViewTest, TheEditorTakesThePageHeightLess400AndAtLeast200)
{
    // Page heights with the editor heights they must give: 900 leaves 500 and 1000 leaves 600, 600
    // leaves exactly the minimum of 200, and 500 would leave 100 and is raised to 200.
    for (const auto& [height, editorHeight] : {std::pair{600, 200}, {500, 200}, {900, 500}, {1000, 600}}) {
        page.resize(700, height);
        // The layout reacts to the resize through events, so the new height can only be read after
        // they have been handled.
        QApplication::processEvents();
        EXPECT_EQ(editor()->height(), editorHeight) << height;
    }
}

// The buttons ask the page's panel; the folder and the file it answers reach the fields.
TEST_F(CommandEntryViewTest, FolderAndFileComeFromThePanel)
{
    // Captured by reference below, so assigning a new value changes what the panel answers to the
    // next request.
    std::optional<std::string> chosen = homeFolder + "/Mein Stack";
    std::vector<OpenPanelRequest> asked;
    // The panel answers within the click itself, which is why the folder can be checked straight
    // after it without waiting.
    page.setOpenPanel([&](const OpenPanelRequest& request, PanelAnswer answer) {
        asked.push_back(request);
        answer(chosen);
    });
    QTest::mouseClick(child<QPushButton>("commandChooseFolder"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_TRUE(asked[0].folders);
    EXPECT_EQ(child<QLineEdit>("commandDirectory")->text(), QString::fromStdString(*chosen));

    // The folder has to exist before the file is written, because an output stream creates no
    // directories.
    std::filesystem::create_directories(*chosen);
    chosen = *chosen + "/compose.yaml";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the page loads it.
    std::ofstream(*chosen) << "services:\n  db:\n    image: postgres\n";
    launcher.setKind(LaunchKind::yaml);
    QTest::mouseClick(child<QPushButton>("commandLoadFile"), Qt::LeftButton);
    // The file is loaded asynchronously, hence the wait. The project name comes from the folder
    // that holds the file: "Mein Stack" becomes "mein-stack".
    ASSERT_TRUE(waitUntil([&] { return launcher.project() == "mein-stack"; }));
    EXPECT_EQ(child<QLineEdit>("commandProject")->text(), QStringLiteral("mein-stack"));
    EXPECT_EQ(editor()->text(), QStringLiteral("services:\n  db:\n    image: postgres\n"));
}

// Without a panel of its own the page opens the file dialog, and waits for it without blocking.
TEST_F(CommandEntryViewTest, TheFileDialogAnswersWithTheChosenFolder)
{
    page.setOpenPanel(fileDialogPanel(&page));
    const std::string folder = homeFolder + "/work";
    std::filesystem::create_directories(folder);
    QTest::mouseClick(child<QPushButton>("commandChooseFolder"), Qt::LeftButton);
    // The dialog can be found as soon as the click returns. One that ran its own event loop would
    // have kept the click from returning at all.
    auto* dialog = page.findChild<QFileDialog*>("commandFolderDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Basis für relative Bind-Pfade, Compose-Dateien und .env."));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QString::fromStdString(homeFolder));
    dialog->selectFile(QStringLiteral("work"));
    // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
    // through the base class still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(launcher.directory(), folder);

    // A dialog that is cancelled changes nothing.
    QTest::mouseClick(child<QPushButton>("commandChooseFolder"), Qt::LeftButton);
    // The dialog is looked up anew, because the pointer from the first round belongs to a dialog
    // that has already been answered.
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QFileDialog*>("commandFolderDialog") != nullptr; }));
    page.findChild<QFileDialog*>("commandFolderDialog")->reject();
    EXPECT_EQ(launcher.directory(), folder);
}

// These tests need the whole content view, since the output box sits in the detail column, outside
// the page.
class CommandOutputTest : public DashboardFixture {
protected:
    CommandOutputTest()
    {
        view.resize(1200, 760);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    OutputBox& box() { return *view.detailColumn()->outputBox(); }

    ContentView view{*runtime};
    LaunchController& launcher = view.launchController();
};

// On "Befehle" the detail column shows the command's output; what a launch appends extends it
// in place, without starting the box over, and the selection stays.
TEST_F(CommandOutputTest, TheDetailColumnFollowsTheCommandsOutputAsItComes)
{
    // A text of its own for the runtime, so that the box's two sources can be told apart further
    // down.
    runtime->setDetails("engine details");
    view.model().setSection("Befehle");
    EXPECT_EQ(view.model().launchController().get(), &launcher);
    EXPECT_EQ(box().text(), launcher.output());
    EXPECT_TRUE(view.detailColumn()->copyButton()->isEnabled());

    launcher.clearOutput();
    EXPECT_EQ(box().text(), "");
    EXPECT_FALSE(view.detailColumn()->copyButton()->isEnabled());
    launcher.appendOutput("Compose gültig\n");
    box().selectBytes(0, 7);
    for (int chunk = 0; chunk < 50; ++chunk)
        launcher.appendOutput("chunk " + std::to_string(chunk) + "\n");
    EXPECT_EQ(box().text(), launcher.outputData());
    // One line from the first append and 50 chunks. The line feed at the end opens no further row.
    EXPECT_EQ(box().rowCount(), 51u);
    EXPECT_EQ(box().selectedText(), QStringLiteral("Compose"));
    EXPECT_TRUE(view.detailColumn()->copyButton()->isEnabled());

    // Beyond the limit the oldest bytes go, in the box too.
    std::string lines;
    // Two bytes a line times half the limit fills the output with these lines alone and pushes out
    // everything before them.
    for (std::size_t line = 0; line < LaunchController::outputLimit / 2; ++line)
        lines += "y\n";
    launcher.appendOutput(lines);
    EXPECT_EQ(box().rowCount(), LaunchController::outputLimit / 2);
    launcher.appendOutput("end"); // the first line goes, and the second is cut to its line feed
    EXPECT_EQ(box().text(), launcher.outputData());
    EXPECT_EQ(box().text().substr(0, 3), "\ny\n");
    // Three bytes too many remove "y", its line feed and the next "y". The second line stays as an
    // empty row, so one row is lost and "end" adds one.
    EXPECT_EQ(box().rowCount(), LaunchController::outputLimit / 2);

    // Elsewhere the runtime's details, and the command's output again on return.
    view.model().setSection("Container");
    EXPECT_EQ(box().text(), "engine details");
    // The controller keeps collecting while another section is shown, but the box must not pick
    // the text up until the section returns.
    launcher.appendOutput("\nmore");
    EXPECT_EQ(box().text(), "engine details");
    view.model().setSection("Befehle");
    EXPECT_EQ(box().text(), launcher.outputData());
    EXPECT_TRUE(box().text().ends_with("end\nmore"));
}

} // namespace
} // namespace qb::test
