// The resource list through its real widget: rows of images, volumes and networks, selection by
// mouse and keyboard, row buttons pressed by mouse and keyboard and found by their accessible
// names, the context menu, and how the rows follow the runtime's published state.

#include "app/dashboard/resources/resource_list.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "app/backup/backup_controller.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
#include "tests/app/runtime/runtime_fixture.h"

// GoogleTest uses this to print a QString when a comparison fails. It finds the function through
// the argument's namespace, and QString is a global type, so it must stay outside qb::test.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Builds a running container with the leading slash that Docker puts before names. ImageID and
// Mounts are optional and stay unset when nothing is given, as opposed to being set to an empty
// value.
DockerContainer container(std::string id, std::string name, std::string imageID = "",
                          std::vector<std::string> volumes = {})
{
    DockerContainer result{.Id = std::move(id), .Names = {"/" + name}, .State = "running"};
    if (!imageID.empty())
        result.ImageID = imageID;
    std::vector<ContainerMount> mounts;
    // One mount for each entry, duplicates included; a later test relies on that to mount the same
    // volume twice in one container.
    for (auto& volume : volumes)
        mounts.push_back(ContainerMount{.Name = volume, .Type = "volume"});
    if (!mounts.empty())
        result.Mounts = mounts;
    return result;
}

// A handler that ignores the request and replies 200 with the given body. It captures a copy,
// because it is called long after this function has returned.
FakeGuest::Handler answer(std::string body)
{
    return [body](const FakeRequest&) { return FakeResponse{200, body}; };
}

// Owns the runtime, the model and the view, so that each test publishes state on the runtime and
// reads the result back through the real widget. Selection, deletion and renaming are checked in
// the model, where the list's input handling writes them.
class ResourceListTest : public RuntimeFixture {
protected:
    ResourceListTest()
    {
        // Some buttons, such as the one that opens a volume in the Finder, need a running VM, so
        // tests start in that state and switch it off themselves.
        runtime->setRunning(true);
        window.resize(900, 600);
    }
    // The detail loads that the clicks started end before the runtime does.
    ~ResourceListTest() override
    {
        view.reset();
        waitUntil([this] { return runtime->activeOperations() == 0; });
    }

    // The list for `section`, shown.
    ResourceListView& show(const std::string& section)
    {
        // The section is set before the view is built, so the first rows already belong to it.
        model.setSection(section);
        view = std::make_unique<ResourceListView>(model, &window);
        view->resize(window.size());
        window.show();
        // An EXPECT macro, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *view;
    }

    QListView& list() const { return *view->listView(); }
    QWidget* viewport() const { return list().viewport(); }
    // Asked for on each call, so that child counts, texts and states are those of the current rows
    // and not of an earlier poll.
    QAccessibleInterface* access() const { return QAccessible::queryAccessibleInterface(view->listView()); }
    QAccessibleInterface* row(int index) const { return access()->child(index); }

    QString rowText(int index) const { return row(index)->text(QAccessible::Name); }

    // Matches the accessible name exactly and returns the first hit. The names are the German
    // texts shown to the user, so a changed wording breaks the lookup.
    QAccessibleInterface* button(int rowIndex, const QString& name) const
    {
        QAccessibleInterface* parent = row(rowIndex);
        for (int index = 0; index < parent->childCount(); ++index) {
            if (parent->child(index)->text(QAccessible::Name) == name)
                return parent->child(index);
        }
        ADD_FAILURE() << "no button " << name.toStdString() << " in row " << rowIndex;
        return nullptr;
    }

    bool enabled(int rowIndex, const QString& name) const { return !button(rowIndex, name)->state().disabled; }

    // Turns the centre of an accessible rectangle, given in screen coordinates, into the viewport
    // position that QTest needs.
    QPoint local(const QRect& global) const { return viewport()->mapFromGlobal(global.center()); }

    // A click on the row away from its buttons.
    void clickRow(int index, Qt::KeyboardModifiers keys = {})
    {
        const QRect rect = list().visualRect(list().model()->index(index, 0));
        QTest::mouseClick(viewport(), Qt::LeftButton, keys, QPoint(rect.left() + 30, rect.top() + 12));
    }

    void clickButton(int rowIndex, const QString& name)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, local(button(rowIndex, name)->rect()));
    }

    // The keys go to the list itself and not to its viewport, because the list handles the
    // navigation between rows and buttons.
    void key(int code, Qt::KeyboardModifiers keys = {}) { QTest::keyClick(&list(), Qt::Key(code), keys); }

    // The row's context menu, as a right click opens it; the names of its entries, separators as "-".
    QStringList menuAt(int index)
    {
        const QRect rect = list().visualRect(list().model()->index(index, 0));
        const QPoint point(rect.left() + 30, rect.top() + 12);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport()->mapToGlobal(point));
        QApplication::sendEvent(viewport(), &event);
        // The lookup is by object name, so a menu that is still alive from an earlier call could
        // be found instead. That is why the tests call closeMenu() before opening the next one.
        menu = list().findChild<QMenu*>(QStringLiteral("resourceMenu"));
        QStringList entries;
        // No menu gives an empty list, which fails the comparison in the test instead of crashing
        // here.
        if (menu == nullptr)
            return entries;
        for (QAction* action : menu->actions())
            entries << (action->isSeparator()
                            ? QStringLiteral("-")
                            : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return entries;
    }

    // The QPointer turns null when the menu dies by itself, and deleting a null pointer does
    // nothing, so this works either way.
    void closeMenu() { delete menu.data(); }

    // A sorted set, so the comparisons say which rows are selected but not in which order they
    // were chosen.
    std::set<std::string> selected() const { return model.resourceSelection(); }

    // The order of these members matters: the model refers to the runtime, and the view to the
    // model and the window. They are destroyed in reverse, so the view is gone before its parent
    // window could delete it a second time.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    DashboardModel model{*runtime};
    QWidget window;
    std::unique_ptr<ResourceListView> view;
    QPointer<QMenu> menu;
};

const std::string imageA = "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string imageB = "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string imageC = "sha256:cccccccccccccccccccccccccccccccccccccccccccc";

TEST_F(ResourceListTest, ImageRowsShowTheirNameSizeWithAPointUnderAGermanLocaleAndUsers)
{
    // A default constructed QLocale is the current default. It is kept here because setDefault
    // changes the locale for the whole process and has to be undone at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 1'500'000 bytes are 1.5 MB in decimal units. The German locale would write "1,5", so the
    // expected point shows that the size ignores it.
    runtime->setImages(
        {{.Id = imageA, .RepoTags = std::vector<std::string>{"nginx:alpine", "nginx:latest"}, .Size = 1'500'000},
         {.Id = imageB, .RepoTags = std::vector<std::string>{}, .Size = 0}});
    // Published as web, Api and a container without names, but expected sorted, with the nameless
    // one under the first 12 characters of its id.
    runtime->setContainers(
        {container("1", "web", imageA), container("2", "Api", imageA), {.Id = "0123456789abcdef", .ImageID = imageA}});
    show("Images");

    ASSERT_EQ(access()->childCount(), 2);
    EXPECT_EQ(rowText(0), "nginx:alpine, 1.5 MB · Verwendende Container: 0123456789ab, Api, web");
    // Without a tag the row shows the first 24 characters of the id, that is "sha256:" and 17
    // more. A dash stands for no users.
    EXPECT_EQ(rowText(1), QString::fromStdString(imageB.substr(0, 24)) + ", 0 B · Verwendende Container: —");
    ASSERT_EQ(row(0)->childCount(), 2);
    EXPECT_EQ(row(0)->child(0)->text(QAccessible::Name), "Details");
    EXPECT_EQ(row(0)->child(1)->text(QAccessible::Name), "Löschen …");
    QLocale::setDefault(before);
}

TEST_F(ResourceListTest, MouseAndKeyboardSelectRowsAndASingleRowLoadsItsDetails)
{
    serveGuestSockets();
    // The colon of the id is sent as %3A, so the path is put together from the encoded prefix and
    // what follows the seven characters of "sha256:".
    const std::string path = "/images/sha256%3A" + imageB.substr(7) + "/json";
    guest.onEngine("GET", path, answer(R"({"Id":"b"})"));
    runtime->setImages({{.Id = imageA}, {.Id = imageB}, {.Id = imageC}});
    show("Images");

    clickRow(1);
    EXPECT_EQ(selected(), (std::set<std::string>{imageB}));
    EXPECT_TRUE(list().hasFocus());
    EXPECT_TRUE(model.resourcesFocused());
    // The click starts the load and returns; the summary arrives later, so the test has to wait
    // for it.
    ASSERT_TRUE(waitUntil([&] { return runtime->inventorySummary().has_value(); }, 10s));
    EXPECT_EQ(runtime->inventorySummary()->section, "Images");
    EXPECT_EQ(runtime->inventorySummary()->data, R"({"Id":"b"})");

    // A ctrl click adds row 2 and makes it the anchor. The shift click on row 0 then covers rows 2
    // to 0, which is all three.
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::set<std::string>{imageB, imageC}));
    clickRow(0, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::set<std::string>{imageA, imageB, imageC})) << "from the anchor, the last ctrl click";
    clickRow(1);
    // Going back from three rows to one loads the details a second time. The runtime must also be
    // idle, or the zero checked after the next click could not be told from a load still running.
    ASSERT_TRUE(waitUntil([&] { return guest.requests(path).size() == 2 && runtime->activeOperations() == 0; }, 10s));
    clickRow(1);
    EXPECT_EQ(runtime->activeOperations(), 0) << "a click on the one selected row loads nothing";

    key(Qt::Key_Down);
    EXPECT_EQ(selected(), (std::set<std::string>{imageC}));
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), (std::set<std::string>{imageC})) << "no wrap at the end";
    // The anchor is row 2, where the plain arrow key left it, so shift and up add row 1 and keep
    // row 2.
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::set<std::string>{imageB, imageC}));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::set<std::string>{imageA, imageB, imageC}));
    // Selecting everything also puts the anchor on the first row, from which a later shift
    // selection would start.
    EXPECT_EQ(model.selectionAnchor(), imageA);

    // The path that assistive technology takes: the row offers one action, and running it selects
    // that row alone, like a plain click.
    QAccessibleActionInterface* choose = row(0)->actionInterface();
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->actionNames(), QStringList{"Auswählen"});
    choose->doAction("Auswählen");
    EXPECT_EQ(selected(), (std::set<std::string>{imageA}));
    EXPECT_TRUE(row(0)->state().selected);
    EXPECT_FALSE(row(1)->state().selected);
}

TEST_F(ResourceListTest, RowButtonsWorkByMouseAndByKeyboard)
{
    runtime->setImages({{.Id = imageA, .RepoTags = std::vector<std::string>{"nginx:alpine"}}, {.Id = imageB}});
    show("Images");

    clickButton(0, "Löschen …");
    ASSERT_TRUE(model.deletion().has_value());
    EXPECT_EQ(model.deletion()->title, "Image nginx:alpine löschen?");
    EXPECT_EQ(model.deletion()->target, DeleteRequest::Target(DeleteRequest::Endpoint{"/images/" + imageA}));
    EXPECT_FALSE(model.deletion()->message);
    EXPECT_TRUE(selected().empty()) << "a button's click is not a click on its row";

    // Cleared so that the deletion checked at the end can only come from the keyboard.
    model.setDeletion(std::nullopt);
    list().setFocus();
    // With nothing selected the first press goes to row 0 and the second to row 1. The right arrow
    // then steps through that row's buttons, and return presses the focused one.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    EXPECT_TRUE(button(1, "Details")->state().focused);
    key(Qt::Key_Right);
    EXPECT_TRUE(button(1, "Löschen …")->state().focused);
    key(Qt::Key_Return);
    ASSERT_TRUE(model.deletion().has_value());
    EXPECT_EQ(model.deletion()->title, "Image " + imageB.substr(0, 24) + " löschen?");
}

TEST_F(ResourceListTest, TheRowsFollowThePollAndAnUnchangedPollRepaintsNothing)
{
    runtime->setImages({{.Id = imageA}, {.Id = imageB}, {.Id = imageC}});
    runtime->setContainers({container("1", "web", imageB)});
    show("Images");
    // The spies are attached after the list is shown, so that its first fill is not counted.
    QSignalSpy changed(list().model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(list().model(), &QAbstractItemModel::modelReset);

    // Publishes equal values again, together with a new synchronization time, as a poll without
    // changes does. Neither may reach the item model as a change, or the list would repaint on
    // each poll.
    runtime->setImages({{.Id = imageA}, {.Id = imageB}, {.Id = imageC}});
    runtime->setContainers({container("1", "web", imageB)});
    runtime->setLastSynchronization(std::chrono::system_clock::now());
    EXPECT_EQ(changed.count() + reset.count(), 0);

    runtime->setContainers({container("1", "web2", imageB)});
    ASSERT_EQ(changed.count(), 1) << "only the row whose users changed";
    // The first argument of dataChanged is the top left index. Row 1 is imageB, the one image
    // whose user was renamed.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.count(), 0);

    // Selects imageA and imageC. After the poll imageC has moved from row 2 to row 1 and is still
    // selected, so the selection goes by id and not by position.
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    runtime->setImages({{.Id = imageB}, {.Id = imageC}});
    EXPECT_EQ(selected(), (std::set<std::string>{imageC})) << "a vanished row leaves the selection";
    EXPECT_EQ(access()->childCount(), 2);
    EXPECT_EQ(rowText(0).left(10), QString::fromStdString(imageB.substr(0, 10)));
}

TEST_F(ResourceListTest, ASectionChangeClearsTheSelectionAndEmptySectionsShowThePlaceholder)
{
    runtime->setImages({{.Id = imageA}});
    show("Images");
    clickRow(0);
    ASSERT_FALSE(selected().empty());

    model.setSection("Volumes");
    EXPECT_TRUE(selected().empty());
    // The anchor and the cursor are ids of the old section, so they have to be dropped along with
    // the selection.
    EXPECT_FALSE(model.selectionAnchor() || model.selectionCursor());
    auto* placeholder = view->findChild<QWidget*>(QStringLiteral("emptyState"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());

    model.setSection("Netzwerke");
    // Looked up again after each change of section. Both a missing and a hidden placeholder are
    // accepted, so the view is free to keep the widget or to delete it.
    placeholder = view->findChild<QWidget*>(QStringLiteral("emptyState"));
    EXPECT_TRUE(placeholder == nullptr || !placeholder->isVisible()) << "an empty network list shows no placeholder";

    model.setSection("Images");
    placeholder = view->findChild<QWidget*>(QStringLiteral("emptyState"));
    EXPECT_TRUE(placeholder == nullptr || !placeholder->isVisible());
    // The images published at the start are still in the runtime, so returning to the section
    // shows them without a new poll.
    EXPECT_EQ(access()->childCount(), 1);
}

TEST_F(ResourceListTest, NetworkRowsListDefaultsFirstAndGuardThem)
{
    // Published in mixed order on purpose. The display puts host, bridge and none first, and then
    // the others in the order given: backend, lan, overlay.
    runtime->setNetworks({{.Id = "n1", .Name = "backend", .Driver = "bridge"},
                          {.Id = "n2", .Name = "none", .Driver = "null"},
                          {.Id = "n3", .Name = "bridge", .Driver = "bridge"},
                          {.Id = "n4", .Name = "host", .Driver = "host"},
                          {.Id = "n5", .Name = "lan", .Driver = "macvlan"},
                          {.Id = "n6", .Name = "overlay", .Driver = "overlay"}});
    show("Netzwerke");

    ASSERT_EQ(access()->childCount(), 6);
    const QStringList names{rowText(0), rowText(1), rowText(2), rowText(3)};
    EXPECT_EQ(names, (QStringList{"host, host", "bridge, bridge", "none, null", "backend, bridge"}));
    // The reason why the network is blocked is part of the row's accessible name, so a screen
    // reader reads it out too.
    EXPECT_EQ(rowText(4), "lan, macvlan, Macvlan ist nur mit Bridge-Anbindung verfügbar.");

    // Rows 0 to 2 are Docker's default networks. Both buttons stay visible but disabled, and the
    // one for deletion gives the reason as its description.
    for (int defaultRow = 0; defaultRow < 3; ++defaultRow) {
        EXPECT_FALSE(enabled(defaultRow, "Netzwerk umbenennen"));
        EXPECT_FALSE(enabled(defaultRow, "Löschen …"));
        EXPECT_EQ(button(defaultRow, "Löschen …")->text(QAccessible::Description),
                  "Docker-Standardnetzwerke können nicht gelöscht werden.");
    }
    EXPECT_TRUE(enabled(3, "Netzwerk umbenennen"));
    EXPECT_FALSE(enabled(4, "Netzwerk umbenennen")) << "a blocked macvlan network";
    EXPECT_TRUE(enabled(4, "Löschen …"));
    EXPECT_FALSE(enabled(5, "Netzwerk umbenennen")) << "a driver that cannot be re-created";
    // Row 3 could be renamed just before, so the busy runtime alone accounts for the change. It is
    // reset because the clicks below need the button enabled.
    runtime->setBusy(true);
    EXPECT_FALSE(enabled(3, "Netzwerk umbenennen"));
    runtime->setBusy(false);

    clickButton(3, "Netzwerk umbenennen");
    ASSERT_TRUE(model.renamingNetwork().has_value());
    EXPECT_EQ(model.renamingNetwork()->Id, "n1");
    clickButton(3, "Löschen …");
    ASSERT_TRUE(model.deletion().has_value());
    EXPECT_EQ(model.deletion()->title, "Netzwerk backend löschen?");
    EXPECT_EQ(model.deletion()->target, DeleteRequest::Target(DeleteRequest::Endpoint{"/networks/n1"}));

    // Row 2 is "none" with the id n2, and the row below it is backend, n1. In published order n3
    // would follow n2, so the result tells the two orders apart.
    clickRow(2);
    key(Qt::Key_Down);
    EXPECT_EQ(selected(), (std::set<std::string>{"n1"})) << "the arrows follow the display order";
    key(Qt::Key_Up);
    EXPECT_EQ(selected(), (std::set<std::string>{"n2"}));
}

TEST_F(ResourceListTest, VolumeButtonsFollowTheDriverTheVMAndTheSetting)
{
    RuntimeSettings settings = runtime->settings();
    settings.automaticSMBVolumes = std::vector<std::string>{"data"};
    runtime->setSettings(settings);
    runtime->setAutomaticVolumeErrors({{"data", "Einbinden fehlgeschlagen"}});
    runtime->setVolumes({{.Name = "data", .Driver = "local"}, {.Name = "remote", .Driver = "nfs"}});
    // The container db mounts data twice but is named once among the users, and the names are
    // sorted: db comes before web although it was published later.
    runtime->setContainers({container("1", "web", "", {"data"}), container("2", "db", "", {"data", "data"})});
    show("Volumes");

    EXPECT_EQ(rowText(0), "data, local · Verwendende Container: db, web");
    EXPECT_EQ(rowText(1), "remote, nfs · Verwendende Container: —");
    const QString smb = "Nach dem VM-Start automatisch per SMB einbinden";
    // The value tells whether the volume is in the setting's list of automatic mounts, and the
    // description carries the last mount error for that volume.
    EXPECT_EQ(button(0, smb)->text(QAccessible::Value), "Ein");
    EXPECT_EQ(button(0, smb)->text(QAccessible::Description), "Einbinden fehlgeschlagen");
    EXPECT_EQ(button(1, smb)->text(QAccessible::Value), "Aus");

    // What each button allows for the local and the nfs volume while the VM runs. Without the
    // local driver, only the details and the deletion remain of these five.
    const struct {
        const char* button;
        bool local, remote;
    } running[] = {{"Details / Nutzung", true, true},
                   {"Volume umbenennen", true, false},
                   {"Im Finder öffnen", true, false},
                   {"Nach dem VM-Start automatisch per SMB einbinden", true, false},
                   {"Löschen …", true, true}};
    for (const auto& expected : running) {
        EXPECT_EQ(enabled(0, expected.button), expected.local) << expected.button;
        EXPECT_EQ(enabled(1, expected.button), expected.remote) << expected.button;
    }
    // Opening in the Finder needs the running VM, but renaming does not: that button goes off only
    // once the runtime is busy as well.
    runtime->setRunning(false);
    EXPECT_FALSE(enabled(0, "Im Finder öffnen"));
    EXPECT_TRUE(enabled(0, "Volume umbenennen"));
    runtime->setBusy(true);
    EXPECT_FALSE(enabled(0, "Volume umbenennen"));
    EXPECT_FALSE(enabled(0, smb));
    // This differs from the context menu, whose delete entry is off while the runtime is stopped
    // or busy.
    EXPECT_TRUE(enabled(0, "Löschen …")) << "delete works while stopped or busy";

    clickButton(0, "Löschen …");
    ASSERT_TRUE(model.deletion().has_value());
    EXPECT_EQ(model.deletion()->title, "Volume data und seine Daten endgültig löschen?");
    clickButton(1, "Volume umbenennen");
    EXPECT_FALSE(model.renamingVolume()) << "a disabled button does nothing";

    // A plan saved for the volume shows in its row at once.
    BackupController& backups = runtime->backups();
    ASSERT_TRUE(waitUntil([&] { return backups.loaded(); }, 10s));
    const QString plan = "Backup-Plan …";
    EXPECT_EQ(button(0, plan)->text(QAccessible::Value), "");
    BackupPreferences preferences = backups.preferences();
    // The key is the kind and the volume's name, "volume:data". The folder and the enabled flag
    // are both needed for the plan to count as active.
    preferences.individualPlans =
        std::map<std::string, IndividualBackupPlan>{{"volume:data",
                                                     {.kind = IndividualBackupTarget::Kind::volume,
                                                      .reference = "data",
                                                      .name = "data",
                                                      .folder = "/backups",
                                                      .enabled = true}}};
    backups.setPreferences(preferences);
    EXPECT_EQ(button(0, plan)->text(QAccessible::Value), "Automatisches Backup aktiv");
    // The plan belongs to data alone, so the other row must not change.
    EXPECT_EQ(button(1, plan)->text(QAccessible::Value), "");
}

TEST_F(ResourceListTest, AVolumeDetailLoadEncodesTheNameAndTheLastRequestWins)
{
    serveGuestSockets();
    guest.onEngine("GET", "/volumes/my_vol-1.x", answer(R"({"Name":"my_vol-1.x"})"));
    guest.onEngine("GET", "/volumes/a%20b%2Fc", answer(R"({"Name":"a b/c"})"));
    // Held back so that its answer arrives after that of a later click, which is the order this
    // test is about.
    guest.onEngine("GET", "/volumes/slow", guest.heldUntilReleased({200, R"({"Name":"slow"})"}));
    guest.onEngine("GET", "/containers/json", answer("[]"));
    runtime->setVolumes({{.Name = "my_vol-1.x", .Driver = "local"},
                         {.Name = "a b/c", .Driver = "local"},
                         {.Name = "slow", .Driver = "local"}});
    show("Volumes");

    clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return runtime->inventorySummary().has_value(); }, 10s));
    EXPECT_EQ(runtime->inventorySummary()->section, "Volumes");
    // The text joins two answers: the volume's JSON, indented, and below the heading the list of
    // containers that use it.
    EXPECT_EQ(runtime->details(), "{\n  \"Name\": \"my_vol-1.x\"\n}\n\nVerwendende Container:\n[]");
    const auto users = guest.requests("/containers/json");
    ASSERT_EQ(users.size(), 1U);
    // Decoded, the filter reads {"volume":["my_vol-1.x"]}. In the query the underscore, hyphen and
    // dot are encoded too, whereas the path above keeps them as they are.
    EXPECT_EQ(users[0].target, "/containers/json?all=1&filters=%7B%22volume%22%3A%5B%22my%5Fvol%2D1%2Ex%22%5D%7D");

    clickRow(2);
    // The slow request must have reached the engine before the next row is clicked, otherwise the
    // two loads would not overlap.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }, 10s));
    clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return runtime->details().find("a b/c") != std::string::npos; }, 10s));
    EXPECT_EQ(guest.requests("/volumes/a%20b%2Fc").size(), 1U) << "the name is one path segment";
    guest.release();
    // The containers are asked for once per volume: first for my_vol-1.x, then for "a b/c". The
    // third request comes from the slow load and shows that its released answer has been
    // processed.
    ASSERT_TRUE(waitUntil([&] { return guest.requests("/containers/json").size() == 3; }, 10s));
    QTest::qWait(50); // let the late answer reach the main thread, where it must be dropped
    EXPECT_NE(runtime->details().find("a b/c"), std::string::npos) << "the last selection wins, not the last answer";
}

TEST_F(ResourceListTest, TheContextMenuOffersWhatItsTargetsAllow)
{
    runtime->setVolumes({{.Name = "data", .Driver = "local"},
                         {.Name = "logs", .Driver = "local"},
                         {.Name = "remote", .Driver = "nfs"},
                         {.Name = "more", .Driver = "local"}});
    show("Volumes");
    const QString remove = "Löschen …";

    // Selects data and logs by range and adds remote with ctrl. Row 1 lies inside this selection,
    // so its menu applies to the three together.
    clickRow(0);
    clickRow(1, Qt::ShiftModifier);
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(menuAt(1), QStringList{remove}) << "a selected row: the whole selection, only the deletion";
    menu->actions()[0]->trigger();
    ASSERT_TRUE(model.deletion().has_value());
    EXPECT_EQ(model.deletion()->title, "Ausgewählte Volumes und ihre Daten endgültig löschen?");
    // A deletion of several volumes lists their names in the message, one per line, whereas a
    // single one is named in the title.
    EXPECT_EQ(model.deletion()->message, "data\nlogs\nremote");
    closeMenu();

    EXPECT_EQ(menuAt(3), (QStringList{"Details", "Im Finder öffnen", "Volume umbenennen", "-", remove}))
        << "an unselected row: that row alone";
    closeMenu();
    // Row 2 was part of the earlier selection. With that cleared, its menu applies to this volume
    // alone, and the entries for local volumes are left out.
    model.setResourceSelection({});
    EXPECT_EQ(menuAt(2), (QStringList{"Details", "-", remove})) << "a volume that is not local";
    closeMenu();

    // With both kinds of work going on, the entries that change or open the volume are turned off
    // but stay in place. The details can still be loaded.
    runtime->setVolumeMountBusy(true);
    runtime->setBusy(true);
    EXPECT_EQ(menuAt(3),
              (QStringList{"Details", "Im Finder öffnen (off)", "Volume umbenennen (off)", "-", remove + " (off)"}));
    closeMenu();
    runtime->setBusy(false);
    runtime->setRunning(false);
    EXPECT_EQ(menuAt(3).last(), remove + " (off)") << "only a ready runtime deletes";
    closeMenu();
    // The runtime is ready again before the batch flag is set, so the flag is what keeps the
    // deletion off this time.
    runtime->setRunning(true);
    model.setContainerBatchInProgress(true);
    EXPECT_EQ(menuAt(3).last(), remove + " (off)") << "nor during a batch run";
    closeMenu();
    model.setContainerBatchInProgress(false);

    // The poll removes the volume while its menu is open: the entry then finds nothing to rename.
    menuAt(3);
    runtime->setVolumes({{.Name = "logs", .Driver = "local"}});
    // Index 2 is "Volume umbenennen", after the details and the Finder entry. The menu was opened
    // for the volume "more", which the new list no longer has.
    menu->actions()[2]->trigger();
    EXPECT_FALSE(model.renamingVolume());
    closeMenu();
}

TEST_F(ResourceListTest, TheContextMenuOfImagesAndNetworks)
{
    const QString remove = "Löschen …";
    runtime->setNetworks({{.Id = "n1", .Name = "bridge", .Driver = "bridge"},
                          {.Id = "n2", .Name = "lan", .Driver = "macvlan"},
                          {.Id = "n3", .Name = "mesh", .Driver = "overlay"}});
    show("Netzwerke");
    // Compare the three menus: a default network has no rename entry and cannot be deleted, the
    // blocked macvlan shows renaming turned off, and the overlay network has no rename entry but
    // can be deleted.
    EXPECT_EQ(menuAt(0), (QStringList{"Details", "-", remove + " (off)"})) << "a default network alone";
    closeMenu();
    EXPECT_EQ(menuAt(1), (QStringList{"Details", "Netzwerk umbenennen (off)", "-", remove})) << "a blocked macvlan";
    closeMenu();
    EXPECT_EQ(menuAt(2), (QStringList{"Details", "-", remove})) << "a driver that cannot be re-created";
    closeMenu();

    runtime->setImages({{.Id = imageA}});
    // The same view goes on with the other section, so the menu must be built from the section
    // current when it opens.
    model.setSection("Images");
    EXPECT_EQ(menuAt(0), (QStringList{"Details", "-", remove}));
    closeMenu();

    // The poll removes the image while its menu is open: "Details" then asks the engine nothing.
    menuAt(0);
    runtime->setImages({{.Id = imageB}});
    menu->actions()[0]->trigger();
    // Checked directly after the trigger: a load would already count as a running operation here.
    EXPECT_EQ(runtime->activeOperations(), 0);
    // Lets the event loop run for a moment, since the error of a failed load would be published
    // only after its answer came back.
    QTest::qWait(50);
    EXPECT_FALSE(runtime->error()) << "no failed load of a vanished row";
    closeMenu();
}

} // namespace
} // namespace qb::test
