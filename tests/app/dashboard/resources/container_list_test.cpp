// The container cards in the real list, driven with mouse and keyboard: a batch chosen from the
// context menu with failures in the middle, a card's buttons while its action runs, and a row
// that the poll removes while its menu is open.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QTest>

#include "app/backup/backup_controller.h"
#include "app/dashboard/resources/resource_list.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Drives a real ResourceListView over the fixture's model. Clicks are aimed by the geometry of the
// item model and the accessible rectangles, while titles and enabled states are read through the
// accessibility tree, so the tests see what a user or a screen reader would.
class ContainerList : public DashboardFixture {
protected:
    ContainerList() { window.resize(1000, 700); }
    ~ContainerList() override
    {
        // The view goes first so that it no longer follows the runtime. The wait then lets running
        // operations finish, and both happen before the base fixture is torn down, because a
        // derived destructor's body runs before the base destructor.
        view.reset();
        waitUntil([this] { return runtime->activeOperations() == 0; });
    }

    void show()
    {
        view = std::make_unique<ResourceListView>(model, &window);
        view->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QListView& list() const { return *view->listView(); }
    QWidget* viewport() const { return list().viewport(); }
    QAccessibleInterface* row(int index) const
    {
        return QAccessible::queryAccessibleInterface(view->listView())->child(index);
    }
    // Finds a button by its accessible name and looks it up anew on each call, so the state read
    // from it is the current one. ADD_FAILURE is used because an ASSERT macro cannot stand in a
    // function that returns a value.
    QAccessibleInterface* button(int rowIndex, const QString& name) const
    {
        QAccessibleInterface* parent = row(rowIndex);
        for (int index = 0; index < parent->childCount(); ++index)
            if (parent->child(index)->text(QAccessible::Name) == name)
                return parent->child(index);
        ADD_FAILURE() << "no button " << name.toStdString() << " in row " << rowIndex;
        return nullptr;
    }
    bool enabled(int rowIndex, const QString& name) const { return !button(rowIndex, name)->state().disabled; }

    void clickRow(int index, Qt::KeyboardModifiers keys = {})
    {
        const QRect rect = list().visualRect(list().model()->index(index, 0));
        // The point lies 30 pixels right of and 12 below the row's top left corner, so the click
        // lands on the row itself and not on one of its buttons.
        QTest::mouseClick(viewport(), Qt::LeftButton, keys, QPoint(rect.left() + 30, rect.top() + 12));
    }
    void clickButton(int rowIndex, const QString& name)
    {
        // Accessible rectangles are in screen coordinates, but QTest expects positions relative to
        // the widget, hence the mapping to the viewport.
        const QRect global = button(rowIndex, name)->rect();
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, viewport()->mapFromGlobal(global.center()));
    }

    // Opens a row's context menu as a right click does.
    QMenu* menuAt(int index)
    {
        const QRect rect = list().visualRect(list().model()->index(index, 0));
        const QPoint point(rect.left() + 30, rect.top() + 12);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport()->mapToGlobal(point));
        // sendEvent delivers synchronously, so a menu opened by the handler already exists when
        // the lookup by object name runs. Without a menu the result is null, which the tests check
        // before going on.
        QApplication::sendEvent(viewport(), &event);
        return list().findChild<QMenu*>(QStringLiteral("resourceMenu"));
    }
    QAction* entry(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << "no entry " << title.toStdString();
        return nullptr;
    }

    QWidget window;
    std::unique_ptr<ResourceListView> view;
};

TEST_F(ContainerList, ABatchFromTheMenuGoesOnAfterFailuresAndListsThem)
{
    runtime->setContainers({container("c1", "one", "exited"), container("c2", "two", "exited"),
                            container("c3", "three", "exited"), container("c4", "four", "exited"),
                            container("c5", "five", "exited")});
    for (const char* id : {"c1", "c3", "c5"})
        answer("POST", std::string("/containers/") + id + "/start", 204);
    // The failures sit at positions two and four, each with a success after it, so a run that
    // stopped at an error would miss c3 or c5.
    answer("POST", "/containers/c2/start", 500, R"({"message":"port is already allocated"})");
    answer("POST", "/containers/c4/start", 404, R"({"message":"no such container"})");
    for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) // what a click on a single row loads
        answer("GET", std::string("/containers/") + id + "/json", 200, "{}");
    show();

    // A plain click sets the anchor at row 0 and the shift click extends to row 4, which makes
    // five rows. The menu is then opened on row 2, inside that selection, so it applies to the
    // whole selection.
    clickRow(0);
    clickRow(4, Qt::ShiftModifier);
    ASSERT_EQ(model.resourceSelection().size(), 5U);
    QMenu* menu = menuAt(2);
    ASSERT_NE(menu, nullptr);
    // The keyboard walks the menu: the first enabled entry is "Start".
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), entry(menu, "Start"));
    QTest::keyClick(menu, Qt::Key_Return);
    // The flag must be set as soon as the key press returns. If it were set later, the wait below
    // would end at once, before the batch had started.
    EXPECT_TRUE(model.containerBatchInProgress());
    ASSERT_TRUE(waitUntil([&] { return !model.containerBatchInProgress(); }, 20s));

    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c1/start", "POST /containers/c2/start",
                                                   "POST /containers/c3/start", "POST /containers/c4/start",
                                                   "POST /containers/c5/start"}));
    // Each failure adds one line made of the container's name, the HTTP status and the message
    // from the JSON body, in the order of the run.
    EXPECT_EQ(runtime->error(), "two: HTTP 500: port is already allocated\nfour: HTTP 404: no such container");
}

TEST_F(ContainerList, ACardsButtonsWaitWhileItsActionRuns)
{
    runtime->setContainers({container("c1", "web", "running"), container("c2", "db", "running")});
    // The engine's answer is held back until guest.release(), which keeps the stop in flight for
    // as long as the assertions need it.
    guest.onEngine("POST", "/containers/c1/stop", guest.heldUntilReleased({204, ""}));
    show();
    EXPECT_EQ(row(0)->childCount(), 8);
    EXPECT_TRUE(enabled(0, "Terminal") == false) << "no terminal without a launcher";

    clickButton(0, "Stop");
    // The first wait shows that the request has reached the engine, the second that the activity
    // has reached the card. Only then are the button states worth checking.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return row(0)->text(QAccessible::Name).contains("Wird gestoppt"); }));
    for (const char* name : {"Stop", "Restart", "Logs", "Details, Ports und Mounts", "Löschen \u2026"})
        EXPECT_FALSE(enabled(0, name)) << name;
    EXPECT_TRUE(enabled(1, "Restart")) << "the other card goes on";
    EXPECT_TRUE(model.resourceSelection().empty()) << "a button's click is not a click on its row";

    // The menu of the busy container offers nothing for it.
    QMenu* menu = menuAt(0);
    ASSERT_NE(menu, nullptr);
    // Separators are left out of the check because they may count as enabled actions although
    // nobody can choose them.
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isEnabled() && !action->isSeparator()) << action->text().toStdString();
    delete menu;

    guest.release();
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    // The held stop has been answered by now, and it is still the sole action sent: neither the
    // disabled buttons nor the menu added another.
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c1/stop"}));
}

TEST_F(ContainerList, ARowThatThePollRemovesWhileItsMenuIsOpenIsNotActedOn)
{
    runtime->setContainers({container("c1", "web", "running"), container("c2", "db", "exited")});
    show();
    QMenu* menu = menuAt(1);
    ASSERT_NE(menu, nullptr);
    // Both actions are fetched while c2 still exists. They belong to the open menu and outlive the
    // row, so triggering them later runs them against an id that is gone.
    QAction* remove = entry(menu, "Löschen \u2026");
    QAction* start = entry(menu, "Start");
    ASSERT_TRUE(remove->isEnabled());

    runtime->setContainers({container("c1", "web", "running")});
    start->trigger();
    remove->trigger();
    // Three outcomes are ruled out: a confirmation for the deletion, a batch for the start, and a
    // request to the engine for either.
    EXPECT_FALSE(model.deletion());
    EXPECT_FALSE(model.containerBatchInProgress());
    EXPECT_TRUE(actions().empty());
    delete menu;

    // The delete button of the remaining card asks first.
    clickButton(0, "Löschen \u2026");
    ASSERT_TRUE(model.deletion());
    EXPECT_EQ(model.deletion()->title, "Container web löschen? Falls er läuft, wird er zuerst gestoppt.");
}

// The card's backup plan button follows the backup engine's plans, which the poll does not report.
TEST_F(ContainerList, TheBackupButtonFollowsThePlansWithoutAPoll)
{
    runtime->setContainers({container("c1", "web", "running")});
    BackupController& backups = runtime->backups();
    // The plans have to be loaded before the test reads the preferences, changes them and writes
    // them back.
    ASSERT_TRUE(waitUntil([&] { return backups.loaded(); }));
    show();
    QAccessibleInterface* plan = button(0, "Backup-Plan \u2026");
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->text(QAccessible::Value), "");

    auto preferences = backups.preferences();
    IndividualBackupPlan active;
    active.reference = "c1";
    active.enabled = true;
    active.folder = "/backups";
    preferences.sharedPlan = false;
    // The key joins the target's kind and its reference, here "container:c1". The plan counts as
    // active because the shared plan is off, the plan is enabled and its folder is not empty.
    preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{{"container:c1", active}};
    backups.setPreferences(preferences);

    // There is no wait and no new container list between the change and this check, so the row has
    // to follow the backup controller's own notification.
    EXPECT_EQ(button(0, "Backup-Plan \u2026")->text(QAccessible::Value), "Automatisches Backup aktiv");
    clickButton(0, "Backup-Plan \u2026");
    EXPECT_EQ(model.backupTarget(), (IndividualBackupTarget{IndividualBackupTarget::Kind::container, "c1", "web"}));
}

} // namespace
} // namespace qb::test
