// The individual backup plans: what the section and its picker list (on the runtime's containers
// and volumes and the stored plans), the plan that the editor stores, and the three views driven
// as a user drives them, on the runtime of the fakes.

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/backups/individual_backup_editor.h"
#include "app/dashboard/backups/individual_backup_picker.h"
#include "app/dashboard/backups/individual_backup_section.h"
#include "app/dashboard/content_view.h"
#include "app/dashboard/details/summary_cards.h"
#include "app/dashboard/logic/individual_backup_lists.h"
#include "app/views/controls.h"
#include "app/views/sheet.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

using Kind = IndividualBackupTarget::Kind;
using Plans = std::map<std::string, IndividualBackupPlan>;

// Builds a container as the runtime would report it: running, with the leading slash that Docker
// puts before names. The tests expect plain "web" or "db" back, so the slash has to be stripped by
// the code they call.
DockerContainer mounting(std::string id, std::string name, const std::vector<std::string>& volumes)
{
    DockerContainer made;
    made.Id = std::move(id);
    made.Names = {"/" + std::move(name)};
    made.State = "running";
    // Each container gets this bind mount, even with an empty volume list. It has no Name, so two
    // containers that share only this mount must not come out as tied by a volume.
    std::vector<ContainerMount> mounts{{.Type = "bind", .Source = "/home/ann"}};
    for (const auto& volume : volumes)
        mounts.push_back({.Name = volume, .Type = "volume"});
    made.Mounts = mounts;
    return made;
}

// The id and the name are independent here, so a test can pair a live id with an outdated name.
// The tests see the kind and reference as the id, "container:c1" for reference "c1".
IndividualBackupTarget containerTarget(std::string id, std::string name)
{
    return {.kind = Kind::container, .reference = std::move(id), .name = std::move(name)};
}
// A volume has no id apart from its name, so the name serves as reference too and the id of "data"
// is "volume:data".
IndividualBackupTarget volumeTarget(const std::string& name)
{
    return {.kind = Kind::volume, .reference = name, .name = name};
}

// The fixed date keeps these plans independent of the clock. Tests that need a schedule set the
// enabled flag and the dates themselves.
IndividualBackupPlan planOf(const IndividualBackupTarget& target)
{
    return IndividualBackupPlan::forTarget(target, Date{800'000'000.0});
}

// Keys the plans as the preferences hold them. Of two plans with the same key the later one
// replaces the earlier, and the order of the argument is lost in the map.
Plans plansOf(const std::vector<IndividualBackupPlan>& plans)
{
    Plans stored;
    for (const auto& plan : plans)
        stored[plan.key()] = plan;
    return stored;
}

// Keeps the order of the targets, so comparing the result checks the sequence as well as the
// content.
std::vector<std::string> ids(const std::vector<IndividualBackupTarget>& targets)
{
    std::vector<std::string> made;
    for (const auto& target : targets)
        made.push_back(target.id());
    return made;
}

std::vector<std::string> names(const std::vector<IndividualBackupTarget>& targets)
{
    std::vector<std::string> made;
    for (const auto& target : targets)
        made.push_back(target.name);
    return made;
}

// ---- The lists, without widgets -------------------------------------------------------------

TEST(IndividualBackupLists, RowsArePlannedTargetsThenPlansWhoseTargetIsGoneAndTheRestIsOffered)
{
    const std::vector<DockerContainer> containers = {mounting("c1", "web", {}), mounting("c2", "db", {})};
    const std::vector<DockerVolume> volumes = {{.Name = "data"}, {.Name = "cache"}};
    // The plan refers to c2 by id but carries an old name. It must still count as the plan of the
    // live container, which shows that the reference decides and not the name.
    auto renamed = planOf(containerTarget("c2", "db-old-name"));
    BackupPreferences preferences;
    // No volume "gone" exists in the list above, so its plan must yield a row at the end and stay
    // out of the available set, while c1 and data, which have no plan, form the offer.
    preferences.individualPlans = plansOf({renamed, planOf(volumeTarget("cache")), planOf(volumeTarget("gone"))});

    const auto lists = individualBackupLists(containers, volumes, preferences);
    EXPECT_EQ(ids(lists.rows), (std::vector<std::string>{"container:c2", "volume:cache", "volume:gone"}));
    EXPECT_EQ(lists.rows[0].name, "db") << "an available row shows the live name";
    EXPECT_EQ(ids(lists.offered), (std::vector<std::string>{"container:c1", "volume:data"}));
    EXPECT_EQ(lists.available, (std::set<std::string>{"container:c1", "container:c2", "volume:data", "volume:cache"}));

    // The plans are optional as a whole, and an absent map must act like an empty one.
    preferences.individualPlans.reset();
    EXPECT_TRUE(individualBackupLists({}, {}, preferences).rows.empty());
}

// Comparing character by character would put "db10" before "db2"; the expected order reads the
// digits as numbers, 2 before 10. The volume "v" must drop out when containers are asked for.
TEST(IndividualBackupLists, NamesSortByTheFileManagersOrderAndEqualNamesKeepTheirPlaces)
{
    const std::vector<IndividualBackupTarget> targets = {containerTarget("1", "db10"), volumeTarget("v"),
                                                         containerTarget("2", "db2"), containerTarget("3", "app"),
                                                         containerTarget("4", "db2")};
    const auto sorted = sortedTargets(targets, Kind::container);
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"app", "db2", "db2", "db10"}));
    // References 2 and 4 share the name "db2". Reference 2 came first in the input and must stay
    // first, so the sort has to be stable or rows could swap between polls.
    EXPECT_EQ(sorted[1].reference, "2");
    EXPECT_EQ(names(sortedTargets(targets, Kind::volume)), (std::vector<std::string>{"v"}));
}

// Only the first container of the name counts. In the second case c1 already has a plan and the
// result is none, although c2 is also called "web" and is free.
TEST(IndividualBackupLists, APlanOfAGoneContainerMovesToTheFirstContainerOfItsNameWithoutAPlan)
{
    const auto gone = containerTarget("old", "web");
    const std::vector<DockerContainer> containers = {mounting("c0", "db", {}), mounting("c1", "web", {}),
                                                     mounting("c2", "web", {})};
    BackupPreferences preferences;
    // Starting from the first case, each later one changes what rules a candidate out: a plan on
    // the match, no match by name, a target that is still available, or a target that is a volume.
    const struct {
        const char* what;
        IndividualBackupTarget target;
        bool available;
        Plans plans;
        const char* candidate; // "" for none
    } cases[] = {
        {"the first of two", gone, false, {}, "c1"},
        {"the first has a plan", gone, false, plansOf({planOf(containerTarget("c1", "web"))}), ""},
        {"no container of the name", containerTarget("old", "api"), false, {}, ""},
        {"an available row", gone, true, {}, ""},
        {"a volume", volumeTarget("web"), false, {}, ""},
    };
    for (const auto& c : cases) {
        preferences.individualPlans = c.plans;
        // The result is a pointer, null for no candidate. Mapping null to the empty string lets
        // both outcomes be compared with one expectation.
        const DockerContainer* found = relinkCandidate(c.target, c.available, containers, preferences);
        EXPECT_EQ(found == nullptr ? std::string() : found->Id, c.candidate) << c.what;
    }
}

TEST(IndividualBackupLists, RelatedTargetsAreTheOfferedOnesTiedByANamedVolume)
{
    // The volumes of c1 are listed with data before cache, the reverse of the offered list below,
    // so the expected order "volume:cache", "volume:data" shows that the mount order does not
    // carry over.
    const std::vector<DockerContainer> containers = {mounting("c1", "web", {"data", "cache", "planned"}),
                                                     mounting("c2", "worker", {"data"}),
                                                     mounting("c3", "cron", {"data"}), mounting("c4", "binds", {})};
    // "planned" and container c3 have plans, so they are not offered.
    const std::vector<IndividualBackupTarget> offered = {
        containerTarget("c1", "web"),     containerTarget("c2", "worker"), containerTarget("c4", "binds"),
        containerTarget("c9", "missing"), volumeTarget("cache"),           volumeTarget("data")};
    // The relation works both ways: c1 leads to its volumes, and data leads to the containers that
    // mount it. For data that is c1 and c2; c3 mounts it too but is not offered. The target c9 is
    // offered but absent from the containers, so its mounts are unknown and nothing is related.
    const struct {
        IndividualBackupTarget target;
        std::vector<std::string> related;
    } cases[] = {
        {containerTarget("c1", "web"), {"volume:cache", "volume:data"}},
        {containerTarget("c4", "binds"), {}},
        {containerTarget("c9", "missing"), {}},
        {volumeTarget("data"), {"container:c1", "container:c2"}},
        {volumeTarget("cache"), {"container:c1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(relatedTargets(c.target, offered, containers)), c.related) << c.target.id();
}

// ---- What "Speichern" stores ---------------------------------------------------------------

TEST(IndividualBackupEditorSave, TakesTheTargetsNameTheStoredSeriesAndABackupRecordedMeanwhile)
{
    // The target says "web-now" and the edited plan "web-then", so the saved name shows which of
    // the two wins.
    const auto target = containerTarget("c1", "web-now");
    // The dates are in the order 1000, 1200, 1500, 2000, so a recorded backup can fall before or
    // after the moment the schedule was switched on in the sheet.
    const Date opened{1000}, enabledInSheet{1500}, recordedBefore{1200}, recordedAfter{2000};
    auto edited = planOf(containerTarget("c1", "web-then"));
    edited.enabled = true;
    edited.enabledAt = opened;
    edited.lastBackup = Date{1100};
    auto stored = edited;
    // A series of its own, different from the edited one, so that the check below can tell which
    // was kept. The stored series has to win, or a save would detach the plan from it.
    stored.retentionID = Uuid::random();
    stored.lastBackup = recordedAfter;

    // Both plans are enabled, and the stored backup at 2000 is later than both the edited one at
    // 1100 and the switch-on at 1000, so it is taken over.
    auto saved = planToSave(edited, target, &stored);
    EXPECT_EQ(saved.name, "web-now");
    EXPECT_EQ(saved.retentionID, stored.retentionID);
    EXPECT_EQ(saved.lastBackup, recordedAfter) << "a backup recorded while the sheet was open survives";

    // The stored date replaces the edited one only if both plans are enabled, it is later than the
    // edited date, and it does not precede the switch-on. With a switch-on at 1500, a stored 1200
    // is dropped and the result is empty, while 2000 is taken. An edited 2500 stays against a
    // stored 2000.
    const struct {
        const char* what;
        bool editedOn, storedOn;
        Date enabledAt;
        std::optional<Date> editedLast, storedLast, expected;
    } cases[] = {
        {"switched on in the sheet, older stored date", true, true, enabledInSheet, std::nullopt, recordedBefore,
         std::nullopt},
        {"switched on in the sheet, newer stored date", true, true, enabledInSheet, std::nullopt, recordedAfter,
         recordedAfter},
        {"edited off", false, true, opened, Date{1100}, recordedAfter, Date{1100}},
        {"stored off", true, false, opened, Date{1100}, recordedAfter, Date{1100}},
        {"stored date not later", true, true, opened, Date{2500}, recordedAfter, Date{2500}},
        {"nothing stored", true, true, opened, Date{1100}, std::nullopt, Date{1100}},
    };
    // The two plans are changed in place, so each pass must set all five fields that vary, or a
    // value from the case before would leak in.
    for (const auto& c : cases) {
        edited.enabled = c.editedOn;
        edited.enabledAt = c.enabledAt;
        edited.lastBackup = c.editedLast;
        stored.enabled = c.storedOn;
        stored.lastBackup = c.storedLast;
        EXPECT_EQ(planToSave(edited, target, &stored).lastBackup, c.expected) << c.what;
    }

    // Without a stored plan, or a stored one without a series, the edited series stays; none is made.
    edited.retentionID.reset();
    // A null stored plan is allowed and means that there is nothing to merge.
    EXPECT_EQ(planToSave(edited, target, nullptr).retentionID, std::nullopt);
    stored.retentionID.reset();
    edited.retentionID = Uuid::random();
    EXPECT_EQ(planToSave(edited, target, &stored).retentionID, edited.retentionID);
}

// ---- The views ------------------------------------------------------------------------------

class IndividualBackupViewsTest : public DashboardFixture {
protected:
    // Waits for the controller to load, since the tests read and replace its preferences straight
    // away. The check is an EXPECT because a fatal assertion returns from its function, which
    // GoogleTest does not support in a constructor.
    IndividualBackupViewsTest()
    {
        window.resize(900, 700);
        window.show();
        EXPECT_TRUE(waitUntil([this] { return controller.loaded(); }));
    }

    // Replaces the whole set of plans: those stored earlier and not passed again are gone. The
    // other preferences are copied over from the controller, apart from the shared plan's switch,
    // which is off unless a test asks for it.
    void storePlans(const std::vector<IndividualBackupPlan>& plans, bool sharedPlan = false)
    {
        auto preferences = controller.preferences();
        preferences.sharedPlan = sharedPlan;
        preferences.individualPlans = plansOf(plans);
        controller.setPreferences(preferences);
    }

    // Null if no plan has the target's id. Ask again after each change of the preferences instead
    // of keeping the pointer, as the plan behind it may have been replaced.
    const IndividualBackupPlan* stored(const IndividualBackupTarget& target) const
    {
        return controller.preferences().plan(target.id());
    }

    // The folder chooser that `parent` opened, confirmed with `folder` (or cancelled).
    static void answerFolderChooser(QWidget* parent, const QString& folder)
    {
        // The chooser must already be open, so click its button first. If it is missing, the
        // assertion leaves only this helper and the calling test goes on.
        auto* dialog = parent->findChild<QFileDialog*>("backupFolderDialog");
        ASSERT_NE(dialog, nullptr);
        if (folder.isEmpty()) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        dialog->selectFile(folder);
        // The signal is emitted by hand because closing through done() does not send it.
        // QFileDialog sends it from accept(), which would also insist that the folder exists, and
        // the paths used here need not exist.
        emit dialog->fileSelected(folder);
        // QFileDialog makes done() protected while QDialog has it public, hence the cast. The call
        // is virtual, so the override of QFileDialog still runs.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    }

    // Without a position the click would go to the centre of the widget. In a box stretched wider
    // than its label that point may be empty space, which QCheckBox ignores; near the left edge it
    // hits the indicator.
    static void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

    // The runtime comes from the base fixture, so it exists before this reference is bound and
    // outlives the window and the widgets in it.
    BackupController& controller = runtime->backups();
    QWidget window;
};

class EditorTest : public IndividualBackupViewsTest {
protected:
    // Opens the editor as the content of a sheet, starting from the plan that initialPlan gives at
    // this moment. Plans stored afterwards are not part of that copy, which the tests about a plan
    // stored meanwhile rely on. The callback counts its calls, so a test can tell one dismissal
    // from none or two.
    IndividualBackupEditor& open(const IndividualBackupTarget& target)
    {
        sheet = new Sheet(&window);
        editor = new IndividualBackupEditor(controller, target, initialPlan(controller, target), [this] {
            ++dismissed;
            sheet->close();
        });
        sheet->setContent(editor);
        sheet->open();
        return *editor;
    }

    QString folderText() const { return editor->findChild<QLabel*>("planFolder")->text(); }
    QPushButton* button(const char* name) const { return editor->findChild<QPushButton*>(name); }

    QPointer<Sheet> sheet;
    // Some tests still read the editor after Return or a click has closed the sheet, so closing
    // must not delete it at once.
    IndividualBackupEditor* editor = nullptr;
    int dismissed = 0;
};

TEST_F(EditorTest, ANewPlanWithoutAFolderIsStoredOnlyBySpeichern)
{
    const auto target = containerTarget("c1", "web");
    open(target);
    // The dash stands for an absent folder. Without one there is nothing to clear, and the
    // schedule cannot be switched on.
    EXPECT_EQ(folderText(), "\u2014");
    EXPECT_FALSE(button("clearFolder")->isEnabled());
    EXPECT_FALSE(editor->schedule().enabledToggle()->isEnabled());
    EXPECT_TRUE(editor->removeButton()->isHidden()) << "no stored plan, nothing to remove";
    EXPECT_EQ(editor->plan().keep, 7);
    // A new plan has its series before it is saved, so the check further down can show that saving
    // keeps it and does not make another.
    ASSERT_TRUE(editor->plan().retentionID.has_value());

    // A cancelled chooser changes nothing; a confirmed one sets the folder, not yet stored.
    QTest::mouseClick(button("chooseFolder"), Qt::LeftButton);
    answerFolderChooser(editor, {});
    EXPECT_EQ(editor->plan().folder, "");
    QTest::mouseClick(button("chooseFolder"), Qt::LeftButton);
    answerFolderChooser(editor, "/backups/web");
    EXPECT_EQ(folderText(), "/backups/web");
    EXPECT_TRUE(editor->schedule().enabledToggle()->isEnabled());
    EXPECT_EQ(stored(target), nullptr);

    // The key goes to the spin box inside the stepper and raises the default 7 to 8. The stored 8
    // then proves that the edit passed through the plan and was not just displayed.
    QTest::keyClick(editor->schedule().keepStepper()->findChild<QSpinBox*>(), Qt::Key_Up);
    // Return sent to the editor itself acts as the save button: it stores the plan and dismisses
    // the sheet once.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_NE(stored(target), nullptr);
    EXPECT_EQ(stored(target)->folder, "/backups/web");
    EXPECT_EQ(stored(target)->keep, 8);
    EXPECT_EQ(stored(target)->retentionID, editor->plan().retentionID);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(EditorTest, SwitchingTheScheduleOnStartsItNowAndOpeningTheSheetChangesNothing)
{
    const auto target = volumeTarget("data");
    auto plan = planOf(target);
    plan.folder = "/backups";
    plan.enabled = true;
    plan.enabledAt = Date{100};
    plan.lastBackup = Date{200};
    // An absent number is different from 7, even though the stepper displays 7. Saving must not
    // write the displayed value back unless the user changed it.
    plan.keep.reset();
    storePlans({plan});
    open(target);
    // Filling the controls can fire the same signals as a user's edit, so the whole plan is
    // compared right after opening.
    EXPECT_EQ(editor->plan(), plan) << "showing the sheet edits nothing";
    EXPECT_EQ(editor->schedule().keepStepper()->value(), 7) << "an absent number kept shows as 7";

    QCheckBox* toggle = editor->schedule().enabledToggle();
    // Off and on again is not neutral. Off leaves the last backup at 200; on forgets it and moves
    // the start from 100 to the present, so the schedule begins afresh.
    clickBox(toggle);
    EXPECT_FALSE(editor->plan().enabled);
    EXPECT_EQ(editor->plan().lastBackup, Date{200}) << "switching off changes nothing else";
    clickBox(toggle);
    EXPECT_TRUE(editor->plan().enabled);
    EXPECT_EQ(editor->plan().lastBackup, std::nullopt);
    // An exact comparison, so the controller's clock has to give the same time at the click and
    // here.
    EXPECT_EQ(editor->plan().enabledAt, controller.now());

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_NE(stored(target), nullptr);
    EXPECT_EQ(stored(target)->lastBackup, std::nullopt) << "the older stored date is not taken over";
    EXPECT_EQ(stored(target)->keep, std::nullopt) << "saved without a number kept, the stepper untouched";
}

TEST_F(EditorTest, PfadLoeschenClearsTheCopyAndAbbrechenDropsEveryEdit)
{
    const auto target = containerTarget("c1", "web");
    auto plan = planOf(target);
    plan.folder = "/backups";
    plan.enabled = true;
    plan.lastBackup = Date{900'000'000};
    storePlans({plan});
    open(target);
    // Clearing the folder must also end the schedule and forget the last backup, since an enabled
    // plan without a folder has nowhere to write.
    QTest::mouseClick(button("clearFolder"), Qt::LeftButton);
    EXPECT_EQ(editor->plan().folder, "");
    EXPECT_FALSE(editor->plan().enabled);
    EXPECT_EQ(editor->plan().lastBackup, std::nullopt);
    EXPECT_FALSE(editor->schedule().enabledToggle()->isChecked());
    EXPECT_EQ(*stored(target), plan) << "nothing is stored before Speichern";

    // Escape leaves through the same callback as saving does, so only the unchanged stored plan
    // tells the two apart.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(*stored(target), plan);
}

TEST_F(EditorTest, TheGuardedButtonsFollowTheControllerWhileTheSheetIsOpen)
{
    const auto target = containerTarget("c1", "web");
    open(target);
    EXPECT_TRUE(editor->removeButton()->isHidden());
    // Stored behind the open editor's back: the remove button must react to the controller's
    // change and not only to the state at opening.
    storePlans({planOf(target)});
    EXPECT_FALSE(editor->removeButton()->isHidden()) << "a plan stored meanwhile can be removed";

    runtime->setBusy(true);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->removeButton()->isEnabled());
    EXPECT_TRUE(button("chooseFolder")->isEnabled()) << "the fields stay editable";
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(dismissed, 0) << "Return does nothing while Speichern is disabled";

    // The runtime has to be free again before the click, because a disabled button ignores the
    // mouse.
    runtime->setBusy(false);
    QTest::mouseClick(editor->removeButton(), Qt::LeftButton);
    EXPECT_EQ(stored(target), nullptr);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(EditorTest, SavingKeepsTheSeriesOfAPlanStoredMeanwhileAndTheHeaderItsFirstName)
{
    const auto target = containerTarget("c1", "web");
    open(target);
    // The editor opened without a stored plan and made its own series, so this later plan brings a
    // different one. On saving, the stored series wins, while the name comes from the target the
    // editor was opened with: "web" and not "web-renamed".
    auto meanwhile = planOf(containerTarget("c1", "web-renamed"));
    storePlans({meanwhile});
    EXPECT_NE(editor->plan().retentionID, meanwhile.retentionID);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_EQ(stored(target)->retentionID, meanwhile.retentionID);
    EXPECT_EQ(stored(target)->name, "web");
}

class SectionTest : public IndividualBackupViewsTest {
protected:
    // The layout makes the section a child of the window that the base fixture has already shown,
    // so clicks and focus work in it.
    SectionTest() { (new QVBoxLayout(&window))->addWidget(&section); }

    QWidget* row(const IndividualBackupTarget& target) const
    {
        // The object name of a row is "plan:" and the target's id, as in "plan:container:c1". The
        // result is null when the section has no such row.
        return section.findChild<QWidget*>(QString::fromStdString("plan:" + target.id()));
    }
    // Searches inside one row only, because the same part names occur in each row. A missing row
    // or part gives null.
    template <typename T = QWidget>
    T* part(const IndividualBackupTarget& target, const char* name) const
    {
        QWidget* found = row(target);
        return found == nullptr ? nullptr : found->findChild<T*>(name);
    }
    bool shows(const IndividualBackupTarget& target, const char* name) const
    {
        QWidget* found = part(target, name);
        // Asks for visibility relative to the row, so the answer depends on what the row hides and
        // not on the state of the window around it.
        return found != nullptr && found->isVisibleTo(row(target));
    }
    // The row names in the order the section shows them, top to bottom.
    std::vector<std::string> shownNames() const
    {
        // Rows that were just added or moved have no final position until the layout has run, and
        // the sort below depends on positions.
        QCoreApplication::processEvents();
        window.layout()->activate();
        std::vector<std::pair<int, std::string>> rows;
        // findChildren does not follow the order on screen, so the names are sorted by their
        // height within the section. Hidden labels are skipped, as a row may be hidden without
        // being deleted.
        for (auto* label : section.findChildren<SummaryText*>("name"))
            if (label->isVisibleTo(&section))
                rows.emplace_back(label->mapTo(&section, QPoint()).y(), label->text().toStdString());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> made;
        for (auto& [y, name] : rows)
            made.push_back(name);
        return made;
    }

    // Held by value although the window becomes its parent. As a member of the derived fixture it
    // is destroyed before the window and takes itself out of the window's children, so it is not
    // deleted twice.
    IndividualBackupSection section{model};
};

TEST_F(SectionTest, WithoutPlansItSaysSoAndWithEverythingPlannedNothingCanBeAdded)
{
    // One container and no volume are set up, so a single plan uses up the whole offer.
    runtime->setContainers({mounting("c1", "web", {})});
    QLabel* empty = section.findChild<QLabel*>("noPlans");
    EXPECT_TRUE(empty->isVisibleTo(&section));
    EXPECT_TRUE(section.addButton()->isEnabled());
    storePlans({planOf(containerTarget("c1", "web"))});
    EXPECT_FALSE(empty->isVisibleTo(&section));
    EXPECT_FALSE(section.addButton()->isEnabled()) << "every container and volume has a plan";
}

TEST_F(SectionTest, ARowShowsItsPlansStateFolderNextDateAndError)
{
    const auto web = containerTarget("c1", "web");
    const auto data = volumeTarget("data");
    runtime->setContainers({mounting("c1", "web", {})});
    runtime->setVolumes({{.Name = "data"}});
    // The two plans are opposites: this one has a schedule and no folder, the other a folder and
    // no schedule. That shows the badge and the next date to depend on the switch, and the folder
    // line on the path.
    auto enabledNoFolder = planOf(web);
    enabledNoFolder.enabled = true;
    auto withFolder = planOf(data);
    withFolder.folder = "/backups/data";
    storePlans({enabledNoFolder, withFolder});
    // The error is filed under the target's id, so it must appear in the row for data and not in
    // the one for web.
    controller.setIndividualError(data.id(), "Kein Platz");

    EXPECT_TRUE(shows(web, "badge")) << "the badge follows the schedule alone";
    EXPECT_TRUE(shows(web, "nextBackup"));
    // The expected text comes from the same formatting function, so the check holds in any
    // language or time zone.
    EXPECT_EQ(part<QLabel>(web, "nextBackup")->text(), backupDateText(enabledNoFolder.nextBackupDate()));
    EXPECT_FALSE(shows(web, "folder"));
    EXPECT_FALSE(shows(web, "unavailable"));
    EXPECT_FALSE(shows(web, "error"));
    EXPECT_FALSE(shows(data, "badge"));
    EXPECT_FALSE(shows(data, "nextBackup"));
    EXPECT_EQ(part<SummaryText>(data, "folder")->text(), "/backups/data");
    EXPECT_EQ(part<QLabel>(data, "error")->text(), "Kein Platz");
    EXPECT_TRUE(part<QPushButton>(web, "backUpNow")->isEnabled());

    // Not ready: no backup now, anywhere.
    runtime->setRunning(false);
    EXPECT_FALSE(part<QPushButton>(web, "backUpNow")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(data, "backUpNow")->isEnabled());
}

TEST_F(SectionTest, RowsAreSortedPerKindAndFollowTheListsInPlace)
{
    // The ids run against the order of the names, so neither the order of arrival nor that of the
    // plan keys would give the expected list.
    runtime->setContainers({mounting("c1", "db10", {}), mounting("c2", "db2", {}), mounting("c3", "app", {})});
    runtime->setVolumes({{.Name = "data"}});
    storePlans({planOf(containerTarget("c1", "db10")), planOf(containerTarget("c2", "db2")),
                planOf(containerTarget("c3", "app")), planOf(volumeTarget("data"))});
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"app", "db2", "db10", "data"}));

    // A poll that changes nothing keeps every row widget, and the focus in it.
    QWidget* kept = row(containerTarget("c2", "db2"));
    part<QPushButton>(containerTarget("c2", "db2"), "edit")->setFocus();
    // The list does change, since c4 is new, but c4 has no plan and so no row. The existing rows
    // must be updated in place: rebuilding them would take the focus from a user at the keyboard.
    runtime->setContainers(
        {mounting("c1", "db10", {}), mounting("c2", "db2", {}), mounting("c3", "app", {}), mounting("c4", "new", {})});
    EXPECT_EQ(row(containerTarget("c2", "db2")), kept);
    EXPECT_TRUE(part<QPushButton>(containerTarget("c2", "db2"), "edit")->hasFocus());

    // The container goes: its row stays under the stored name, unavailable.
    runtime->setContainers({mounting("c1", "db10", {}), mounting("c3", "app", {})});
    EXPECT_TRUE(shows(containerTarget("c2", "db2"), "unavailable"));
    EXPECT_FALSE(part<QPushButton>(containerTarget("c2", "db2"), "backUpNow")->isEnabled());
    // Nothing else is called "db2", so there is no container to move the plan to.
    EXPECT_FALSE(shows(containerTarget("c2", "db2"), "relink"));
}

TEST_F(SectionTest, APlanOfARecreatedContainerIsRelinkedToTheNewOne)
{
    // The plan refers to the id "old", while the runtime knows only "new" under the same name, as
    // after a container is recreated. The shared name is the only link between the two.
    const auto old = containerTarget("old", "web");
    runtime->setContainers({mounting("new", "web", {})});
    storePlans({planOf(old)});
    ASSERT_TRUE(shows(old, "unavailable"));
    ASSERT_TRUE(shows(old, "relink"));
    runtime->setRunning(false);
    EXPECT_FALSE(part<QPushButton>(old, "relink")->isEnabled());
    runtime->setRunning(true);

    QTest::mouseClick(part<QPushButton>(old, "relink"), Qt::LeftButton);
    // The plan moves and is not copied: the old key is gone, and the plan is found under the new
    // id.
    EXPECT_EQ(stored(old), nullptr);
    ASSERT_NE(stored(containerTarget("new", "web")), nullptr);
    const auto moved = containerTarget("new", "web");
    EXPECT_FALSE(shows(moved, "unavailable"));
    EXPECT_FALSE(section.addButton()->isEnabled()) << "the new container is no longer offered";
}

TEST_F(SectionTest, TheRowsButtonsOpenTheEditorRemoveThePlanAndBackUpNow)
{
    const auto web = containerTarget("c1", "web");
    const auto data = volumeTarget("data");
    runtime->setContainers({mounting("c1", "web", {})});
    runtime->setVolumes({{.Name = "data"}});
    auto withFolder = planOf(data);
    // The folder does not exist, so no backup is written. The test is about the start of the run
    // and the untouched plan, not about a result.
    withFolder.folder = "/nonexistent/backups";
    storePlans({planOf(web), withFolder});

    QTest::mouseClick(part<QPushButton>(web, "edit"), Qt::LeftButton);
    EXPECT_EQ(model.backupTarget(), web) << "the dashboard shows the editor for the row";

    // Without a folder, "Jetzt sichern" asks for one; cancelled, nothing starts.
    QTest::mouseClick(part<QPushButton>(web, "backUpNow"), Qt::LeftButton);
    answerFolderChooser(&section, {});
    EXPECT_FALSE(controller.working());
    // With the plan's folder it starts at once, and leaves the stored plan as it is.
    QTest::mouseClick(part<QPushButton>(data, "backUpNow"), Qt::LeftButton);
    // Checked before any wait, so the run has to start within the click itself.
    EXPECT_TRUE(controller.working());
    ASSERT_TRUE(waitUntil([&] { return !controller.working(); }));
    EXPECT_EQ(*stored(data), withFolder);
    // Clears an error that the run may have left on the runtime, so that it cannot affect the last
    // step.
    runtime->setError(std::nullopt);

    QTest::mouseClick(part<QToolButton>(web, "remove"), Qt::LeftButton);
    EXPECT_EQ(stored(web), nullptr);
    // The section may delete the row or just hide it; both are accepted.
    EXPECT_TRUE(row(web) == nullptr || row(web)->isHidden());
}

TEST_F(SectionTest, ThePickerOffersTheTargetsWithoutAPlanAndAddsTheTickedOnes)
{
    runtime->setContainers({mounting("c1", "web", {"data", "cache", "planned"}), mounting("c2", "worker", {"data"}),
                            mounting("c3", "cron", {"data"}), mounting("c4", "binds", {})});
    runtime->setVolumes({{.Name = "data"}, {.Name = "cache"}, {.Name = "planned"}});
    storePlans({planOf(volumeTarget("planned")), planOf(containerTarget("c3", "cron"))});

    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    // The picker is asked for after the click, since it belongs to the open sheet.
    IndividualBackupPicker* picker = section.picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->toggle("container:c3"), nullptr) << "a planned target is not offered";
    EXPECT_EQ(picker->relatedButton("container:c4"), nullptr) << "bind mounts only";
    EXPECT_FALSE(picker->deselectAllButton()->isEnabled());
    EXPECT_FALSE(picker->addButton()->isEnabled());

    // Ticks c1 itself along with the offered volumes it mounts. It mounts "planned" too, but that
    // volume has a plan and is left out.
    QTest::mouseClick(picker->relatedButton("container:c1"), Qt::LeftButton);
    EXPECT_EQ(picker->selection(), (std::set<std::string>{"container:c1", "volume:cache", "volume:data"}));
    clickBox(picker->toggle("volume:cache"));
    // The related targets of data are c1, already ticked, and c2. The cache was unticked just
    // before and has no tie to data, so it stays off; c3 mounts data but already has a plan.
    QTest::mouseClick(picker->relatedButton("volume:data"), Qt::LeftButton);
    EXPECT_EQ(picker->selection(), (std::set<std::string>{"container:c1", "container:c2", "volume:data"}))
        << "the button ticks, and never unticks";
    EXPECT_TRUE(picker->toggle("container:c2")->isChecked());

    // A poll while the sheet is open: the list follows, the ticks stay.
    runtime->setContainers({mounting("c1", "web", {"data", "cache", "planned"}), mounting("c2", "worker", {"data"}),
                            mounting("c3", "cron", {"data"}), mounting("c4", "binds", {}), mounting("c5", "late", {})});
    // The same picker has to survive the poll, as a new one would lose the three ticks.
    ASSERT_EQ(section.picker(), picker);
    EXPECT_NE(picker->toggle("container:c5"), nullptr);
    EXPECT_EQ(picker->selection().size(), 3U);

    runtime->setBusy(true);
    EXPECT_FALSE(picker->addButton()->isEnabled());
    runtime->setBusy(false);
    QTest::mouseClick(picker->addButton(), Qt::LeftButton);
    // The volume "cache" was offered and ticked for a while, but only what is ticked at the moment
    // of adding gets a plan.
    for (const auto& id : {"container:c1", "container:c2", "volume:data"})
        EXPECT_NE(controller.preferences().plan(id), nullptr) << id;
    EXPECT_EQ(controller.preferences().plan("volume:cache"), nullptr);
    EXPECT_FALSE(section.choosingTargets()) << "the sheet closes";
}

TEST_F(SectionTest, AllAnwaehlenAddsOnePlanPerOfferedTarget)
{
    runtime->setContainers({mounting("c1", "web", {})});
    runtime->setVolumes({{.Name = "data"}});
    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    IndividualBackupPicker* picker = section.picker();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->selectAllButton(), Qt::LeftButton);
    EXPECT_FALSE(picker->selectAllButton()->isEnabled());
    // Return acts as the add button, just as it saves in the editor.
    QTest::keyClick(picker, Qt::Key_Return);
    const IndividualBackupPlan* added = controller.preferences().plan("container:c1");
    ASSERT_NE(added, nullptr);
    // A plan added here is only a start: it has no folder and its schedule is off until the user
    // edits it.
    EXPECT_EQ(added->folder, "");
    EXPECT_FALSE(added->enabled);
    EXPECT_NE(controller.preferences().plan("volume:data"), nullptr);
    EXPECT_FALSE(section.addButton()->isEnabled());
    // Containers come before volumes, so "web" precedes "data" in spite of the alphabet.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"web", "data"}));
}

class DashboardEditorTest : public RuntimeFixture {
protected:
    // Runs the whole content view and not a lone section, to show that the dashboard itself opens
    // and closes the sheet.
    DashboardEditorTest()
    {
        view.resize(1200, 760);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(waitUntil([this] { return runtime->backups().loaded(); }));
    }

    // Declared before the view, which keeps a reference to it: members are built in this order and
    // destroyed in reverse, so the runtime outlives the view.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    ContentView view{*runtime};
};

TEST_F(DashboardEditorTest, ARowsClockButtonOpensTheEditorAsASheetThatStoresItsPlan)
{
    const auto target = containerTarget("c1", "web");
    // Setting the target in the model is all that opens the sheet; no row has to be clicked. The
    // target needs no stored plan either, as the editor starts a new one.
    view.model().setBackupTarget(target);
    ASSERT_NE(view.openSheet(), nullptr);
    auto* editor = qobject_cast<IndividualBackupEditor*>(view.openSheet()->content());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->plan().name, "web");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_NE(runtime->backups().preferences().plan(target.id()), nullptr);
    // Closing must also reset the target in the model, or the model would still name a target
    // whose sheet is gone.
    EXPECT_EQ(view.model().backupTarget(), std::nullopt) << "the sheet is closed";
    EXPECT_EQ(view.openSheet(), nullptr);
}

} // namespace
} // namespace qb::test
