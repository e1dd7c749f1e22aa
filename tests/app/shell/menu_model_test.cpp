// The menu's items for the runtime's state: which are there, in what order, which are enabled,
// and how an open menu follows the state without changing its shape.

#include "app/shell/menu_model.h"
#include "tests/app/runtime/runtime_fixture.h"

#include <gmock/gmock.h>

namespace qb::test {
namespace {

using testing::ElementsAre;

// The status text is the same for every state, so a test can tell it apart from the state label
// when it turns up in a tool tip.
DockerContainer container(std::string id, std::string name, std::string state)
{
    return DockerContainer{.Id = std::move(id),
                           .Names = {"/" + name},
                           .Image = "web:1",
                           .State = std::move(state),
                           .Status = "Up 3 minutes"};
}

DockerPort port(std::optional<std::string> ip, std::int64_t published, std::string type = "tcp")
{
    return DockerPort{.IP = std::move(ip), .PrivatePort = 80, .PublicPort = published, .Type = std::move(type)};
}

std::string stateLabel(const std::string& state)
{
    return state == "running" ? "Läuft" : state == "exited" ? "Beendet" : state;
}

// Searches one level and takes the first match, so a container's own actions need its submenu
// passed in. The reference points into the given vector, which must stay alive and unchanged while
// it is used. A missing item throws, which fails the test at that point.
const MenuItem& itemWith(const std::vector<MenuItem>& menu, MenuAction action)
{
    const auto found = std::ranges::find(menu, action, &MenuItem::action);
    if (found == menu.end())
        throw std::logic_error("no such item");
    return *found;
}

// Container entries are recognised by having a submenu and a string target equal to the id. The
// target may also hold another type, such as a port selection, so get_if checks first; std::get
// alone would throw on it.
const MenuItem& containerItem(const std::vector<MenuItem>& menu, const std::string& id)
{
    const auto found = std::ranges::find_if(menu, [&id](const MenuItem& item) {
        return !item.submenu.empty() && std::get_if<std::string>(&item.target) != nullptr &&
               std::get<std::string>(item.target) == id;
    });
    if (found == menu.end())
        throw std::logic_error("no such container item");
    return *found;
}

std::vector<std::string> titles(const std::vector<MenuItem>& menu)
{
    std::vector<std::string> found;
    for (const MenuItem& item : menu)
        found.push_back(item.separator ? "---" : item.title);
    return found;
}

// The tests change the runtime and the two flags and then call inputs() anew for each build or
// refresh, so every call sees the current state.
class MenuModelTest : public RuntimeFixture {
protected:
    MenuInputs inputs() const
    {
        return MenuInputs{.runtime = *runtime,
                          .actionInFlight = actionInFlight,
                          .updateChecking = updateChecking,
                          .stateLabel = stateLabel};
    }

    // Whether the actions of a container's submenu are enabled, in the submenu's order of
    // start, stop, restart, delete, logs, terminal, details, stats.
    std::vector<bool> actionsEnabled(const std::vector<MenuItem>& submenu) const
    {
        std::vector<bool> enabled;
        for (const MenuAction action :
             {MenuAction::startContainer, MenuAction::stopContainer, MenuAction::restartContainer,
              MenuAction::deleteContainer, MenuAction::containerLogs, MenuAction::containerTerminal,
              MenuAction::showContainer, MenuAction::containerStats})
            enabled.push_back(itemWith(submenu, action).enabled);
        return enabled;
    }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    bool actionInFlight = false;
    bool updateChecking = false;
};

TEST_F(MenuModelTest, VMAndAppItemsAreEnabledByTheRuntimesFlags)
{
    // The setter receives the runtime and references to the fixture's actionInFlight and
    // updateChecking, in that order, so a row can change any of the three. The expected flags
    // follow the order of the lambda below.
    struct Case {
        const char* what;
        std::function<void(RuntimeManager&, bool&, bool&)> set;
        // start, stop, restart, update check, quit
        std::vector<bool> enabled;
    };
    // The rows show what each flag blocks. Busy, a running command, maintenance and an action in
    // flight take away the VM items and quitting. A backup blocks quitting but still lets a
    // stopped VM start, and an update check disables just its own item.
    const Case cases[] = {
        {"stopped and idle", [](RuntimeManager&, bool&, bool&) {}, {true, false, false, true, true}},
        {"running", [](RuntimeManager& r, bool&, bool&) { r.setRunning(true); }, {false, true, true, true, true}},
        {"busy", [](RuntimeManager& r, bool&, bool&) { r.setBusy(true); }, {false, false, false, true, false}},
        {"command running",
         [](RuntimeManager& r, bool&, bool&) {
             r.setRunning(true);
             r.setCommandRunning(true);
         },
         {false, false, false, true, false}},
        {"maintenance",
         [](RuntimeManager& r, bool&, bool&) { r.setEngineMaintenance(true); },
         {false, false, false, true, false}},
        {"action in flight",
         [](RuntimeManager&, bool& inFlight, bool&) { inFlight = true; },
         {false, false, false, true, false}},
        {"backup",
         [](RuntimeManager& r, bool&, bool&) { r.setBackupInProgress(true); },
         {true, false, false, true, false}},
        {"update check",
         [](RuntimeManager&, bool&, bool& checking) { checking = true; },
         {true, false, false, false, true}},
    };
    const auto enabled = [](const std::vector<MenuItem>& menu) {
        std::vector<bool> flags;
        for (const MenuAction action : {MenuAction::startVM, MenuAction::stopVM, MenuAction::restartVM,
                                        MenuAction::checkAppUpdates, MenuAction::quitApp})
            flags.push_back(itemWith(menu, action).enabled);
        return flags;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A menu built while the state was different, then refreshed, agrees with a fresh build.
        runtime->setBusy(true);
        updateChecking = true;
        // Built while busy and checking for updates, this menu has all five items disabled. The
        // refresh therefore has to switch items on as well as off to agree with the fresh build.
        std::vector<MenuItem> open = buildMenu(inputs());

        // Both are lowered before the row's own setting is applied; otherwise they would hide its
        // effect. This also clears what the busy row left raised, which is why the reset at the
        // end of the loop does not touch it.
        runtime->setBusy(false);
        updateChecking = false;
        test.set(*runtime, actionInFlight, updateChecking);
        EXPECT_EQ(enabled(buildMenu(inputs())), test.enabled);
        refreshOpenMenu(open, inputs());
        EXPECT_EQ(enabled(open), test.enabled);

        runtime->setRunning(false);
        runtime->setCommandRunning(false);
        runtime->setEngineMaintenance(false);
        runtime->setBackupInProgress(false);
        actionInFlight = updateChecking = false;
    }
}

TEST_F(MenuModelTest, ContainersAreGroupedByRunningAndOrderedByNameThenId)
{
    // With no containers, each group shows a placeholder below its title. The first eight entries,
    // up to the separator, do not depend on the containers, so the running group's title is at
    // index 8 in the filled menu too.
    EXPECT_THAT(titles(buildMenu(inputs())),
                ElementsAre("Quillbarrow", "Dashboard öffnen", "---", "Gestoppt", "VM starten", "VM stoppen",
                            "VM neu starten", "---", "Laufende Container", "Keine laufenden Container", "---",
                            "Gestoppte Container", "Keine gestoppten Container", "---",
                            "Nach App-Updates suchen \u2026", "Quillbarrow beenden"));

    // The input is out of order on purpose. The two containers named "web" are listed b2 before a1
    // and must come out by id, and "Zed" sorts before "api" because upper-case letters compare
    // lower.
    runtime->setContainers({container("b2", "web", "running"), container("z9", "Zed", "exited"),
                            container("a1", "web", "running"), container("c3", "api", "paused"),
                            container("d4", "db", "Running")});
    const std::vector<MenuItem> menu = buildMenu(inputs());
    const std::vector<std::string> shown = titles(menu);
    // Indexes 8 to 14 hold the running group, a separator and the start of the stopped group. The
    // last container, at 15, is checked on its own below.
    EXPECT_THAT(std::vector(shown.begin() + 8, shown.begin() + 15),
                ElementsAre("Laufende Container", "web \u2014 Läuft", "web \u2014 Läuft", "---", "Gestoppte Container",
                            "Zed \u2014 Beendet", "api \u2014 paused"));
    EXPECT_EQ(menu[9].target, MenuTarget(std::string("a1")));
    EXPECT_EQ(menu[10].target, MenuTarget(std::string("b2")));
    EXPECT_EQ(menu[15].title, "db \u2014 Running"); // only "running" exactly counts as running
    // The placeholders and group titles cannot be chosen; stopped containers carry their state.
    EXPECT_FALSE(menu[8].enabled);
    EXPECT_TRUE(menu[9].enabled);
    EXPECT_EQ(menu[9].toolTip, std::nullopt);
    // Index 13 is "Zed", the first stopped container; its tool tip is the state label, while a
    // running container has none.
    EXPECT_EQ(menu[13].toolTip, "Beendet");
    EXPECT_EQ(menu[13].symbol, "shippingbox");
}

TEST_F(MenuModelTest, ContainerActionsFollowTheStateAndWhetherTheContainerIsActionable)
{
    struct Case {
        const char* what;
        std::string state;
        bool running;
        bool inFlight;
        bool activity;
        // start, stop, restart, delete, logs, terminal, details, stats
        std::vector<bool> enabled;
    };
    // Start needs "created" or "exited"; stop, restart, terminal and stats need "running"; delete
    // and logs work in any state. All of these also need a running VM, no action in flight and no
    // activity on the container. Details stay enabled in every row.
    const Case cases[] = {
        {"running", "running", true, false, false, {false, true, true, true, true, true, true, true}},
        {"exited", "exited", true, false, false, {true, false, false, true, true, false, true, false}},
        {"created", "created", true, false, false, {true, false, false, true, true, false, true, false}},
        {"paused", "paused", true, false, false, {false, false, false, true, true, false, true, false}},
        {"restarting", "restarting", true, false, false, {false, false, false, true, true, false, true, false}},
        {"VM stopped", "running", false, false, false, {false, false, false, false, false, false, true, false}},
        {"action in flight", "running", true, true, false, {false, false, false, false, false, false, true, false}},
        {"activity shown", "exited", true, false, true, {false, false, false, false, false, false, true, false}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        runtime->setRunning(test.running);
        actionInFlight = test.inFlight;
        // The activity is keyed by the container's id, and an empty map clears what an earlier row
        // set.
        runtime->setContainerActivities(test.activity ? TextMap{{"c1", "Wird gestartet …"}} : TextMap{});
        runtime->setContainers({container("c1", "web", test.state)});
        const std::vector<MenuItem> menu = buildMenu(inputs());
        EXPECT_EQ(actionsEnabled(containerItem(menu, "c1").submenu), test.enabled);
    }
}

TEST_F(MenuModelTest, TheSubmenuOffersCopiesPortsAndMountsOfTheContainer)
{
    runtime->setRunning(true);
    // A full-length id of 64 characters, so that the shortening to 12 in the title can be told
    // from the whole id kept as the target.
    DockerContainer web = container(std::string(64, 'f'), "web", "running");
    // Five ports give two items. The repeated 8080 appears once, the UDP port is dropped, and so
    // is the port 443 that has no published counterpart. The item for 8080 comes before the
    // loopback one although it is listed after it.
    web.Ports = std::vector{port("127.0.0.1", 9000), port("0.0.0.0", 8080), port("0.0.0.0", 8080),
                            port("0.0.0.0", 53, "udp"), DockerPort{.PrivatePort = 443, .Type = "tcp"}};
    // Mounts are shown by their destination and sorted, so "/data" comes before "/www". The one
    // without a source gets no tool tip.
    web.Mounts = std::vector{ContainerMount{.Source = "/home/anna/site", .Destination = "/www"},
                             ContainerMount{.Destination = "/data"}};
    runtime->setContainers({web});

    const std::vector<MenuItem> menu = buildMenu(inputs());
    const std::vector<MenuItem>& submenu = containerItem(menu, web.Id).submenu;
    EXPECT_THAT(titles(submenu), ElementsAre("Start", "Stop", "Restart", "Löschen \u2026", "---", "Logs",
                                             "Terminal öffnen", "Details, Ports und Mounts", "Ressourcenverbrauch",
                                             "---", "ID: ffffffffffff", "Image: web:1", "---", "8080 \u2192 80/tcp",
                                             "127.0.0.1 \u00b7 9000 \u2192 80/tcp", "---", "/data", "/www"));
    // The indexes follow the titles above: 10 and 11 are the copy items, 13 and 14 the ports, 16
    // and 17 the mounts.
    EXPECT_EQ(submenu[10].target, MenuTarget(web.Id)); // the whole id is copied
    EXPECT_EQ(submenu[11].target, MenuTarget(std::string("web:1")));
    EXPECT_TRUE(submenu[13].enabled);
    EXPECT_FALSE(submenu[14].enabled); // loopback bindings are inside the VM
    EXPECT_EQ(submenu[13].target, MenuTarget(PortSelection{.containerID = web.Id, .port = port("0.0.0.0", 8080)}));
    EXPECT_EQ(submenu[16].toolTip, std::nullopt);
    EXPECT_EQ(submenu[17].toolTip, "/home/anna/site");
    EXPECT_EQ(submenu[17].target, MenuTarget(std::string("/www")));
    EXPECT_EQ(submenu[3].symbol, "trash");
}

TEST_F(MenuModelTest, AnOpenMenuFollowsTheStateWithoutChangingItsShape)
{
    runtime->setRunning(true);
    runtime->setState("Läuft");
    runtime->setContainers({container("c1", "web", "exited"), container("c2", "db", "running")});
    std::vector<MenuItem> open = buildMenu(inputs());
    // The titles stand for the menu's shape: a refresh may change texts and enabled flags, but may
    // not add, remove or move items.
    const std::vector<std::string> shape = titles(open);

    // A start from elsewhere shows its activity; a new container and a new port do not appear.
    runtime->setState("Wird heruntergefahren …");
    DockerContainer db = container("c2", "db", "running");
    db.Ports = std::vector{port("0.0.0.0", 5432)};
    // Three changes at once: c1 stays as it was, c2 gains a port and c3 is new. The last two would
    // need additional items, so the open menu has to leave them out.
    runtime->setContainers({container("c1", "web", "exited"), db, container("c3", "new", "running")});
    runtime->setContainerActivities({{"c1", "Wird gestartet …"}});
    refreshOpenMenu(open, inputs());
    EXPECT_EQ(titles(open).size(), shape.size());
    EXPECT_EQ(open[3].title, "Wird heruntergefahren …");
    const MenuItem& web = containerItem(open, "c1");
    EXPECT_EQ(web.title, "web \u2014 Wird gestartet …");
    // While an activity takes the place of the state label in the title, the tool tip shows the
    // engine's status text.
    EXPECT_EQ(web.toolTip, "Up 3 minutes");
    // The container is still listed as exited, so it is the activity that disables Start.
    EXPECT_FALSE(itemWith(web.submenu, MenuAction::startContainer).enabled);
    // Twelve entries run from Start to the image, with two separators among them. The new port
    // would have added a separator and an item, making fourteen.
    EXPECT_EQ(containerItem(open, "c2").submenu.size(), 12U);

    // The container goes: its item and actions are disabled, and stay so when it comes back.
    runtime->setContainerActivities({});
    runtime->setContainers({db});
    refreshOpenMenu(open, inputs());
    EXPECT_FALSE(containerItem(open, "c1").enabled);
    EXPECT_FALSE(itemWith(containerItem(open, "c1").submenu, MenuAction::showContainer).enabled);
    // After the container's return, its entry in the menu stays disabled, while the actions in its
    // submenu follow the state again: Start is enabled for an exited container.
    runtime->setContainers({container("c1", "web", "exited"), db});
    refreshOpenMenu(open, inputs());
    EXPECT_FALSE(containerItem(open, "c1").enabled);
    EXPECT_TRUE(itemWith(containerItem(open, "c1").submenu, MenuAction::startContainer).enabled);
    std::vector<std::string> expected = shape;
    // Index 3 is the VM's state line. Every other title must be back to what it was, including
    // c1's, which returns from the activity to its state label.
    expected[3] = "Wird heruntergefahren …";
    EXPECT_EQ(titles(open), expected);

    // The next opening shows the state label again, and the new container.
    runtime->setContainerActivities({{"c1", "Wird gestartet …"}});
    const std::vector<MenuItem> rebuilt = buildMenu(inputs());
    // The activity is set again, yet a fresh build titles the container by its state; the activity
    // text comes in when an open menu is refreshed.
    EXPECT_EQ(containerItem(rebuilt, "c1").title, "web \u2014 Beendet");
    EXPECT_TRUE(containerItem(rebuilt, "c1").enabled);
}

// Items of an open menu are matched with their counterparts in the current state. The port changes
// from 8080 to 8081, so the old port item finds none: it keeps its title and place but is
// disabled, and 8081 gets no item. Actions exist in any state, so they do have a counterpart and
// follow the change to exited, with Start on and Stop off.
TEST_F(MenuModelTest, AContainerThatChangesItsPortsKeepsOnlyTheItemsWithACounterpart)
{
    runtime->setRunning(true);
    DockerContainer web = container("c1", "web", "running");
    web.Ports = std::vector{port("0.0.0.0", 8080)};
    runtime->setContainers({web});
    std::vector<MenuItem> open = buildMenu(inputs());

    web.Ports = std::vector{port("0.0.0.0", 8081)};
    web.State = "exited";
    runtime->setContainers({web});
    refreshOpenMenu(open, inputs());
    const std::vector<MenuItem>& submenu = containerItem(open, "c1").submenu;
    // The container has no mounts, so its one port is the last entry of the submenu.
    EXPECT_EQ(submenu.back().title, "8080 \u2192 80/tcp");
    EXPECT_FALSE(submenu.back().enabled);
    EXPECT_TRUE(itemWith(submenu, MenuAction::startContainer).enabled);
    EXPECT_FALSE(itemWith(submenu, MenuAction::stopContainer).enabled);
}

} // namespace
} // namespace qb::test
