// The menu as widgets: it shows the model's items as plain text, follows the state while open,
// hands choices to the controller with the values the last refresh left, and pulses the icon.

#include "app/shell/tray_menu.h"
#include "tests/app/runtime/runtime_fixture.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextDocument>

#include <gmock/gmock.h>

namespace qb::test {
namespace {

// A tooltip as QToolTip shows it: as rich text when it looks like markup.
QString shownToolTip(const QAction& action)
{
    QTextDocument shown;
    if (Qt::mightBeRichText(action.toolTip()))
        shown.setHtml(action.toolTip());
    else
        shown.setPlainText(action.toolTip());
    return shown.toPlainText();
}

QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

class TrayMenuTest : public RuntimeFixture {
protected:
    TrayMenuTest()
    {
        runtime->setRunning(true);
        runtime->setState("Läuft");
        runtime->setContainers({DockerContainer{
            .Id = std::string(64, 'a'),
            .Names = {"/salt&pepper"},
            .Image = "web:1",
            .State = "running",
            .Status = "<b>Up</b> 5 minutes",
            .Mounts = std::vector{ContainerMount{.Source = "/srv/<img src=x>&amp;", .Destination = "/data"}}}});
        tray.rebuild();
    }

    MenuBarController::Desktop desktop()
    {
        return MenuBarController::Desktop{
            .openDashboard = [this] { ++dashboardShown; },
            .beep = [] {},
            .copy = [this](const std::string& text) { copied.push_back(text); },
            .confirmDeletion = [](std::string) -> QCoro::Task<bool> { co_return false; },
            .openDockerTerminal = [](std::vector<std::string>) -> QCoro::Task<> { co_return; },
            .openPort = [](DockerPort) -> QCoro::Task<> { co_return; },
            .quit = [] {},
            .updateChecking = [] { return false; },
            .checkForUpdates = [] {},
            .stateLabel = [](const std::string& state) { return state == "running" ? "Läuft" : state; },
        };
    }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    int dashboardShown = 0;
    std::vector<std::string> copied;
    MenuBarController controller{*runtime, desktop()};
    TrayMenu tray{controller};
};

TEST_F(TrayMenuTest, ShowsTheItemsAsPlainTextAndHandsChoicesOn)
{
    QMenu& menu = tray.menu();
    QAction* container = actionTitled(menu, QStringLiteral("salt&&pepper \u2014 Läuft"));
    ASSERT_NE(container, nullptr);
    ASSERT_NE(container->menu(), nullptr);
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("VM starten"))->isEnabled());
    EXPECT_TRUE(actionTitled(menu, QStringLiteral("VM stoppen"))->isEnabled());
    EXPECT_FALSE(actionTitled(*container->menu(), QStringLiteral("Löschen \u2026"))->icon().isNull());

    // What the engine reports shows as it stands, also where it looks like markup.
    EXPECT_EQ(shownToolTip(*actionTitled(*container->menu(), QStringLiteral("/data"))),
              QStringLiteral("/srv/<img src=x>&amp;"));

    actionTitled(menu, QStringLiteral("Dashboard öffnen"))->trigger();
    EXPECT_EQ(dashboardShown, 1);
    actionTitled(*container->menu(), QStringLiteral("ID: aaaaaaaaaaaa"))->trigger();
    EXPECT_THAT(copied, testing::ElementsAre(std::string(64, 'a')));
    EXPECT_EQ(menuText("a&b&&c"), QStringLiteral("a&&b&&&&c"));
}

TEST_F(TrayMenuTest, AnOpenMenuRefreshesInPlaceAndIsRebuiltWhenOpenedAgain)
{
    QMenu& menu = tray.menu();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return tray.tracking(); }));
    const qsizetype shape = menu.actions().size();
    QAction* status = actionTitled(menu, QStringLiteral("Läuft"));
    ASSERT_NE(status, nullptr);

    runtime->setState("Wird heruntergefahren …");
    runtime->setBusy(true);
    runtime->setContainers({});
    ASSERT_TRUE(waitUntil([&] { return status->text() == QStringLiteral("Wird heruntergefahren …"); }));
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("VM stoppen"))->isEnabled());
    EXPECT_FALSE(actionTitled(menu, QStringLiteral("salt&&pepper \u2014 Läuft"))->isEnabled());
    EXPECT_EQ(menu.actions().size(), shape);

    menu.hide();
    ASSERT_TRUE(waitUntil([&] { return !tray.tracking(); }));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return tray.tracking(); }));
    EXPECT_NE(actionTitled(menu, QStringLiteral("Keine laufenden Container")), nullptr);
    menu.hide();
}

// A closed submenu is brought up to date when it opens, not on every refresh.
TEST_F(TrayMenuTest, ASubmenuShowsTheStateItOpensIn)
{
    QMenu& menu = tray.menu();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return tray.tracking(); }));
    QMenu* submenu = actionTitled(menu, QStringLiteral("salt&&pepper \u2014 Läuft"))->menu();
    EXPECT_TRUE(actionTitled(*submenu, QStringLiteral("Stop"))->isEnabled());

    runtime->setContainerActivities({{std::string(64, 'a'), "Wird gestoppt …"}});
    ASSERT_TRUE(waitUntil([&] { return actionTitled(menu, QStringLiteral("salt&&pepper \u2014 Wird gestoppt …")); }));
    EXPECT_EQ(shownToolTip(*actionTitled(menu, QStringLiteral("salt&&pepper \u2014 Wird gestoppt …"))),
              QStringLiteral("<b>Up</b> 5 minutes"));
    submenu->popup(QPoint(200, 10));
    EXPECT_FALSE(actionTitled(*submenu, QStringLiteral("Stop"))->isEnabled());
    runtime->setContainerActivities({});
    ASSERT_TRUE(waitUntil([&] { return actionTitled(*submenu, QStringLiteral("Stop"))->isEnabled(); }));
    submenu->hide();
    menu.hide();
}

TEST_F(TrayMenuTest, TheIconPulsesWhileTheControllerSays)
{
    const auto still = tray.trayIcon().icon().cacheKey();
    runtime->setBusy(true);
    ASSERT_TRUE(waitUntil([&] { return tray.trayIcon().icon().cacheKey() != still; }));
    runtime->setBusy(false);
    ASSERT_TRUE(waitUntil([&] { return tray.trayIcon().icon().cacheKey() == still; }));
}

} // namespace
} // namespace qb::test
