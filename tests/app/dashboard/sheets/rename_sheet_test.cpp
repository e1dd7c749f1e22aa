// The two rename sheets in the dashboard's frame, on the fake engine: they open with the current
// name, take Return and Escape only while their buttons are enabled, cannot be dismissed while
// working, show a failure in red and close on success; the volume's spinner says that it migrates.
// Closing one while it works is safe.

#include "app/dashboard/sheets/rename_sheet.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <string>

#include "app/dashboard/content_view.h"
#include "app/views/blocks.h"
#include "platform/files.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {
namespace {

// Drives the rename sheet through a ContentView whose model decides what is open: setting the
// network or volume to rename opens the sheet, and clearing it closes the sheet again. A key or
// click goes from the sheet through the runtime to the fake engine or the fake Docker tool. The
// outcome comes back as text in the sheet, as a closed sheet, or as the runtime's own error.
// Engine answers have to be registered before the click that asks for them. The id n1 of this
// network is the one in the request paths below.
const DockerNetwork network{.Id = "n1", .Name = "old", .Driver = "bridge"};

class RenameSheetTest : public RuntimeFixture {
protected:
    // The window is shown and made active because Qt matches window shortcuts only in the active
    // window. Tests that need a stopped runtime switch it off again themselves.
    RenameSheetTest()
    {
        serveGuestSockets();
        runtime->setRunning(true);
        view.resize(1200, 760);
        view.show();
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Looks the sheet up anew on each call, so it also tells whether one is open: null when there
    // is none or when the open sheet holds other content, such as the creation form. The helpers
    // below use the result unchecked and need an open rename sheet.
    RenameSheet* sheet() const
    {
        return view.openSheet() != nullptr ? qobject_cast<RenameSheet*>(view.openSheet()->content()) : nullptr;
    }
    // A hidden label counts as no error, whatever text it still holds. isVisibleTo() ignores
    // whether the window itself is on screen.
    QString error() const
    {
        return sheet()->errorLabel()->isVisibleTo(sheet()) ? sheet()->errorLabel()->text() : QString();
    }
    // Keys go to the name field, where the user's focus is while typing, and not to a button.
    void key(Qt::Key key) const { QTest::keyClick(sheet()->nameField(), key); }
    void type(const QString& name) const { sheet()->nameField()->setText(name); }
    bool networkRequested() const { return !guest.requests("/networks/n1").empty(); }

    // Declared before the view, which is built from it, so the runtime is created first and
    // destroyed last.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    ContentView view{*runtime};
};

TEST_F(RenameSheetTest, TheSheetStartsWithTheCurrentNameAndTakesReturnOnlyForANewOne)
{
    view.model().setRenamingNetwork(network);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->nameField()->text(), "old");
    EXPECT_FALSE(sheet()->renameButton()->isEnabled());
    // Return must do nothing here because the button is disabled, so the engine sees no request.
    key(Qt::Key_Return);
    EXPECT_FALSE(networkRequested());

    // Nothing is left of this name once its spaces are trimmed, so it counts as empty.
    type("   ");
    EXPECT_FALSE(sheet()->renameButton()->isEnabled());
    // Only surrounding spaces differ: the button is enabled, but the name is still taken.
    type(" old ");
    EXPECT_TRUE(sheet()->renameButton()->isEnabled());
    // The refusal is there as soon as the key returns, before any request, so no wait is needed.
    key(Qt::Key_Return);
    EXPECT_FALSE(sheet()->working());
    EXPECT_EQ(error(), "Ein Netzwerk mit diesem Namen existiert bereits.");
    EXPECT_FALSE(networkRequested());

    // Escape clears the model's network, and the view closes the sheet in answer to that.
    key(Qt::Key_Escape);
    EXPECT_EQ(view.model().renamingNetwork(), std::nullopt);
    EXPECT_EQ(view.openSheet(), nullptr);
}

TEST_F(RenameSheetTest, AFailureStaysInRedUntilTheNextAttemptAndAWorkingSheetCannotBeDismissed)
{
    // A stopped runtime gives a failure at once, without the engine, which leaves an old error for
    // the second attempt to clear.
    runtime->setRunning(false);
    view.model().setRenamingNetwork(network);
    type("new");
    key(Qt::Key_Return);
    EXPECT_EQ(error(), "Runtime ist beschäftigt oder gestoppt.");
    EXPECT_TRUE(sheet()->errorLabel()->property("failure").toBool());
    EXPECT_TRUE(sheet()->errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(sheet()->working());

    runtime->setRunning(true);
    // The answer is held back so that the working state can be examined for as long as needed.
    // Without the hold, the 404 could arrive before the checks below.
    guest.onEngine("GET", "/networks/n1", guest.heldUntilReleased({404, R"({"message":"network n1 not found"})"}));
    QTest::mouseClick(sheet()->renameButton(), Qt::LeftButton);
    // One held answer means that the request has reached the engine and the sheet is in the middle
    // of its work.
    ASSERT_TRUE(waitUntil([this] { return guest.held() == 1; }));
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(sheet()->working());
    EXPECT_TRUE(runtime->busy());
    const auto* progress = sheet()->findChild<QWidget*>("renameProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisibleTo(sheet()));
    EXPECT_EQ(progress->findChild<QLabel*>(), nullptr); // the network's spinner has no label
    EXPECT_FALSE(sheet()->renameButton()->isEnabled());
    EXPECT_FALSE(sheet()->cancelButton()->isEnabled());
    // Escape follows the disabled cancel button, so the sheet has to survive it.
    key(Qt::Key_Escape);
    EXPECT_NE(sheet(), nullptr);

    guest.release();
    ASSERT_TRUE(waitUntil([this] { return !sheet()->working(); }));
    EXPECT_EQ(error(), "HTTP 404: network n1 not found");
    // A failure leaves the model's network in place, which keeps the sheet open for another try.
    EXPECT_EQ(view.model().renamingNetwork(), network);
}

TEST_F(RenameSheetTest, ARenamedNetworkClosesTheSheet)
{
    // The body is captured by value because the handler runs long after this call has returned.
    const auto ok = [](std::string body) { return [body](const FakeRequest&) { return FakeResponse{200, body}; }; };
    // Docker cannot rename a network, so it is inspected, deleted and created again under the new
    // name. This one has no containers attached.
    const std::string inspected = R"({"Name":"old","Id":"n1","Scope":"local","Driver":"bridge","EnableIPv4":true,
        "EnableIPv6":false,"Internal":false,"Attachable":false,"Ingress":false,"ConfigOnly":false,"Containers":{},
        "IPAM":{"Driver":"default","Options":{},"Config":[]},"Options":{},"Labels":{}})";
    guest.onEngine("GET", "/networks/n1", ok(inspected));
    guest.onEngine("GET", "/networks", ok("[" + inspected + "]"));
    guest.onEngine("DELETE", "/networks/n1", [](const FakeRequest&) { return FakeResponse{204, ""}; });
    guest.onEngine("POST", "/networks/create", [](const FakeRequest&) { return FakeResponse{201, R"({"Id":"n2"})"}; });
    view.model().setRenamingNetwork(network);
    type("  frontend ");
    QTest::mouseClick(sheet()->renameButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return view.openSheet() == nullptr; }));
    EXPECT_EQ(view.model().renamingNetwork(), std::nullopt);
    // Exactly one creation is expected, and the assertion also guards the at(0) below. The typed "
    // frontend " has to arrive as "frontend".
    ASSERT_EQ(guest.requests("/networks/create").size(), 1U);
    EXPECT_EQ(json::parse(guest.requests("/networks/create").at(0).body)["Name"], "frontend");
}

TEST_F(RenameSheetTest, ClosingTheSheetWhileItWorksIsSafeAndAFailureReachesTheAlert)
{
    guest.onEngine("GET", "/networks/n1", guest.heldUntilReleased({500, R"({"message":"engine went away"})"}));
    view.model().setRenamingNetwork(network);
    type("new");
    QTest::mouseClick(sheet()->renameButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return guest.held() == 1; }));
    // Clearing the model closes the sheet while its request is still held, so the answer finds no
    // sheet to report to.
    view.model().setRenamingNetwork(std::nullopt);
    EXPECT_EQ(view.openSheet(), nullptr);
    guest.release();
    // With the sheet gone, the failure has to show up in the runtime's error instead of being
    // lost.
    EXPECT_TRUE(waitUntil([this] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "HTTP 500: engine went away");
    EXPECT_TRUE(waitUntil([this] { return !runtime->busy(); }));
}

TEST_F(RenameSheetTest, TheButtonsOfEverySheetHoverAsTheDashboardsDo)
{
    // Sends the enter event straight to the button, so the result does not depend on where the
    // real pointer is. A missing button or one without the dashboard's hover effect gives false.
    const auto hovers = [this](const char* name) {
        auto* button = view.openSheet()->findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr)
            return false;
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
        const HoverEffect* effect = DashboardHoverButtonStyle::effectOf(button);
        return effect != nullptr && effect->highlighted();
    };
    view.model().setRenamingNetwork(network);
    EXPECT_TRUE(hovers("renameCancel"));
    // The view has one open sheet at a time to search, so the first is closed before the creation
    // sheet is opened.
    view.model().setRenamingNetwork(std::nullopt);
    view.model().setCreation("Container");
    EXPECT_TRUE(hovers("createCancel"));
    EXPECT_TRUE(hovers("createAction"));
}

TEST_F(RenameSheetTest, TheCreationSheetGrowsWithItsRows)
{
    view.model().setCreation("Netzwerke");
    QWidget* panel = view.openSheet()->panel();
    // Taken before any choice, as the measure for the growth checked at the end.
    const int before = panel->height();
    // Picks by the item's data and not by its shown text, so the labels may change without
    // touching this test.
    const auto choose = [this](const char* name, const char* tag) {
        auto* picker = view.openSheet()->findChild<QComboBox*>(QString::fromLatin1(name));
        picker->setCurrentIndex(picker->findData(QString::fromLatin1(tag)));
    };
    choose("createDriver", "ipvlan");
    choose("createIPvlanMode", "l3");
    const auto* caption = view.openSheet()->findChild<QLabel*>("createL3Caption");
    // A wrapped text needs more height the narrower it is, and the layout settles only in the
    // event loop. The wait ends when the caption is as tall as its text needs at its present
    // width.
    ASSERT_TRUE(waitUntil([&] { return caption->height() >= caption->heightForWidth(caption->width()); }));
    EXPECT_GT(caption->height(), 0);
    EXPECT_GT(panel->height(), before);
    // The caption's lower edge, in the panel's coordinates, must lie inside the panel, otherwise
    // the text would be cut off.
    EXPECT_LE(caption->mapTo(panel, QPoint(0, caption->height())).y(), panel->height());
}

TEST_F(RenameSheetTest, TheVolumeSheetShowsWhatTheRuntimeRefuses)
{
    view.model().setRenamingVolume(DockerVolume{.Name = "data", .Driver = "local", .Mountpoint = "/v"});
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->renameButton()->text(), "Migrieren und umbenennen");
    EXPECT_NE(sheet()->findChild<QLabel*>("renameCurrentName")->textInteractionFlags() & Qt::TextSelectableByMouse, 0);
    // " data " is the current name once trimmed, and "x" has one character where two are needed.
    // Both run in the same sheet, since a refusal leaves it open.
    const struct {
        QString typed;
        std::string message;
    } cases[] = {
        {" data ", "Bitte einen anderen Volume-Namen eingeben."},
        {"x",
         "Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, Punkt, Unterstrich oder Bindestrich. Das erste "
         "Zeichen muss ein Buchstabe oder eine Zahl sein."},
    };
    for (const auto& [typed, message] : cases) {
        type(typed);
        QTest::mouseClick(sheet()->renameButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return !sheet()->working(); }));
        EXPECT_EQ(error().toStdString(), message) << typed.toStdString();
    }
    EXPECT_NE(view.model().renamingVolume(), std::nullopt);
}

TEST_F(RenameSheetTest, AMigratingVolumeSheetSaysSoUntilTheMigrationFails)
{
    // The Docker tool waits until the test lets it go (10 s at most), then fails.
    const std::string go = folder / "go";
    // The loop polls for the file, which makes the length of the migration the test's decision.
    // The limit keeps a failed test from leaving the script running.
    installFakeDocker(resourcesFolder, folder / "docker-calls",
                      "i=0; while [ ! -e '" + go +
                          "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
                          "echo 'daemon went away' >&2\nexit 1");
    view.model().setRenamingVolume(DockerVolume{.Name = "data", .Driver = "local", .Mountpoint = "/v"});
    ASSERT_NE(sheet(), nullptr);
    // Found once before the work starts: the same widget is shown and hidden later, so the pointer
    // stays good.
    const auto* progress = sheet()->findChild<QWidget*>("renameProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisibleTo(sheet()));

    type("archive");
    key(Qt::Key_Return);
    // The sheet is working as soon as the key returns, so a second Return cannot slip in.
    EXPECT_TRUE(sheet()->working());
    EXPECT_TRUE(progress->isVisibleTo(sheet()));
    const auto* label = progress->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Volume wird migriert …");
    EXPECT_FALSE(sheet()->renameButton()->isEnabled());
    EXPECT_FALSE(sheet()->cancelButton()->isEnabled());
    key(Qt::Key_Escape);
    ASSERT_NE(sheet(), nullptr);

    // The script tests only that the file exists, so empty content is enough.
    files::writeAtomically(go, "");
    ASSERT_TRUE(waitUntil([this] { return !sheet()->working(); }));
    EXPECT_FALSE(progress->isVisibleTo(sheet()));
    // What the tool wrote to its error output has to reach the user, possibly with other text
    // around it.
    EXPECT_TRUE(error().contains("daemon went away")) << error().toStdString();
    EXPECT_NE(view.model().renamingVolume(), std::nullopt);
}

} // namespace
} // namespace qb::test
