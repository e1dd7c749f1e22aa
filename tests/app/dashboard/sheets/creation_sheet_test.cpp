// The creation sheet on the fake engine: the fields each kind shows, the rules that show, hide and
// disable them, the pickers that follow the runtime, and what the create button sends. A refused
// form sends nothing and keeps the sheet open; closing the sheet while its request runs is safe.

#include "app/dashboard/sheets/creation_sheet.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/main_window.h"
#include "app/views/controls.h"
#include "app/views/sheet.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

// Builds the form straight on the fixture's model, without a window around it. Whether the sheet
// would close is read from model.creation(): it holds the kind while the sheet is open and nothing
// once the work is done.
class CreationSheet : public DashboardFixture {
protected:
    // The model learns the kind before the view is built. Opening again destroys the earlier view,
    // so references from field() or from an earlier open() must not be used afterwards.
    CreateResourceView& open(const std::string& kind)
    {
        model.setCreation(kind);
        view = std::make_unique<CreateResourceView>(model, kind);
        return *view;
    }

    // Finds a widget by object name and type; a wrong type counts as not found. Throwing puts the
    // missing name into the test's failure, where a null pointer would crash the run. A view must
    // be open.
    template <class Widget>
    Widget& field(const char* name) const
    {
        auto* found = view->findChild<Widget*>(QString::fromLatin1(name));
        if (found == nullptr)
            throw std::logic_error(std::string("no field ") + name);
        return *found;
    }
    void type(const char* name, const QString& text) { field<QLineEdit>(name).setText(text); }
    // Picks by the entry's data, not by its shown text. An unknown tag gives index -1, which
    // clears the picker. Setting the index from code also reaches entries that are disabled for
    // the user.
    void choose(const char* name, const QString& tag)
    {
        auto& picker = field<QComboBox>(name);
        picker.setCurrentIndex(picker.findData(tag));
    }
    QPushButton& createButton() const { return field<QPushButton>("createAction"); }
    QString error() const
    {
        // The view is not shown on screen here, so isVisible() would be false for a label that is
        // switched on. isVisibleTo() asks whether it would show along with the view.
        return field<QLabel>("createError").isVisibleTo(view.get()) ? field<QLabel>("createError").text() : QString();
    }

    // Presses "Erstellen" and waits until the operation has ended.
    void create()
    {
        QTest::mouseClick(&createButton(), Qt::LeftButton);
        // A refused form starts no operation, so the wait ends at once. A failed assertion leaves
        // only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([this] { return view == nullptr || !view->working(); }));
    }

    static std::vector<DockerVolume> volumes(std::initializer_list<const char*> names)
    {
        std::vector<DockerVolume> made;
        for (const char* name : names)
            made.push_back({.Name = name, .Driver = "local", .Mountpoint = "/v"});
        return made;
    }

    // Owned here so that a test can destroy the view at a chosen moment, as closing the sheet
    // does.
    std::unique_ptr<CreateResourceView> view;
};

TEST_F(CreationSheet, EachKindShowsItsOwnFields)
{
    // The mount path and the read-only box count as absent for a container because no share or
    // volume is chosen yet; the next test makes them appear.
    const std::vector<const char*> container = {"createName",    "createImage", "createHostPort", "createContainerPort",
                                                "createNetwork", "createShare", "createVolume"};
    const struct {
        std::string kind;
        std::vector<const char*> shown;
        std::vector<const char*> absent;
    } cases[] = {
        {"Images", {"createImage"}, {"createName", "createHostPort", "createDriver"}},
        {"Volumes", {"createName"}, {"createImage", "createHostPort", "createDriver"}},
        {"Netzwerke",
         {"createName", "createDriver", "createSubnet", "createBridgeCaption", "createInternal"},
         {"createImage", "createHostPort"}},
        {"Container", container, {"createDriver", "createTarget", "createReadOnly"}},
    };
    for (const auto& [kind, shown, absent] : cases) {
        const auto& sheet = open(kind);
        for (const char* name : shown)
            EXPECT_TRUE(sheet.rowShown(name)) << kind << " " << name;
        for (const char* name : absent)
            EXPECT_FALSE(sheet.rowShown(name)) << kind << " " << name;
    }
}

TEST_F(CreationSheet, AShareOrAVolumeExcludesTheOtherAndShowsTheMountPath)
{
    auto settings = runtime->settings();
    settings.shares = {{.path = "/srv/site"}};
    runtime->setSettings(settings);
    runtime->setVolumes(volumes({"data"}));
    auto& sheet = open("Container");
    EXPECT_TRUE(field<QCheckBox>("createReadOnly").isChecked());

    // The tag is the share's id as text. It is read from the same settings that were handed to the
    // runtime, so it matches the entry in the picker.
    choose("createShare", QString::fromStdString(settings.shares[0].id.text()));
    EXPECT_FALSE(field<QComboBox>("createVolume").isEnabled());
    EXPECT_TRUE(sheet.rowShown("createTarget"));
    EXPECT_TRUE(sheet.rowShown("createReadOnly"));
    // The empty tag belongs to the entry for no share. Choosing it frees the volume picker and
    // hides the mount path again.
    choose("createShare", "");
    EXPECT_TRUE(field<QComboBox>("createVolume").isEnabled());
    EXPECT_FALSE(sheet.rowShown("createTarget"));

    choose("createVolume", "data");
    EXPECT_FALSE(field<QComboBox>("createShare").isEnabled());
    EXPECT_TRUE(sheet.rowShown("createTarget"));
    EXPECT_EQ(sheet.form().volumeName, "data");
}

TEST_F(CreationSheet, RefilledPickersKeepTheUsersChoice)
{
    runtime->setVolumes(volumes({"a", "b"}));
    runtime->setNetworks(
        {{.Id = "1", .Name = "bridge", .Driver = "bridge"}, {.Id = "2", .Name = "backend", .Driver = "bridge"}});
    auto& sheet = open("Container");
    choose("createVolume", "b");
    choose("createNetwork", "backend");

    // Both lists change under an open form. The choice has to be found again by name in the new
    // entries.
    runtime->setVolumes(volumes({"c", "b", "a"}));
    runtime->setNetworks({{.Id = "3", .Name = "front", .Driver = "bridge"},
                          {.Id = "2", .Name = "backend", .Driver = "bridge"},
                          {.Id = "4", .Name = "lan", .Driver = "macvlan"}});
    EXPECT_EQ(field<QComboBox>("createVolume").currentText(), "b");
    EXPECT_EQ(field<QComboBox>("createNetwork").currentText(), "backend");
    EXPECT_EQ(field<QComboBox>("createVolume").count(), 4); // "Keines" and the three

    // Without a bridge a macvlan network cannot be joined: its entry is there, but disabled.
    const auto& networks = field<QComboBox>("createNetwork");
    const auto* entries = qobject_cast<QStandardItemModel*>(networks.model());
    std::vector<bool> enabled;
    for (int row = 0; row < networks.count(); ++row)
        enabled.push_back(entries->item(row)->isEnabled());
    // Three networks give three entries: unlike the volume picker, this one has no entry for none.
    // The last, "lan", is the macvlan network.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false}));

    // A list that did not change leaves an open picker as the user has it.
    auto& picker = field<QComboBox>("createVolume");
    picker.showPopup();
    // The popup has to be up before the highlight is moved, or the later checks would say nothing
    // about an open picker.
    ASSERT_TRUE(waitUntil([&] { return picker.view()->isVisible(); }));
    // This moves only the highlight in the popup; the chosen volume is still "b". Refilling the
    // picker would lose the highlighted row.
    picker.view()->setCurrentIndex(picker.model()->index(3, 0));
    runtime->setVolumes(volumes({"c", "b", "a"}));
    auto shares = runtime->settings();
    shares.shares = {{.path = "/srv/site"}};
    runtime->setSettings(shares); // another list changed
    EXPECT_TRUE(picker.view()->isVisible());
    EXPECT_EQ(picker.view()->currentIndex().row(), 3);
    // The entry for none and the new share: the form did take in the update while the popup stayed
    // open.
    EXPECT_EQ(field<QComboBox>("createShare").count(), 2);
    // Hiding the popup does not choose the highlighted row, so the form still holds "b" at the
    // end.
    picker.hidePopup();

    // A choice that the list lost stays in the form; the picker shows no entry for it.
    runtime->setNetworks({});
    EXPECT_EQ(field<QComboBox>("createNetwork").count(), 0);
    // The form keeps its own value. Reading the network back from the emptied picker would lose
    // it.
    EXPECT_EQ(sheet.form().network, "backend");
    EXPECT_EQ(sheet.form().volumeName, "b");
}

TEST_F(CreationSheet, TheNetworkFormFollowsDriverModeIPv6AndMacvlan)
{
    // Set before the form opens, so the switch starts out on and the IPv6 subnet row is there from
    // the beginning.
    auto settings = runtime->settings();
    settings.ipv6ForNewContainers = true;
    runtime->setSettings(settings);
    auto& sheet = open("Netzwerke");
    EXPECT_TRUE(field<Switch>("createIPv6").isChecked());
    EXPECT_TRUE(sheet.rowShown("createIPv6Subnet"));

    // Without a bridge macvlan cannot be had: its entry is disabled, the reason shown, and the
    // create button stays disabled while macvlan is chosen anyway.
    auto& driver = field<QComboBox>("createDriver");
    // Whether an entry can be picked is a flag on the model's item; the combo box itself does not
    // offer it.
    const auto* items = qobject_cast<QStandardItemModel*>(driver.model());
    EXPECT_FALSE(items->item(driver.findData("macvlan"))->isEnabled());
    EXPECT_TRUE(sheet.rowShown("createMacvlanReason"));
    EXPECT_EQ(field<QLabel>("createMacvlanReason").text(), "Macvlan ist nur mit Bridge-Anbindung verfügbar.");
    // A user could not pick this disabled entry, but setting the index can. That tests the
    // button's own rule apart from the picker's.
    choose("createDriver", "macvlan");
    EXPECT_FALSE(createButton().isEnabled());
    EXPECT_TRUE(sheet.rowShown("createParent"));
    EXPECT_FALSE(sheet.rowShown("createInternal"));

    choose("createDriver", "ipvlan");
    EXPECT_TRUE(createButton().isEnabled());
    EXPECT_TRUE(field<QLineEdit>("createGateway").isEnabled());
    EXPECT_FALSE(sheet.rowShown("createL3Caption"));
    // The gateway field is locked in this mode and the caption appears. Going back to l2 must
    // unlock the field, so the rule has to run on each change of mode.
    choose("createIPvlanMode", "l3s");
    EXPECT_FALSE(field<QLineEdit>("createGateway").isEnabled());
    EXPECT_TRUE(sheet.rowShown("createL3Caption"));
    choose("createIPvlanMode", "l2");
    EXPECT_TRUE(field<QLineEdit>("createGateway").isEnabled());

    // Changed while the form is open: the switch is locked and its subnet row goes away without
    // reopening.
    settings.ipv6ForNewContainers = false;
    runtime->setSettings(settings);
    EXPECT_FALSE(field<Switch>("createIPv6").isEnabled());
    EXPECT_FALSE(sheet.rowShown("createIPv6Subnet"));
}

TEST_F(CreationSheet, TheLongestFormScrollsInAShortWindowAndItsButtonsStayInSight)
{
    // IPv6 adds its subnet row, which helps to make this form long enough to overflow.
    auto settings = runtime->settings();
    settings.ipv6ForNewContainers = true;
    runtime->setSettings(settings);
    // Shorter than the smallest window: the desktop's fonts can make the form taller than here.
    QWidget window;
    window.resize(MainWindow::smallestSize.width(), 500);
    window.show();
    model.setCreation("Netzwerke");
    // The window owns the sheet and deletes it at the end of the test. The fixture's view stays
    // empty here, so field() and choose() cannot be used and the test looks widgets up in the
    // content itself.
    auto* sheet = new Sheet(&window);
    auto* content = new CreateResourceView(model, "Netzwerke");
    sheet->setContent(content);
    sheet->open();
    const auto* fields = content->findChild<QScrollArea*>("createFields");
    ASSERT_NE(fields, nullptr);
    const auto scroll = [&] { return fields->verticalScrollBar(); };
    // Compares only positions: the widget's whole rectangle must lie in the window. It does not
    // notice that a scroll area cuts a widget off, so the caption at the bottom is checked by its
    // visible region as well.
    const auto inSight = [&](const QWidget& widget) {
        const QRect shown(widget.mapTo(&window, QPoint(0, 0)), widget.size());
        return window.rect().contains(shown);
    };
    // The sheet is 560 points wide, with its content 24 points inside.
    ASSERT_TRUE(waitUntil([&] { return sheet->panel()->width() == 560; }));
    // 24 points off each side leave the content 560 - 48 = 512 points wide.
    EXPECT_EQ(content->geometry(), sheet->panel()->rect().adjusted(24, 24, -24, -24));

    const auto child = [&](const char* name) { return content->findChild<QWidget*>(QString::fromLatin1(name)); };
    for (const auto& [picker, tag] : {std::pair("createDriver", "ipvlan"), std::pair("createIPvlanMode", "l3")}) {
        auto* box = content->findChild<QComboBox*>(QString::fromLatin1(picker));
        box->setCurrentIndex(box->findData(QString::fromLatin1(tag)));
    }
    // The panel stops 24 points short of the window at top and bottom, 500 - 48 = 452 points high,
    // and the fields have to scroll. The layout settles through the event loop, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return sheet->panel()->height() == 500 - 2 * 24 && scroll()->maximum() > 0; }));
    EXPECT_TRUE(window.rect().contains(sheet->panel()->geometry()));
    for (const char* name : {"createTitle", "createCancel", "createAction"})
        EXPECT_TRUE(inSight(*child(name))) << name;
    // What lies below the fold is reached by scrolling.
    QWidget& last = *child("createVlanCaption");
    // The visible region leaves out what the scroll area cuts off, so it equals the full rectangle
    // only when the caption is wholly in sight.
    EXPECT_NE(last.visibleRegion().boundingRect(), last.rect());
    scroll()->setValue(scroll()->maximum());
    EXPECT_TRUE(waitUntil([&] { return last.visibleRegion().boundingRect() == last.rect(); }));

    // With room enough it stops scrolling and the whole form shows.
    window.resize(MainWindow::smallestSize.width(), 1200);
    EXPECT_TRUE(waitUntil([&] { return scroll()->maximum() == 0; }));
    EXPECT_TRUE(inSight(last));
}

TEST_F(CreationSheet, ARefusedFormSendsNothingAndKeepsTheSheetOpenWithItsMessage)
{
    const struct {
        std::string kind;
        const char* field;
        QString text;
        QString message;
    } cases[] = {
        {"Container", "createHostPort", "73616", "Ports müssen zwischen 1 und 65535 liegen."},
        {"Container", "createContainerPort", "0", "Ports müssen zwischen 1 und 65535 liegen."},
        {"Container", "createName", "-web", "Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden."},
        {"Volumes", "createName", "   ", "Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden."},
        {"Netzwerke", "createSubnet", "10.0.0.1/24",
         "Subnetz als IPv4-Netzadresse mit Präfix 1–30 eingeben, zum Beispiel 192.168.111.0/24."},
    };
    for (const auto& [kind, name, text, message] : cases) {
        open(kind);
        // A valid name first, so that only the field under test can be refused. Where that field
        // is the name itself, the next line replaces it.
        type("createName", "web");
        type(name, text);
        create();
        EXPECT_EQ(error(), message) << kind << " " << name;
        EXPECT_EQ(model.creation(), kind);
        EXPECT_TRUE(createButton().isEnabled());
        EXPECT_EQ(createButton().text(), "Erstellen");
    }
    // Checked once after the loop: none of the forms got as far as a request.
    EXPECT_TRUE(actions().empty());
}

TEST_F(CreationSheet, AVolumeANetworkAndAnImageAreMadeFromTheTrimmedNameAndTheSheetCloses)
{
    answer("POST", "/volumes/create", 201, R"({"Name":"data"})");
    answer("POST", "/networks/create", 201, R"({"Id":"n9"})");
    answer("POST", "/images/create", 200, R"({"status":"Downloaded newer image for nginx:alpine"})");
    // The image form is sent as it opens, with nothing typed: its field already holds
    // nginx:alpine, and the colon is escaped as %3A in the query.
    const struct {
        std::string kind;
        QString name;
        std::string sent;
    } cases[] = {
        {"Volumes", "  data \n", "POST /volumes/create"},
        {"Netzwerke", " lan", "POST /networks/create"},
        {"Images", "", "POST /images/create?fromImage=nginx%3Aalpine"},
    };
    for (const auto& [kind, name, sent] : cases) {
        // Requests add up over the loop, so each round compares with the count before it and
        // expects exactly one more.
        const auto before = actions().size();
        open(kind);
        if (kind != "Images")
            type("createName", name);
        create();
        EXPECT_EQ(error(), QString()) << kind;
        EXPECT_EQ(model.creation(), std::nullopt) << kind;
        ASSERT_EQ(actions().size(), before + 1) << kind;
        EXPECT_EQ(actions().back(), sent);
    }
    // The volume's body is compared whole, so nothing but the trimmed name may be sent. For the
    // network only the name is checked, as its body may hold more.
    EXPECT_EQ(json::parse(guest.requests("/volumes/create").at(0).body), json::parse(R"({"Name":"data"})"));
    EXPECT_EQ(json::parse(guest.requests("/networks/create").at(0).body)["Name"], "lan");
    EXPECT_EQ(guest.requests("/images/create").at(0).body, "");
}

TEST_F(CreationSheet, AContainerWithAPortAndAFolderIsCreatedWhereTheGuestMountedItAndStarted)
{
    auto settings = runtime->settings();
    settings.shares = {{.path = "/srv/site", .readOnly = false}};
    runtime->setSettings(settings);
    // The guest answers with the place where it mounted the folder. The container must be given
    // that path, /macos/srv/site, because the engine runs in the guest and not where /srv/site
    // lies.
    guest.onControl("POST", "/shares", [](const FakeRequest&) {
        return FakeResponse{200, R"({"mounted":[{"path":"/srv/site","mount":"/macos/srv/site"}]})"};
    });
    answer("POST", "/containers/create", 201, R"({"Id":"c0ffee","Warnings":[]})");
    // The start request is answered only under the id that the create request returned, so the id
    // has to be carried from one to the other.
    answer("POST", "/containers/c0ffee/start", 204);
    open("Container");
    type("createName", "web");
    type("createHostPort", "8081");
    choose("createShare", QString::fromStdString(settings.shares[0].id.text()));
    create();

    EXPECT_EQ(error(), QString());
    EXPECT_EQ(model.creation(), std::nullopt);
    // Order matters: the container is created, then started. The request for the shares is not in
    // this list and is counted separately below.
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"POST /containers/create?name=web", "POST /containers/c0ffee/start"}));
    EXPECT_EQ(guest.requests("/shares").size(), 1U);
    const auto body = json::parse(guest.requests("/containers/create").at(0).body);
    EXPECT_EQ(body["HostConfig"]["Mounts"][0]["Source"], "/macos/srv/site");
    // The container port was not typed: 80 is what the form opens with. The host port is sent as a
    // string.
    EXPECT_EQ(body["HostConfig"]["PortBindings"]["80/tcp"][0]["HostPort"], "8081");
}

TEST_F(CreationSheet, WhileTheRequestRunsTheButtonsWaitAndAnEngineRefusalIsShown)
{
    guest.onEngine(
        "POST", "/containers/create",
        guest.heldUntilReleased({409, R"({"message":"Conflict. The container name \"/web\" is already in use"})"}));
    open("Container");
    type("createName", "web");
    // Clicked directly, since create() waits for the end of the operation, and the engine holds
    // its answer until release().
    QTest::mouseClick(&createButton(), Qt::LeftButton);
    // Waits until the request has reached the engine, so the buttons are looked at while it is
    // surely running.
    ASSERT_TRUE(waitUntil([this] { return guest.held() == 1; }));
    EXPECT_FALSE(createButton().isEnabled());
    EXPECT_FALSE(field<QPushButton>("createCancel").isEnabled());
    EXPECT_EQ(createButton().text(), "Bitte warten …");
    guest.release();
    ASSERT_TRUE(waitUntil([this] { return !view->working(); }));
    // The message is the HTTP status followed by the engine's own text, taken out of its JSON
    // body.
    EXPECT_EQ(error(), "HTTP 409: Conflict. The container name \"/web\" is already in use");
    EXPECT_EQ(model.creation(), "Container");
}

TEST_F(CreationSheet, ClosingTheSheetWhileItsRequestRunsIsSafeAndAFailureReachesTheAlert)
{
    guest.onEngine("POST", "/containers/create", guest.heldUntilReleased({500, R"({"message":"no space left"})"}));
    open("Container");
    type("createName", "web");
    // An empty host port is allowed: the request still goes out, as the wait below shows.
    type("createHostPort", "");
    QTest::mouseClick(&createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return guest.held() == 1; }));
    // Destroys the view between request and answer. The answer then comes back to a form that is
    // gone and must not touch it.
    view.reset();
    guest.release();
    // With no sheet left to show the message, the failure has to turn up in the runtime's error.
    EXPECT_TRUE(waitUntil([this] { return runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "HTTP 500: no space left");
}

} // namespace
} // namespace qb::test
