// The Backups page driven through its widgets on the runtime of the fakes: what the shared plan
// shows of the stored preferences and what each control writes, the folder row, the question
// before a full backup, the form greyed out during a run, and the banner of a run on every page.

#include "app/dashboard/backups/backup_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

#include "app/backup/backup_store.h"
#include "app/dashboard/backups/backup_activity_view.h"
#include "app/dashboard/backups/backup_restore_section.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/backups/individual_backup_section.h"
#include "app/dashboard/content_view.h"
#include "app/dashboard/details/summary_cards.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/section_page.h"
#include "app/views/controls.h"
#include "app/views/sheet.h"
#include "tests/app/backup/engine_backups.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;
using Resource = SharedBackupResource;
using Resources = std::set<Resource>;

// Two stored dates an hour apart, both well before the wall time the fixture sets, so a date that
// was reset to now can be told from one that was kept.
constexpr Date enabledBefore{700'000'000}, lastBefore{700'003'600};

// The page is not built with the fixture: a test first stores the preferences it needs and then
// calls showPage(). Until then `page` is null, and the helpers that search it cannot be used.
class BackupViewTest : public EngineBackups {
protected:
    BackupViewTest()
    {
        setWallTime(Date{800'000'000});
        // Counts only publications of the preferences, not those of other properties such as the
        // status. With the window as context, the connection ends when the window goes.
        QObject::connect(controller, &BackupController::changed, &window, [this](BackupProperty property) {
            if (property == BackupProperty::preferences)
                ++published;
        });
    }

    // Stores `preferences` as the file would hold them, before the page is shown.
    void store(BackupPreferences preferences)
    {
        // Waits until the save is over and then zeroes the counter, so `published` afterwards
        // counts only what the page or the test itself causes.
        controller->setPreferences(std::move(preferences));
        waitUntil([&] { return !controller->saving(); });
        published = 0;
    }

    // A shared plan into the destination, with the schedule on.
    BackupPreferences scheduled() const
    {
        // Starts from the current preferences, so what is not set here, such as `sharedPlan` or
        // the interval, stays as the controller has it.
        BackupPreferences preferences = controller->preferences();
        preferences.folder = destination;
        preferences.enabled = true;
        preferences.enabledAt = enabledBefore;
        preferences.lastAutomatic = lastBefore;
        return preferences;
    }

    BackupView& showPage()
    {
        // The window is the parent and deletes the page; `page` is only a pointer to it.
        page = new BackupView(model, &window);
        (new QVBoxLayout(&window))->addWidget(page);
        window.resize(760, 1400);
        window.show();
        // Qt gives keyboard focus only inside the active window, and the tests that call
        // setFocus() on the unit picker depend on it.
        QApplication::setActiveWindow(&window);
        return *page;
    }

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        // Both the type and the object name must match. EXPECT_NE records a missing widget but
        // does not end the test, so null is still returned.
        T* found = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    Switch* resourceSwitch(Resource resource) const
    {
        // The resource switches share one object name; the "resource" property, which holds the
        // raw value, tells them apart.
        for (auto* toggle : page->findChildren<Switch*>(QStringLiteral("sharedResource")))
            if (toggle->property("resource").toString().toStdString() == rawValue(resource))
                return toggle;
        ADD_FAILURE() << "no switch for " << rawValue(resource);
        return nullptr;
    }
    // Reads the choice from the switches and not from the preferences, so a test can compare what
    // is shown with what is stored.
    Resources resourcesOn() const
    {
        Resources on;
        for (Resource resource : allSharedBackupResources)
            if (resourceSwitch(resource)->isChecked())
                on.insert(resource);
        return on;
    }
    // One switch stands for the whole group here.
    bool resourcesShown() const { return resourceSwitch(Resource::volumes)->isVisible(); }
    static QToolButton* stepButton(Stepper* stepper, const char* name)
    {
        return stepper->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The darkest grey of the widget drawn on white: that of its text.
    static int darkestShade(QWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground leaves the white filling in place, so the
        // widget's own background does not count as its darkest spot. A higher result means paler
        // text: 0 is black, 255 white.
        widget.render(&image, {}, {}, QWidget::DrawChildren);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }
    static void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // Looks for a QAbstractButton, so the same helper serves push buttons and switches.
    void click(const char* name) const { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    const BackupPreferences& preferences() const { return controller->preferences(); }

    // An exclusive run that lasts until `release` is set.
    void holdARun()
    {
        // The run sleeps in slices of 5 ms through runBlocking and awaits each one, so the event
        // loop keeps turning and the test can go on using the widgets. `release` is read between
        // two slices.
        controller->runExclusive([this]() -> QCoro::Task<> {
            while (!release)
                co_await qb::async::runBlocking([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        });
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(controller->working());
    }

    // Declared before the window because the page refers to it: members are destroyed in reverse,
    // so the window deletes the page while the model still exists.
    DashboardModel model{*runtime};
    QWidget window;
    BackupView* page = nullptr;
    int published = 0;
    bool release = false;
};

TEST_F(BackupViewTest, AnAbsentSharedPlanFollowsTheScheduleAndShowingThePageWritesNothing)
{
    BackupPreferences stored = scheduled();
    // With no stored choice the page derives it: the schedule is on, so the shared plan shows as
    // on. The missing unit likewise shows as hours.
    stored.sharedPlan.reset();
    stored.hours = 6;
    stored.intervalUnit.reset();
    stored.keep = 3;
    store(stored);
    showPage();
    // Gives work that was put off while showing the page a chance to run, so that a late write
    // would be counted too.
    QCoreApplication::processEvents();

    EXPECT_TRUE(find<Switch>("sharedPlan")->isChecked());
    EXPECT_EQ(find<SummaryText>("sharedFolder")->text().toStdString(), destination);
    EXPECT_TRUE(page->schedule().enabledToggle()->isChecked());
    EXPECT_EQ(page->schedule().intervalStepper()->value(), 6);
    EXPECT_EQ(page->schedule().unitPicker()->currentText(), "Stunden");
    EXPECT_EQ(page->schedule().keepStepper()->value(), 3);
    EXPECT_TRUE(find<Switch>("fullBackup")->isChecked());
    EXPECT_FALSE(resourcesShown());
    EXPECT_FALSE(page->individualSection()->isVisible());
    // The last automatic backup plus the interval: 700,003,600 + 6 * 3,600 = 700,025,200. The date
    // is shown although it lies before the current wall time.
    EXPECT_EQ(find<QLabel>("nextBackup")->text(), backupDateText(Date{lastBefore.seconds + 6 * 3600}));
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(controller->saving());
    EXPECT_EQ(preferences(), stored) << "no date was reset";

    // Off: the individual plans stand in the shared plan's place, and nothing else changes.
    click("sharedPlan");
    // The click turns the derived choice into a stored one: `sharedPlan` goes from absent to
    // false, and with the next click to true.
    EXPECT_EQ(preferences().sharedPlan, false);
    EXPECT_TRUE(preferences().enabled);
    EXPECT_TRUE(page->individualSection()->isVisible());
    EXPECT_FALSE(page->schedule().enabledToggle()->isVisible());
    EXPECT_FALSE(find<QLabel>("nextBackup")->isVisible());
    click("sharedPlan");
    EXPECT_EQ(preferences().sharedPlan, true);
    // Only this field may differ from what was stored at first; comparing the whole struct then
    // shows that the two clicks changed nothing else.
    stored.sharedPlan = true;
    EXPECT_EQ(preferences(), stored);
    EXPECT_TRUE(page->schedule().enabledToggle()->isVisible());
    EXPECT_FALSE(page->individualSection()->isVisible());
}

TEST_F(BackupViewTest, ResourceModeShowsTheChoiceItsOlderSettingsMeanAndStoresEveryToggle)
{
    // The first three optionals are stored, `shown` is what the switches must make of them, and
    // `written` is the set after a click on `toggled`. A stored set wins over `volumesOnly`: in
    // the last case only networks is on. Without either setting all four are on, and switching
    // networks off leaves three.
    const struct {
        const char* what;
        std::optional<bool> fullBackup;
        std::optional<bool> volumesOnly;
        std::optional<Resources> stored;
        Resources shown;
        Resource toggled;
        Resources written;
    } cases[] = {
        {"volumes only, of the older setting",
         std::nullopt,
         true,
         std::nullopt,
         {Resource::volumes},
         Resource::images,
         {Resource::volumes, Resource::images}},
        {"resource mode without a choice",
         false,
         std::nullopt,
         std::nullopt,
         Resources(std::begin(allSharedBackupResources), std::end(allSharedBackupResources)),
         Resource::networks,
         {Resource::containers, Resource::images, Resource::volumes}},
        {"a stored choice",
         false,
         true,
         Resources{Resource::networks},
         {Resource::networks},
         Resource::containers,
         {Resource::networks, Resource::containers}},
    };
    // Shown once, before the loop, so each case reaches the switches through the controller's
    // publication and not through a newly built page.
    showPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackupPreferences stored = scheduled();
        stored.sharedPlan = true;
        stored.sharedFullBackup = c.fullBackup;
        stored.volumesOnly = c.volumesOnly;
        stored.sharedResources = c.stored;
        store(stored);
        EXPECT_FALSE(find<Switch>("fullBackup")->isChecked());
        EXPECT_TRUE(resourcesShown());
        EXPECT_EQ(resourcesOn(), c.shown);
        // A click stores the complete resulting set, also where none was stored before: volumes
        // shown plus images clicked writes both.
        QTest::mouseClick(resourceSwitch(c.toggled), Qt::LeftButton);
        EXPECT_EQ(preferences().sharedResources, c.written);
        EXPECT_EQ(resourcesOn(), c.written);
        EXPECT_EQ(preferences().sharedFullBackup, c.fullBackup) << "the mode stays as stored";
    }

    // Back to full backups: the choice is kept for later, out of sight.
    click("fullBackup");
    EXPECT_EQ(preferences().sharedFullBackup, true);
    EXPECT_FALSE(resourcesShown());
    // This is the set written by the last case of the loop.
    EXPECT_EQ(preferences().sharedResources, (Resources{Resource::networks, Resource::containers}));
}

TEST_F(BackupViewTest, WithoutResourcesNothingCanBeBackedUpAndNoDateIsShown)
{
    BackupPreferences stored = scheduled();
    stored.sharedPlan = true;
    stored.sharedFullBackup = false;
    // A single resource, so that one click empties the choice.
    stored.sharedResources = Resources{Resource::volumes};
    store(stored);
    showPage();
    EXPECT_TRUE(find<QPushButton>("backUpNow")->isEnabled());
    EXPECT_TRUE(find<QLabel>("nextBackup")->isVisible());

    QTest::mouseClick(resourceSwitch(Resource::volumes), Qt::LeftButton);
    // An empty set is not the same as an absent one: absent would fall back to the older settings,
    // as in the test above, and switch resources on again.
    EXPECT_EQ(preferences().sharedResources, Resources{}) << "an empty choice is stored as such";
    EXPECT_FALSE(find<QPushButton>("backUpNow")->isEnabled());
    EXPECT_FALSE(find<QLabel>("nextBackup")->isVisible());
    // The schedule itself stays on; only its date is hidden while there is nothing to back up.
    EXPECT_TRUE(preferences().enabled);

    // With a choice again, the resource backup starts at once, the VM running on.
    QTest::mouseClick(resourceSwitch(Resource::networks), Qt::LeftButton);
    click("backUpNow");
    EXPECT_TRUE(controller->working());
    // Unlike a full backup, a resource backup asks no question, so the run is under way as soon as
    // the click returns.
    EXPECT_EQ(page->backupConfirmation(), nullptr);
    finishRun();
    EXPECT_TRUE(runtime->running());
    ASSERT_EQ(backups().size(), 1U);
    // Resource backups carry this kind in their manifest; a full backup has none, as the test of
    // the full backup checks.
    EXPECT_EQ(backups()[0].manifest.kind, "resources");
}

TEST_F(BackupViewTest, WithoutAFolderTheScheduleAndBothButtonsWaitForOne)
{
    // Built from the controller's own preferences and not from scheduled(), which would fill in
    // the folder.
    BackupPreferences stored = controller->preferences();
    stored.sharedPlan = true;
    store(stored);
    showPage();
    EXPECT_EQ(find<SummaryText>("sharedFolder")->text(), "\u2014");
    EXPECT_FALSE(page->schedule().enabledToggle()->isEnabled());
    EXPECT_FALSE(find<QPushButton>("clearFolder")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("backUpNow")->isEnabled());

    click("chooseFolder");
    auto* dialog = page->findChild<QFileDialog*>(QStringLiteral("backupFolderDialog"));
    ASSERT_NE(dialog, nullptr);
    // The choice is announced by hand, with no file list to operate. QFileDialog makes done()
    // protected, so the next line closes the dialog through QDialog, where it is public.
    emit dialog->fileSelected(QString::fromStdString(destination));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    EXPECT_EQ(preferences().folder, destination);
    EXPECT_EQ(find<SummaryText>("sharedFolder")->text().toStdString(), destination);
    EXPECT_TRUE(page->schedule().enabledToggle()->isEnabled());
    EXPECT_TRUE(find<QPushButton>("clearFolder")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("backUpNow")->isEnabled());
}

TEST_F(BackupViewTest, SwitchingTheScheduleOnCountsFromNowAndTheSteppersWriteWithinTheirRanges)
{
    BackupPreferences stored = scheduled();
    stored.sharedPlan = true;
    stored.enabled = false;
    store(stored);
    showPage();
    EXPECT_FALSE(find<QLabel>("nextBackup")->isVisible());

    clickBox(page->schedule().enabledToggle());
    EXPECT_TRUE(preferences().enabled);
    // Switching on stamps the current time and drops the last automatic date, so an old date
    // cannot make a backup due at once.
    EXPECT_EQ(preferences().enabledAt, controller->now());
    EXPECT_EQ(preferences().lastAutomatic, std::nullopt);
    // With no last automatic backup the count starts at `enabledAt`: now plus the 24 hours of the
    // default interval, 86,400 seconds.
    EXPECT_EQ(find<QLabel>("nextBackup")->text(), backupDateText(Date{controller->now().seconds + 24 * 3600}));
    clickBox(page->schedule().enabledToggle());
    EXPECT_FALSE(preferences().enabled);
    EXPECT_EQ(preferences().enabledAt, controller->now()) << "switching off resets nothing";

    // Pointers to members let one loop check both fields, each with its own upper end; the lower
    // end is 1 for both.
    const struct {
        std::int64_t BackupPreferences::* field;
        Stepper* stepper;
        std::int64_t top;
    } steppers[] = {{&BackupPreferences::hours, page->schedule().intervalStepper(), 720},
                    {&BackupPreferences::keep, page->schedule().keepStepper(), 100}};
    for (const auto& s : steppers) {
        SCOPED_TRACE(s.top);
        // For the interval: 720 stays 720 on a step up and becomes 719 on a step down; 1 stays 1
        // on a step down and becomes 2 on a step up.
        for (const auto& [value, button, written] : {std::tuple{s.top, "stepper-up", s.top},
                                                     {s.top, "stepper-down", s.top - 1},
                                                     {std::int64_t{1}, "stepper-down", std::int64_t{1}},
                                                     {std::int64_t{1}, "stepper-up", std::int64_t{2}}}) {
            // Copies the current preferences and changes one field, so the value stored for the
            // other stepper is left alone.
            BackupPreferences at = preferences();
            at.*s.field = value;
            store(at);
            QTest::mouseClick(stepButton(s.stepper, button), Qt::LeftButton);
            EXPECT_EQ(preferences().*s.field, written) << value << " " << button;
            EXPECT_EQ(s.stepper->value(), written);
        }
    }

    QComboBox* unit = page->schedule().unitPicker();
    unit->setFocus();
    QTest::keyClick(unit, Qt::Key_Down);
    EXPECT_EQ(preferences().intervalUnit, "days");
}

TEST_F(BackupViewTest, PfadLoeschenForgetsOnlyThePathAndItsScheduleAndAFailedSaveStaysInSight)
{
    // Stands in the destination like an earlier backup, so the test can check that clearing the
    // path removes nothing from the disk.
    const std::string kept = paths::join(destination, "old.quillbarrowbackup");
    fs::create_directories(kept);
    store(scheduled());
    // Set before the page exists: the page must pick up the current status when it is built, not
    // only later changes.
    controller->setStatus("an earlier message");
    showPage();
    EXPECT_EQ(find<SummaryText>("backupStatus")->text(), "an earlier message");
    EXPECT_TRUE(find<SummaryText>("backupStatus")->isVisible());

    // The store cannot be written: its data folder lies below a file.
    files::writeAtomically(folder / "file", "x");
    // "file" is a regular file, so a path that goes through it fails with ENOTDIR. The variable is
    // changed only now because store() above needs a save that works.
    environment.set("QUILLBARROW_HOME", folder / "file/data");
    click("clearFolder");
    // Checked before waiting for the save: the preferences in memory and the widgets change at
    // once, and the failure of the write does not take them back.
    EXPECT_EQ(preferences().folder, "");
    EXPECT_FALSE(preferences().enabled);
    EXPECT_EQ(preferences().lastAutomatic, std::nullopt);
    // Only the last automatic date is dropped; the date of switching on stays.
    EXPECT_EQ(preferences().enabledAt, enabledBefore);
    EXPECT_EQ(find<SummaryText>("sharedFolder")->text(), "\u2014");
    EXPECT_FALSE(page->schedule().enabledToggle()->isChecked());
    waitUntil([&] { return !controller->saving(); });
    // The expected text comes from the error code itself, so the test does not depend on how the
    // system words it.
    const QString failure = QString::fromStdString(std::error_code(ENOTDIR, std::generic_category()).message());
    EXPECT_EQ(controller->status(), failure.toStdString());
    EXPECT_EQ(find<SummaryText>("backupStatus")->text(), failure);
    EXPECT_TRUE(find<SummaryText>("backupStatus")->isVisible());
    EXPECT_TRUE(fs::is_directory(kept)) << "no backup is touched";
    EXPECT_FALSE(find<QPushButton>("clearFolder")->isEnabled());
}

TEST_F(BackupViewTest, AFullBackupByHandAsksFirstAlsoWithTheVMStopped)
{
    store(scheduled());
    awaitMovingClock(runtime->stop());
    writeDisk(paths::join(dataFolder, "data.raw"), "stopped");
    showPage();
    ASSERT_TRUE(find<QPushButton>("backUpNow")->isEnabled()) << "a full backup needs no running VM";

    click("backUpNow");
    Confirmation* question = page->backupConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("confirmation-title"))->text(),
              "VM für Vollsicherung stoppen?");
    EXPECT_EQ(question->confirmButton()->text(), "Jetzt sichern");
    // Escape withdraws the question and starts nothing. `question` is not used after this; the
    // next click asks anew, so the test fetches the confirmation again.
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_EQ(page->backupConfirmation(), nullptr);
    EXPECT_FALSE(controller->working());

    click("backUpNow");
    ASSERT_NE(page->backupConfirmation(), nullptr);
    QTest::mouseClick(page->backupConfirmation()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(page->backupConfirmation(), nullptr);
    // Confirming closes the question and starts the run within the same click, before the event
    // loop turns.
    EXPECT_TRUE(controller->working());
    finishRun();
    EXPECT_EQ(runtime->error(), std::nullopt);
    ASSERT_EQ(backups().size(), 1U);
    // A manifest without a kind is that of a full backup.
    EXPECT_EQ(backups()[0].manifest.kind, std::nullopt);
    EXPECT_FALSE(runtime->running()) << "a VM that was stopped stays stopped";

    // In resource mode the stopped VM has nothing to give.
    click("fullBackup");
    EXPECT_FALSE(find<QPushButton>("backUpNow")->isEnabled());
}

TEST_F(BackupViewTest, DuringARunTheWholeFormWaitsAndAnOpenPickerKeepsItsPlace)
{
    BackupPreferences stored = scheduled();
    stored.sharedPlan = true;
    store(stored);
    showPage();
    QComboBox* unit = page->schedule().unitPicker();
    unit->setFocus();
    unit->showPopup();
    ASSERT_TRUE(unit->view()->isVisible());
    // Kept to compare later: a picker that was rebuilt would show a different list, even if that
    // one were open too.
    QAbstractItemView* list = unit->view();

    // Publications of the controller and the polls of the runtime leave the picker open.
    controller->setStatus("Bitte warten …");
    BackupPreferences elsewhere = preferences();
    elsewhere.keep = 9;
    // The new number must reach the keep stepper while the popup of its neighbour stays open, so
    // the page has to update its controls in place.
    controller->setPreferences(elsewhere);
    runtime->setVolumes({DockerVolume{.Name = "fresh", .Driver = "local", .Mountpoint = "/v"}});
    EXPECT_TRUE(unit->view()->isVisible());
    EXPECT_EQ(unit->view(), list);
    EXPECT_EQ(page->schedule().keepStepper()->value(), 9);
    unit->hidePopup();
    EXPECT_EQ(QApplication::focusWidget(), unit);

    // The labels fade with the controls: a row's title, a caption and the status.
    const auto label = [&](const char* text) {
        // Finds a label by its visible text. After a failure it returns the page and not null, so
        // the drawing below still has a widget to work on. The casts give both returns the one
        // type that the lambda needs.
        for (QLabel* found : page->findChildren<QLabel*>())
            if (found->text() == QString::fromUtf8(text))
                return static_cast<QWidget*>(found);
        ADD_FAILURE() << text;
        return static_cast<QWidget*>(page);
    };
    const std::vector<QWidget*> labels = {label("Intervall"), label("Aufbewahrung getrennt pro Sicherungsart."),
                                          find<SummaryText>("backupStatus")};
    std::vector<int> enabledShade;
    // Measured while the form is enabled, as the base for the comparison during the run.
    for (QWidget* widget : labels)
        enabledShade.push_back(darkestShade(*widget));

    holdARun();
    // Paler by more than 30 of the 255 steps: text drawn at 40 must come out above 70.
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_GT(darkestShade(*labels[i]), enabledShade[i] + 30) << labels[i]->metaObject()->className();
    // A sample from the different parts of the form: plan switch, folder row, schedule, restore
    // section and status.
    for (QWidget* control :
         {static_cast<QWidget*>(find<Switch>("sharedPlan")), static_cast<QWidget*>(find<QPushButton>("chooseFolder")),
          static_cast<QWidget*>(page->schedule().intervalStepper()),
          static_cast<QWidget*>(page->restoreSection()->findChild<QPushButton*>("restoreManually")),
          static_cast<QWidget*>(find<SummaryText>("backupStatus"))})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Must come before finishRun(), as the held run loops until it is set.
    release = true;
    finishRun();
    EXPECT_TRUE(find<Switch>("sharedPlan")->isEnabled());
    EXPECT_TRUE(page->restoreSection()->findChild<QPushButton*>("restoreManually")->isEnabled());
}

TEST_F(BackupViewTest, ALongPathOrNameWrapsInsteadOfWideningThePage)
{
    // 120 letters without a space, so there is no gap between words at which the text could break.
    const std::string longName(120, 'n');
    BackupPreferences stored = scheduled();
    stored.folder = "/media/ann/" + std::string(60, 'd') + "/" + longName;
    IndividualBackupPlan plan = IndividualBackupPlan::forTarget(
        {.kind = IndividualBackupTarget::Kind::volume, .reference = longName, .name = longName}, controller->now());
    plan.folder = stored.folder;
    plan.enabled = true;
    // The map is keyed by the plan's own key(), so the entry has to be built after the plan.
    stored.individualPlans = std::map<std::string, IndividualBackupPlan>{{plan.key(), plan}};
    // The page in the narrowest section column (480) with its scroll bar.
    constexpr int narrowest = 460;
    // The two modes show different parts: the folder row of the shared plan, then the individual
    // plan with the long name.
    for (const bool shared : {true, false}) {
        stored.sharedPlan = shared;
        store(stored);
        // Built in the first round, after the store; the second round checks the same page after
        // it has switched modes.
        if (page == nullptr)
            showPage();
        QCoreApplication::processEvents();
        // The minimum width is what the layout insists on. A label that could not wrap would push
        // it far above 460, which is the column's 480 less 20 for the scroll bar.
        EXPECT_LE(page->minimumSizeHint().width(), narrowest) << shared;
    }
}

// The page in the window's frame.
class BackupPageTest : public BackupViewTest {
protected:
    BackupPageTest()
    {
        view.resize(1200, 800);
        view.show();
    }

    // Looks up the page on each call, because changing the section replaces it. The result is null
    // when another section is shown.
    BackupView* shownPage() const
    {
        auto* scroll = qobject_cast<QScrollArea*>(view.sectionPage()->page());
        return scroll == nullptr ? nullptr : qobject_cast<BackupView*>(scroll->widget());
    }

    ContentView view{*runtime};
};

TEST_F(BackupPageTest, TheBannerOfARunStandsOverEveryPageAndTakesNoRoomOtherwise)
{
    BackupActivityView* banner = view.backupActivity();
    const int pageTop = view.sectionPage()->mapTo(&view, QPoint()).y();
    EXPECT_FALSE(banner->isVisible());
    // With no run, the section page starts at the very top of its parent, so the hidden banner
    // leaves no gap.
    EXPECT_EQ(pageTop, view.sectionPage()->parentWidget()->mapTo(&view, QPoint()).y());

    holdARun();
    // The banner need not be there as soon as the run starts, so the test waits for it before
    // reading its texts.
    waitUntil([&] { return banner->isVisible(); });
    EXPECT_EQ(banner->title()->text(), "Backup läuft");
    EXPECT_EQ(banner->status()->text(), "Bitte warten …");
    EXPECT_GT(view.sectionPage()->mapTo(&view, QPoint()).y(), pageTop);
    for (const char* section : {"Backups", "Runtime", "Container"}) {
        view.model().setSection(section);
        EXPECT_TRUE(banner->isVisible()) << section;
        EXPECT_TRUE(banner->isEnabled()) << section << ": engine maintenance greys out the page only";
    }
    // The same run, now marked as a background one: only the title changes, while the status line
    // keeps following the controller.
    controller->setBackground(true);
    controller->setStatus("Sicherung wird geprüft …");
    EXPECT_EQ(banner->title()->text(), "Backup im Hintergrund");
    EXPECT_EQ(banner->status()->text(), "Sicherung wird geprüft …");

    release = true;
    controller->setBackground(false);
    finishRun();
    EXPECT_FALSE(banner->isVisible());
    // The layout may close the gap only on a later turn of the event loop, so the old position is
    // waited for.
    waitUntil([&] { return view.sectionPage()->mapTo(&view, QPoint()).y() == pageTop; });
}

TEST_F(BackupPageTest, ThePageEndsWhereItsContentEndsAtEveryWidth)
{
    BackupPreferences stored = scheduled();
    // The long folder name wraps to a different number of lines at each width, so the height that
    // the page needs changes as well.
    stored.folder = "/media/ann/Backup-Platte/" + std::string(90, 'd') + "/quillbarrow";
    store(stored);
    controller->setStatus("Backup erfolgreich erstellt und geprüft: " + stored.folder);
    view.model().setSection("Backups");
    for (const int width : {1050, 1200, 1400, 1680}) {
        SCOPED_TRACE(width);
        view.resize(width, 650);
        QCoreApplication::processEvents();
        // Hides the inherited member of the same name, which is null in this fixture.
        BackupView* page = shownPage();
        ASSERT_NE(page, nullptr);
        int contentEnd = 0;
        // The lowest bottom edge of the parts that are not hidden, in the page's coordinates.
        // isVisibleTo() asks relative to the page, so parts scrolled out of view still count.
        for (const QWidget* part : page->findChildren<QWidget*>())
            if (part->isVisibleTo(page))
                contentEnd = std::max(contentEnd, part->mapTo(page, QPoint(0, part->height())).y());
        const int visible = static_cast<QScrollArea*>(view.sectionPage()->page())->viewport()->height();
        // Below the content only the page's margin of 20, or the room of a page shorter than the view.
        EXPECT_LE(page->height(), std::max(visible, contentEnd + 20));
        EXPECT_GE(page->height(), contentEnd);
    }
}

TEST_F(BackupPageTest, LeavingThePageWhileItScansOrAsksIsSafe)
{
    store(scheduled());
    view.model().setSection("Backups");
    ASSERT_NE(shownPage(), nullptr);
    view.sectionPage()->page()->show(); // at once, not on the next turn of the loop
    // The scan must be under way when the section changes, or leaving during a scan would not be
    // tested.
    ASSERT_TRUE(shownPage()->restoreSection()->scanning());
    view.model().setSection("Runtime");
    EXPECT_EQ(shownPage(), nullptr);

    view.model().setSection("Backups");
    QTest::mouseClick(shownPage()->findChild<QPushButton*>("backUpNow"), Qt::LeftButton);
    // A QPointer turns null when its object is deleted, so the check after the change of section
    // never touches a dead question.
    QPointer<Confirmation> question = shownPage()->backupConfirmation();
    ASSERT_NE(question, nullptr);
    // Starts the check of a chosen backup while the question is still open, so the page is left
    // with both pending.
    shownPage()->restoreSection()->restoreChoice(BackupRestoreCategory::full, destination);
    view.model().setSection("Container");
    EXPECT_TRUE(question == nullptr || question->isHidden()) << "the question goes with its page";
    // Lets the background work of the departed pages finish, and the next line deliver its
    // results, so a late answer that still reached for a page would show up here.
    waitUntil([&] { return async::blockingWorkInFlight() == 0; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(runtime->busy());
    EXPECT_FALSE(controller->working());
    EXPECT_EQ(runtime->error(), std::nullopt) << "the check of the section that went says nothing";

    view.model().setSection("Backups");
    QTest::mouseClick(shownPage()->findChild<QPushButton*>("chooseFolder"), Qt::LeftButton);
    QPointer<QFileDialog> chooser = shownPage()->findChild<QFileDialog*>(QStringLiteral("backupFolderDialog"));
    ASSERT_NE(chooser, nullptr);
    view.model().setSection("Container");
    QCoreApplication::processEvents();
    // Stricter than for the question above: the chooser must really be deleted, not just hidden.
    EXPECT_EQ(chooser, nullptr) << "the folder chooser goes with its page too";
}

} // namespace
} // namespace qb::test
