// The dashboard window's frame, driven through its widgets: the sidebar's sections, which page and
// header buttons each shows, the refresh banner, engine maintenance, the detail column, the alert
// and the deletion dialog.

#include "app/dashboard/content_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/commands/launch_controller.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/details/output_box.h"
#include "app/dashboard/section_page.h"
#include "app/dashboard/sheets/creation_sheet.h"
#include "app/dashboard/sidebar.h"
#include "app/shell/labels.h"
#include "app/views/blocks.h"
#include "app/views/style.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/app/views/palette_scope.h"

namespace qb::test {
namespace {

// The runtime starts out stopped and the view on "Container"; tests that need a running VM set the
// flag themselves, without starting one.
class ContentViewTest : public RuntimeFixture {
protected:
    ContentViewTest()
    {
        view.resize(1200, 760);
        view.show();
        // Key presses need an active window and clicks need laid-out rows, so the window is
        // activated and exposed before a test begins.
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The operations that the view started end before the runtime goes.
    ~ContentViewTest() override
    {
        // This body runs before the members are destroyed, so the view and the runtime both still
        // exist while the last operations finish.
        EXPECT_TRUE(waitUntil([this] { return runtime->activeOperations() == 0; }));
    }

    // These look the parts up on each call, so a test that switches sections does not keep an
    // outdated reference.
    DashboardModel& model() { return view.model(); }
    SectionPage& page() { return *view.sectionPage(); }
    DetailColumn& detail() { return *view.detailColumn(); }

    // A click on a section's row in the sidebar.
    void clickSection(std::string_view key)
    {
        QListWidget* list = view.sidebar()->list();
        QListWidgetItem* row = view.sidebar()->row(key);
        // A failed ASSERT leaves this helper but not the calling test, so the key is printed to
        // show which click went wrong.
        ASSERT_NE(row, nullptr) << key;
        // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    }

    // Must be declared before the view, which refers to it: members are destroyed in reverse
    // order, so the view goes first.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    ContentView view{*runtime};
};

TEST_F(ContentViewTest, ClicksAndArrowKeysInTheSidebarChooseTheSectionAndHeadingsDoNot)
{
    EXPECT_EQ(view.sidebar()->list()->currentItem(), view.sidebar()->row("Container"));
    clickSection("Mac-Freigaben");
    EXPECT_EQ(model().section(), "Mac-Freigaben");
    EXPECT_EQ(page().title()->text(), QStringLiteral("Mac-Freigaben"));

    // The heading "Werkzeuge" above "Builds" takes no selection: the arrow keys pass it by.
    clickSection("Netzwerke");
    // One key press leads from "Netzwerke" to "Builds" although the heading lies between them.
    QTest::keyClick(view.sidebar()->list(), Qt::Key_Down);
    EXPECT_EQ(model().section(), "Builds");
    QListWidget* list = view.sidebar()->list();
    // Item 0 is a heading. Clicking it must change neither the section nor the current row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(model().section(), "Builds");
    EXPECT_EQ(list->currentItem(), view.sidebar()->row("Builds"));

    // A section set elsewhere is highlighted in the sidebar.
    model().setSection("Runtime");
    EXPECT_EQ(list->currentItem(), view.sidebar()->row("Runtime"));
}

// An assistive tool presses a row through its accessible action, which selects it without
// making it current: it must switch the page as a click does.
TEST_F(ContentViewTest, AnAccessibleToggleOnASectionShowsItsPage)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.sidebar()->list());
    ASSERT_NE(list, nullptr);
    // Finds the row by its accessible name, as an assistive tool would, and presses it. The return
    // matters: without it a successful press would run on into FAIL.
    const auto toggle = [list](const QString& name) {
        for (int index = 0; index < list->childCount(); ++index)
            if (QAccessibleInterface* row = list->child(index); row->text(QAccessible::Name) == name) {
                ASSERT_NE(row->actionInterface(), nullptr) << name.toStdString();
                row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                return;
            }
        FAIL() << "no accessible row " << name.toStdString();
    };
    QListWidget* sections = view.sidebar()->list();
    // The view starts on "Container", so each step is a real change, and the last one leads back
    // to the section that the checks after the loop expect.
    for (std::string_view key : {"Images", "Runtime", "Container"}) {
        toggle(QString::fromStdString(sectionTitle(key)));
        EXPECT_EQ(model().section(), key);
        EXPECT_EQ(page().title()->text().toStdString(), sectionTitle(key));
        // Compares the whole selection, because a toggle that merely added the new row would leave
        // the old one highlighted as well.
        EXPECT_EQ(sections->selectedItems(), QList{view.sidebar()->row(key)}) << key;
        EXPECT_EQ(sections->currentItem(), view.sidebar()->row(key)) << key;
    }
    // A toggle on the section's own row or on a heading leaves the section and its highlight.
    toggle(QString::fromStdString(sectionTitle("Container")));
    toggle(QStringLiteral("Werkzeuge"));
    EXPECT_EQ(model().section(), "Container");
    EXPECT_EQ(sections->selectedItems(), QList{view.sidebar()->row("Container")});
}

TEST_F(ContentViewTest, EachSectionShowsItsPageOrTheStoppedPlaceholderAndResourceSectionsOfferCreateAndRefresh)
{
    // Stopped, the container, image and build sections give way to the placeholder, while the
    // other four keep their pages. Running, the buttons appear for "Container" and "Netzwerke",
    // but "Builds" has neither placeholder nor buttons.
    const struct {
        std::string_view section;
        bool running;
        bool placeholder;
        bool buttons;
    } cases[] = {
        {"Container", false, true, false}, {"Builds", false, true, false},   {"Images", false, true, false},
        {"Runtime", false, false, false},  {"Backups", false, false, false}, {"Mac-Freigaben", false, false, false},
        {"Befehle", false, false, false},  {"Container", true, false, true}, {"Netzwerke", true, false, true},
        {"Builds", true, false, false},    {"Backups", true, false, false},  {"Runtime", true, false, false},
    };
    for (const auto& c : cases) {
        // The flag is set before the click, so a row can also change the running state while the
        // previous section is still shown.
        runtime->setRunning(c.running);
        clickSection(c.section);
        ASSERT_NE(page().page(), nullptr);
        EXPECT_EQ(page().page()->objectName() == QStringLiteral("stoppedPlaceholder"), c.placeholder)
            << c.section << " running " << c.running;
        EXPECT_EQ(page().createButton()->isVisible(), c.buttons) << c.section;
        EXPECT_EQ(page().refreshButton()->isVisible(), c.buttons) << c.section;
    }
}

TEST_F(ContentViewTest, TheResourceListStaysWhileTheSectionMovesAmongResourceSections)
{
    runtime->setRunning(true);
    // A QPointer turns null when its widget is destroyed, so the test can tell a list that was
    // kept from one that was deleted and made again.
    const QPointer<QWidget> list = page().page();
    clickSection("Images");
    EXPECT_EQ(page().page(), list);
    clickSection("Netzwerke");
    EXPECT_EQ(page().page(), list);
    clickSection("Runtime");
    // The list is gone as soon as the click returns, whereas the tool page below may be deleted a
    // little later, hence the wait there.
    EXPECT_TRUE(list.isNull());
    const QPointer<QWidget> runtimePage = page().page();
    // A tool page is made anew each time its section is entered.
    clickSection("Backups");
    EXPECT_TRUE(waitUntil([&] { return runtimePage.isNull(); }));
    clickSection("Runtime");
    EXPECT_NE(page().page(), nullptr);
}

TEST_F(ContentViewTest, EveryChangeOfSectionEmptiesTheSelectionAlsoWhileNoListIsShown)
{
    // The VM is still stopped here, so no list exists that could clear the selection; the change
    // of section has to do it in the model.
    runtime->setContainers({{.Id = "a", .Names = {"/web"}, .State = "exited"}});
    // A selection left from before the VM stopped, with the stopped placeholder on screen.
    model().setSelectionAnchor("a");
    model().setSelectionCursor("a");
    model().setResourceSelection({"a"});
    clickSection("Images");
    EXPECT_TRUE(model().resourceSelection().empty());
    // Anchor and cursor must go together with the selection, or a later range selection could
    // start from a row of another section.
    EXPECT_FALSE(model().selectionAnchor() || model().selectionCursor());
    clickSection("Container");
    runtime->setRunning(true);
    EXPECT_TRUE(model().resourceSelection().empty()) << "the list does not bring the old selection back";
}

TEST_F(ContentViewTest, TheCreateButtonOpensTheCreationForTheSectionAndRefreshSynchronises)
{
    runtime->setRunning(true);
    clickSection("Volumes");
    QTest::mouseClick(page().createButton(), Qt::LeftButton);
    EXPECT_EQ(model().creation(), std::optional<std::string>("Volumes"));
    ASSERT_NE(view.openSheet(), nullptr);
    // The sheet's content must be the creation form itself, opened with the kind of the section
    // that was on screen when the button was clicked.
    const auto* creation = qobject_cast<CreateResourceView*>(view.openSheet()->content());
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->form().kind, "Volumes");
    EXPECT_EQ(page().createButton()->toolTip(), QStringLiteral("Erstellen / herunterladen"));
    EXPECT_EQ(page().refreshButton()->accessibleName(), QStringLiteral("Aktualisieren"));

    // The sockets are served from here on, so that the refresh has an engine to ask.
    serveGuestSockets();
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    // The operation is counted before the click returns, while the request reaches the guest later
    // and has to be waited for.
    EXPECT_EQ(runtime->activeOperations(), 1) << "the refresh is a tracked operation";
    EXPECT_TRUE(waitUntil([&] { return !guest.requests("/containers/json").empty(); }));
}

TEST_F(ContentViewTest, TheRefreshBannerShowsOnEveryPageExceptWhileTheVMStartsOrStops)
{
    runtime->setSynchronizationError("Zeitüberschreitung");
    for (std::string_view section : {"Container", "Runtime", "Befehle"}) {
        clickSection(section);
        EXPECT_TRUE(page().banner()->isVisible()) << section;
    }
    EXPECT_EQ(page().banner()->findChild<QLabel*>("bannerText")->text(), QStringLiteral("Zeitüberschreitung"));
    // Each of the three flags hides the banner on its own. The error stays set all the while, so
    // the banner returns at the end without being reported again.
    runtime->setStarting(true);
    EXPECT_FALSE(page().banner()->isVisible());
    runtime->setStarting(false);
    runtime->setStopping(true);
    EXPECT_FALSE(page().banner()->isVisible());
    runtime->setStopping(false);
    runtime->setForceStopping(true);
    EXPECT_FALSE(page().banner()->isVisible());
    runtime->setForceStopping(false);
    EXPECT_TRUE(page().banner()->isVisible());
    runtime->setSynchronizationError(std::nullopt);
    EXPECT_FALSE(page().banner()->isVisible());
}

TEST_F(ContentViewTest, EngineMaintenanceDisablesEveryPageButBackupsAndNeverTheSidebarOrDetails)
{
    runtime->setEngineMaintenance(true);
    EXPECT_FALSE(page().isEnabled());
    EXPECT_TRUE(view.sidebar()->isEnabled());
    EXPECT_TRUE(detail().isEnabled());
    // The sidebar has to stay usable, or "Backups" could not be reached during maintenance.
    clickSection("Backups");
    EXPECT_EQ(model().section(), "Backups");
    EXPECT_TRUE(page().isEnabled());
    // The exception belongs to the section and not to the moment: leaving "Backups" disables the
    // page again while maintenance lasts.
    clickSection("Runtime");
    EXPECT_FALSE(page().isEnabled());
    runtime->setEngineMaintenance(false);
    EXPECT_TRUE(page().isEnabled());
}

TEST_F(ContentViewTest, TheDetailColumnShowsThePlaceholderUntilThereIsSomethingAndCopiesTheOutput)
{
    EXPECT_TRUE(detail().showsPlaceholder());
    EXPECT_FALSE(detail().copyButton()->isEnabled());

    // Either a selected container or some output is enough to replace the placeholder, and each is
    // tried without the other.
    runtime->setSelectedContainerID("c1");
    EXPECT_FALSE(detail().showsPlaceholder()) << "a selected container shows its pane";
    runtime->setSelectedContainerID(std::nullopt);
    EXPECT_TRUE(detail().showsPlaceholder());

    runtime->setDetails("line 1\nline 2");
    EXPECT_FALSE(detail().showsPlaceholder());
    EXPECT_EQ(detail().outputBox()->text(), "line 1\nline 2");
    // Gives the clipboard a known text, so the check afterwards proves that the click replaced it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(detail().copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 1\nline 2"));

    // Another section or a summary keeps the text where it is, and its selection.
    detail().outputBox()->selectBytes(0, 6);
    clickSection("Images");
    runtime->setGuestSummary("{}");
    EXPECT_EQ(detail().outputBox()->selectedText(), QStringLiteral("line 1"));
    runtime->setGuestSummary(std::nullopt);
    clickSection("Container");

    // On "Befehle" the command's output box alone, even empty, and nothing of the runtime's.
    clickSection("Befehle");
    EXPECT_FALSE(detail().showsPlaceholder());
    view.launchController().clearOutput();
    EXPECT_EQ(detail().outputBox()->text(), "");
    EXPECT_FALSE(detail().copyButton()->isEnabled());
    clickSection("Images");
    EXPECT_EQ(detail().outputBox()->text(), "line 1\nline 2");
}

TEST_F(ContentViewTest, TheAlertShowsTheLatestErrorAndOkClearsIt)
{
    runtime->setError("Erster Fehler");
    QMessageBox* alert = view.errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Aktion fehlgeschlagen"));
    EXPECT_EQ(alert->text(), QStringLiteral("Aktion fehlgeschlagen"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Erster Fehler"));
    // A second error while the alert is open changes its text in place instead of opening another,
    // and the markup must stay literal.
    runtime->setError("Zweiter <b>Fehler</b>");
    EXPECT_EQ(view.errorAlert(), alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Zweiter <b>Fehler</b>"));
    // The error comes from outside (the engine, the guest): shown as plain text.
    auto* shown = alert->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(runtime->error());
    // The error is cleared at once but the alert may close later, so the old pointer is not used
    // after this wait.
    EXPECT_TRUE(waitUntil([&] { return view.errorAlert() == nullptr; }));

    // The same failure again shows again.
    runtime->setError("Erster Fehler");
    ASSERT_NE(view.errorAlert(), nullptr);
    // Escape has to clear the error just as OK does; otherwise the alert would be gone with the
    // error still set.
    QTest::keyClick(view.errorAlert(), Qt::Key_Escape);
    EXPECT_FALSE(runtime->error());
}

TEST_F(ContentViewTest, TheDeletionDialogIsOpenExactlyWhileADeletionIsPending)
{
    // No guest sockets are served in this test: it checks the dialog and the model's request, not
    // what is sent.
    model().setDeletion(DeleteRequest{.title = "Ausgewählte Objekte löschen?",
                                      .target = DeleteRequest::Endpoint{"/images/a"},
                                      .message = "nginx:alpine\n<i>redis</i>"});
    Confirmation* dialog = view.deletionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmation-title")->text(), QStringLiteral("Ausgewählte Objekte löschen?"));
    QLabel* message = dialog->findChild<QLabel*>("confirmation-message");
    EXPECT_EQ(message->text(), QStringLiteral("nginx:alpine\n<i>redis</i>"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Löschen"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model().deletion());
    EXPECT_EQ(view.deletionDialog(), nullptr);

    // Without a message only the title; confirming closes it and clears the request.
    model().setDeletion(DeleteRequest{.title = "Image nginx löschen?", .target = DeleteRequest::Endpoint{"/images/a"}});
    // The previous dialog is no longer the view's, so the pointer has to be fetched again for each
    // request.
    dialog = view.deletionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->findChild<QLabel*>("confirmation-message")->isVisibleTo(dialog));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(model().deletion());
    EXPECT_EQ(view.deletionDialog(), nullptr);

    // A request cleared elsewhere closes the dialog.
    model().setDeletion(
        DeleteRequest{.title = "Netzwerk x löschen?", .target = DeleteRequest::Endpoint{"/networks/x"}});
    ASSERT_NE(view.deletionDialog(), nullptr);
    // Here the model changes first and the dialog follows, the reverse of the two clicks above.
    model().setDeletion(std::nullopt);
    EXPECT_EQ(view.deletionDialog(), nullptr);
}

TEST_F(ContentViewTest, ConfirmingSendsTheRequestTheDialogShowedAndCancellingSendsNothing)
{
    serveGuestSockets();
    guest.onEngine("DELETE", "/images/a", [](const FakeRequest&) { return FakeResponse{200, "[]"}; });
    // Picks the DELETE targets out of everything the guest received, so other requests made
    // meanwhile do not disturb the comparison.
    const auto deletes = [this] {
        std::vector<std::string> sent;
        for (const auto& request : guest.requests())
            if (request.method == "DELETE")
                sent.push_back(request.target);
        return sent;
    };
    // The target is /images/b, unlike in the second request, so a deletion sent despite the Escape
    // would show up in the list.
    model().setDeletion(DeleteRequest{.title = "Image a löschen?", .target = DeleteRequest::Endpoint{"/images/b"}});
    ASSERT_NE(view.deletionDialog(), nullptr);
    QTest::keyClick(view.deletionDialog(), Qt::Key_Escape);
    EXPECT_FALSE(model().deletion());

    model().setDeletion(DeleteRequest{.title = "Image a löschen?", .target = DeleteRequest::Endpoint{"/images/a"}});
    ASSERT_NE(view.deletionDialog(), nullptr);
    QTest::mouseClick(view.deletionDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !deletes().empty(); }));
    // Comparing the whole list shows that the confirmed target was sent once and that nothing came
    // from the cancelled request.
    EXPECT_EQ(deletes(), std::vector<std::string>{"/images/a"});
    EXPECT_FALSE(model().deletion());
}

TEST_F(ContentViewTest, TheFramesOwnColoursFollowThePalette)
{
    runtime->setSynchronizationError("Zeitüberschreitung");
    // Both colours are read afresh from the widgets on each call, so the same lambdas serve
    // before, during and after the dark palette.
    const auto bannerColour = [this] { return page().banner()->findChild<QLabel*>("bannerText")->styleSheet(); };
    const auto headingColour = [this] { return view.sidebar()->list()->item(0)->foreground().color(); };
    const QString light = bannerColour();
    {
        // The dark palette lasts until the closing brace, after which the light colour must return
        // as well.
        const qb::testing::PaletteScope dark(qb::testing::darkPalette());
        // Lets the widgets receive the palette change before their colours are read.
        QApplication::processEvents();
        EXPECT_NE(bannerColour(), light);
        EXPECT_TRUE(bannerColour().contains(style::tone(style::Tone::orange, view.palette()).name()));
        EXPECT_EQ(headingColour(), style::secondaryText(view.palette()));
    }
    QApplication::processEvents();
    EXPECT_EQ(bannerColour(), light);
}

TEST_F(ContentViewTest, TheSidebarFooterShowsTheRuntimesStatus)
{
    DashboardStatus* status = view.sidebar()->status();
    EXPECT_EQ(status->title(), QStringLiteral("Gestoppt"));
    EXPECT_FALSE(status->working());
    EXPECT_EQ(view.sidebar()->versionLine(), nullptr) << "no version given, no line";
    // A backup makes the footer show work even though the VM is stopped.
    runtime->setBackupInProgress(true);
    EXPECT_TRUE(status->working());
    runtime->setBackupInProgress(false);
    // The title follows the state's text, which is set apart from the running flag, so the test
    // changes both.
    runtime->setState("Läuft");
    runtime->setRunning(true);
    EXPECT_EQ(status->title(), QStringLiteral("Läuft"));
    runtime->setState("Start fehlgeschlagen");
    // The longer title needs a new layout, which happens in the event loop, before the width can
    // be compared.
    QApplication::processEvents();
    EXPECT_GE(status->width(), status->sizeHint().width()) << "the badge's title is not cut";
    EXPECT_NE(status->color(), view.sidebar()->palette().color(QPalette::WindowText));

    // A second view on the same runtime; being local, it is destroyed before the fixture's
    // runtime.
    ContentView versioned(*runtime, "1.4.2");
    ASSERT_NE(versioned.sidebar()->versionLine(), nullptr);
    EXPECT_EQ(versioned.sidebar()->versionLine()->text(), QStringLiteral("Version 1.4.2"));
}

} // namespace
} // namespace qb::test
