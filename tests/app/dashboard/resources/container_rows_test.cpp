// The container cards: what a card shows for each state, for an action in flight, a batch run and
// a busy runtime; what its buttons and its context menu do.

#include "app/dashboard/resources/container_rows.h"

#include <QAction>
#include <QMenu>

#include "app/backup/backup_controller.h"
#include "app/launch/launcher.h"
#include "shared/texts.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

// Tests the content that ContainerRows builds for a card, without a list widget. The tests set
// state on the runtime or the model, ask for the content again, and call a button's action
// directly instead of clicking it.
class ContainerRowsTest : public DashboardFixture {
protected:
    // Returns a reference into row.buttons, so the row must outlive its use. With no button to
    // refer to, a missing title throws, which fails the running test.
    const RowButton& button(const RowContent& row, const QString& title)
    {
        for (const auto& b : row.buttons)
            if (b.title == title)
                return b;
        throw std::runtime_error("no button " + title.toStdString());
    }

    // Collects the enabled flags in button order, so that one comparison covers a whole card.
    std::vector<bool> enabled(const RowContent& row)
    {
        std::vector<bool> states;
        for (const auto& b : row.buttons)
            states.push_back(b.enabled);
        return states;
    }

    ContainerRows rows{model};
};

TEST_F(ContainerRowsTest, ACardShowsTheContainersStateAndItsFirstButtonFollowsIt)
{
    // Only "running" gives a Stop button and a green badge; the other states shown here get Start.
    // "hibernating" stands for a state without a translation, whose raw text becomes the badge.
    const struct {
        std::string state;
        QString toggle, symbol, badge;
        RowColor toggleColor, badgeColor;
        bool terminal;
    } cases[] = {
        {"running", "Stop", "stop.fill", "Läuft", RowColor::of(style::Tone::orange), RowColor::of(style::Tone::green),
         true},
        {"exited", "Start", "play.fill", "Beendet", RowColor::of(style::Tone::green), RowColor::secondary(), false},
        {"created", "Start", "play.fill", "Erstellt", RowColor::of(style::Tone::green), RowColor::secondary(), false},
        {"paused", "Start", "play.fill", "Pausiert", RowColor::of(style::Tone::green), RowColor::secondary(), false},
        {"hibernating", "Start", "play.fill", "hibernating", RowColor::of(style::Tone::green), RowColor::secondary(),
         false},
    };
    for (const auto& c : cases) {
        auto web = container("c1", "web", c.state);
        web.Image = "nginx:alpine";
        web.Status = "Up 3 minutes";
        // Publishing replaces the whole list, so each case starts with a single container in the
        // state under test, and content() must be called afterwards to see it.
        runtime->setContainers({web});
        const auto row = rows.content("c1");
        EXPECT_EQ(row.title, "web");
        EXPECT_EQ(row.lines, (std::vector<RowLine>{{"nginx:alpine", true}, {"Up 3 minutes", false}})) << c.state;
        ASSERT_TRUE(row.badge);
        EXPECT_EQ(*row.badge, (RowBadge{c.badge, c.badgeColor, false})) << c.state;
        ASSERT_EQ(row.buttons.size(), 8U);
        EXPECT_EQ(row.buttons[0].title, c.toggle) << c.state;
        EXPECT_EQ(QString::fromStdString(row.buttons[0].symbol), c.symbol) << c.state;
        EXPECT_EQ(row.buttons[0].color, c.toggleColor) << c.state;
        EXPECT_EQ(button(row, "Terminal").enabled, c.terminal) << c.state;
    }
}

TEST_F(ContainerRowsTest, AnActionInFlightABatchRunOrABusyRuntimeHoldTheButtons)
{
    auto web = container("c1", "web", "running");
    web.Status = "Up 3 minutes";
    runtime->setContainers({web});
    // One flag for each of the card's eight buttons. Adding a button to the card means changing
    // these sizes along with the count checked in the test above.
    const std::vector<bool> none(8, false);
    const std::vector<bool> ready(8, true);
    ASSERT_TRUE(waitUntil([&] { return runtime->backups().loaded(); })); // until then no plan can be edited

    // The baseline: with nothing going on, each button is enabled, so a disabled one further down
    // is due to the condition set just before it.
    EXPECT_EQ(enabled(rows.content("c1")), ready);

    // Activities are keyed by container id. The text takes the place of the state in the badge,
    // the status line disappears, and the buttons are held until the activity is removed.
    runtime->setContainerActivities({{"c1", "Wird gestoppt \u2026"}});
    auto row = rows.content("c1");
    EXPECT_EQ(*row.badge, (RowBadge{"Wird gestoppt \u2026", RowColor::accent(), true}));
    EXPECT_EQ(row.lines.size(), 1U) << "no status line while an action runs";
    EXPECT_EQ(enabled(row), none);
    // The activity is the runtime's German original, shown in the chosen language.
    installCatalogue([](std::string_view german) {
        return german == "Wird gestoppt \u2026" ? std::string("Stopping \u2026") : std::string(german);
    });
    EXPECT_EQ(rows.content("c1").badge->title, "Stopping \u2026");
    // Taking the catalogue out again brings back the German titles by which the other checks find
    // their buttons.
    installCatalogue({});
    // The activity has to be gone before the batch flag is set, or the buttons would be disabled
    // by it and the batch check would prove nothing.
    runtime->setContainerActivities({});

    model.setContainerBatchInProgress(true);
    EXPECT_EQ(enabled(rows.content("c1")), none);
    model.setContainerBatchInProgress(false);

    // Busy: only the deletion waits (and the backup plan, which waits for an idle runtime).
    runtime->setBusy(true);
    // A row is a snapshot: the one taken earlier does not change with the runtime, so the content
    // is fetched again after the runtime became busy.
    row = rows.content("c1");
    EXPECT_FALSE(button(row, "Löschen \u2026").enabled);
    EXPECT_FALSE(button(row, "Backup-Plan \u2026").enabled);
    EXPECT_TRUE(button(row, "Restart").enabled);
}

TEST_F(ContainerRowsTest, ANamelessContainerIsNamedByItsShortIdAndPortsAreListedOnce)
{
    auto nameless = container("0123456789abcdef", "", "running");
    DockerPort published;
    published.PrivatePort = 80;
    published.PublicPort = 8080;
    published.Type = "tcp";
    published.IP = "0.0.0.0";
    // The same port is given twice, yet the card must offer a single side button for it.
    nameless.Ports = std::vector{published, published};
    runtime->setContainers({nameless, container("c2", "db", "running")});

    const auto row = rows.content("0123456789abcdef");
    // Without a name the title is the first 12 characters of the id: "0123456789abcdef" becomes
    // "0123456789ab".
    EXPECT_EQ(row.title, "0123456789ab");
    ASSERT_EQ(row.sideButtons.size(), 1U);
    EXPECT_EQ(row.sideButtons[0].text, QString::fromStdString(published.label()));
    EXPECT_TRUE(rows.content("c2").sideButtons.empty());
    // The identifiers stay the full ids in published order; the short form is for display alone.
    EXPECT_EQ(rows.identifiers(), (std::vector<std::string>{"0123456789abcdef", "c2"}));

    // The confirmation must use the same fallback as the card, so that a nameless container is not
    // asked about with an empty name.
    button(row, "Löschen \u2026").action();
    ASSERT_TRUE(model.deletion());
    EXPECT_EQ(model.deletion()->title, "Container 0123456789ab löschen? Falls er läuft, wird er zuerst gestoppt.");
}

TEST_F(ContainerRowsTest, TheButtonsRunTheirRequests)
{
    runtime->setContainers({container("c1", "web", "exited")});
    answer("POST", "/containers/c1/start", 204);
    answer("POST", "/containers/c1/restart", 204);
    // The answers are registered by path without a query, while the comparison below uses the full
    // request target. A changed tail length or flag is therefore noticed even though the engine
    // would still answer.
    answer("GET", "/containers/c1/logs", 200, "");
    answer("GET", "/containers/c1/json", 200, R"({"Id":"c1"})");
    answer("GET", "/containers/c1/stats", 200, R"({"read":"now"})");
    // Taken once for the whole loop, so the actions must keep working after earlier ones have run
    // and changed the runtime.
    const auto row = rows.content("c1");

    const struct {
        QString button;
        std::string request;
    } cases[] = {
        {"Start", "POST /containers/c1/start"},
        {"Restart", "POST /containers/c1/restart"},
        {"Logs", "GET /containers/c1/logs?stdout=1&stderr=1&tail=500&timestamps=1"},
        {"Details, Ports und Mounts", "GET /containers/c1/json"},
        {"Ressourcenverbrauch", "GET /containers/c1/stats?stream=false&one-shot=true"},
    };
    for (const auto& c : cases) {
        // Remembers how many requests were there before the click, so that a match can only come
        // from this button and not from an earlier case.
        const auto before = guest.requests().size();
        button(row, c.button).action();
        ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
        bool sent = false;
        const auto requests = guest.requests();
        // Looks for the expected request among the new ones instead of demanding that it be the
        // only one, because an action may send further requests.
        for (auto i = before; i < requests.size(); ++i)
            sent = sent || requests[i].method + " " + requests[i].target == c.request;
        EXPECT_TRUE(sent) << c.request;
    }
    EXPECT_EQ(runtime->error(), std::nullopt);
    // The mode left by the last case, the resource usage. Reordering the table so that the details
    // come last would change it.
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::resources);

    // Opening the plan is checked through the target set in the model, which carries the kind, the
    // id and the display name.
    button(row, "Backup-Plan \u2026").action();
    EXPECT_EQ(model.backupTarget(), (IndividualBackupTarget{IndividualBackupTarget::Kind::container, "c1", "web"}));
}

// A plan counts as active under three conditions together: the shared plan is off, the plan is
// enabled, and it has a folder. The first case meets them; each of the others breaks exactly one.
TEST_F(ContainerRowsTest, TheBackupButtonShowsAnActivePlan)
{
    auto& controller = runtime->backups();
    ASSERT_TRUE(waitUntil([&] { return controller.loaded(); }));
    const IndividualBackupTarget target{IndividualBackupTarget::Kind::container, "c1", "web"};
    const struct {
        bool sharedPlan, enabled;
        std::string folder;
        bool active;
    } cases[] = {
        {false, true, "/backups", true},
        {false, true, "", false},
        {false, false, "/backups", false},
        {true, true, "/backups", false},
    };
    for (const auto& c : cases) {
        auto preferences = controller.preferences();
        preferences.sharedPlan = c.sharedPlan;
        IndividualBackupPlan plan;
        plan.reference = "c1";
        plan.enabled = c.enabled;
        plan.folder = c.folder;
        // The map key has to be the target's own id, as the plan is looked up by it.
        preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{{target.id(), plan}};
        controller.setPreferences(preferences);
        // The button is built directly with an empty callback, since only its look is checked: the
        // colour, the tooltip and the value for screen readers.
        const auto shown = individualBackupButton(controller, target, [] {});
        EXPECT_EQ(shown.color, c.active ? RowColor::of(style::Tone::green) : RowColor::primary()) << c.folder;
        EXPECT_EQ(shown.tooltip, c.active ? "Automatisches Backup aktiv" : "Backup-Plan \u2026");
        EXPECT_EQ(shown.accessibleValue, c.active ? "Automatisches Backup aktiv" : "");
    }
}

TEST_F(ContainerRowsTest, TheContextMenuHoldsTheBatchActionsForItsTargets)
{
    // One running and one stopped container, so that both Start and Stop have something to act on
    // and stay enabled.
    runtime->setContainers({container("r1", "web", "running"), container("e1", "job", "exited")});
    answer("POST", "/containers/e1/start", 204);
    QMenu menu;
    rows.fillContextMenu(menu, {"r1", "e1"});

    QStringList shown;
    for (QAction* action : menu.actions())
        shown << (action->isSeparator() ? "|" : action->text() + (action->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(shown, (QStringList{"Start", "Stop", "Restart", "|", "Löschen \u2026"}));

    // Position 0 is "Start", as the list just compared shows. The batch passes over the container
    // that already runs, so a single request for e1 goes out.
    menu.actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !model.containerBatchInProgress(); }));
    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/e1/start"}));
}

TEST_F(ContainerRowsTest, WithALauncherTheTerminalAndThePortsOpen)
{
    for (const char* tool :
         {"bin/docker", "bin/quillbarrow-cli", "cli-plugins/docker-compose", "cli-plugins/docker-buildx"})
        writeScript(paths::join(resourcesFolder, std::string("DockerTools/") + tool), "exit 0");
    FakeDesktop desktop;
    // The order of these locals matters: the launcher refers to the desktop, the model to the
    // launcher and the cards to the model. They are destroyed in reverse, so none outlives what it
    // uses.
    Launcher launcher{*runtime, desktop, resourcesFolder};
    DashboardModel opening{*runtime, &launcher};
    ContainerRows cards{opening};
    auto web = container("c1", "web", "running");
    DockerPort published;
    published.PrivatePort = 80;
    published.PublicPort = 8080;
    published.Type = "tcp";
    published.IP = "0.0.0.0";
    web.Ports = std::vector{published};
    runtime->setContainers({web});
    runtime->setVmIPAddresses({"192.168.64.5"});

    const auto row = cards.content("c1");
    button(row, "Terminal").action();
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    ASSERT_EQ(desktop.terminals.size(), 1U) << runtime->error().value_or("");
    // Checks the part of the command that opens a shell in c1, with each argument quoted on its
    // own. The rest of the text is left open.
    EXPECT_NE(desktop.terminals[0].text.find("'exec' '-it' 'c1' '/bin/sh'"), std::string::npos)
        << desktop.terminals[0].text;

    ASSERT_EQ(row.sideButtons.size(), 1U);
    EXPECT_EQ(row.sideButtons[0].symbol, "arrow.up.right.square");
    EXPECT_TRUE(row.sideButtons[0].enabled);
    // The side button fills a menu instead of acting at once. It offers two entries, and the
    // second opens the address with https.
    QMenu schemes;
    row.sideButtons[0].menu(schemes);
    ASSERT_EQ(schemes.actions().size(), 2);
    schemes.actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0; }));
    EXPECT_EQ(runtime->error(), std::nullopt);
    ASSERT_EQ(desktop.urls.size(), 1U);
    EXPECT_EQ(desktop.urls[0].substr(0, 8), "https://") << desktop.urls[0];
}

} // namespace
} // namespace qb::test
