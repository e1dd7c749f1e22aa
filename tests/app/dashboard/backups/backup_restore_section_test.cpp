// The Backups page's restore section on the runtime of the fakes, with backups written to disk by
// the backup engine itself: what each kind of choice leads to, the pickers over the catalog, and
// the runs that the section's buttons, its confirmation and its import sheet start.

#include "app/dashboard/backups/backup_restore_section.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>

#include "app/backup/backup_store.h"
#include "app/dashboard/backups/backup_import_sheet.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/views/sheet.h"
#include "tests/app/backup/engine_backups.h"
#include "tests/app/runtime/runtime_files.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;
using Category = BackupRestoreCategory;
using Action = RestoreDecision::Action;

// The written backups of a test: a full one, a resource backup, an individual volume and an
// individual container backup, a plain archive, and a folder that is no backup.
class RestoreBackups : public EngineBackups {
protected:
    // Writes the content, keyed by its path within the backup, into a staging folder inside the
    // destination and has the engine turn that into a finished backup. Returns the path of the
    // result. The default date of 100 is the one the tests expect in the pickers' texts.
    std::string finalize(const std::map<std::string, std::string>& content, BackupManifest manifest,
                         Date created = Date{100}, std::optional<std::string> prefix = std::nullopt) const
    {
        const std::string staging = paths::join(destination, ".backup-test");
        for (const auto& [path, bytes] : content)
            writeFile(paths::join(staging, path), bytes);
        return BackupStore::finalizeBackup(staging, destination, std::move(manifest), prefix, created);
    }

    // The parent folders have to exist before the atomic write, as the paths lead several levels
    // deep.
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        files::writeAtomically(path, bytes);
    }

    // A full backup of data "backup", made with the VM stopped; the VM then runs on data "live".
    std::string fullBackup()
    {
        // The disk is tagged "backup" while the VM is stopped, copied, and then tagged "live"
        // before the VM starts again. A restore can be told from doing nothing by the tag alone.
        // Stop and start wait on the fake clock, which therefore has to be moved while they run.
        awaitMovingClock(runtime->stop());
        writeDisk(paths::join(dataFolder, "data.raw"), "backup");
        const std::string backup = BackupStore::copyRuntimeData(destination, false, {}, {}, Date{50});
        writeDisk(paths::join(dataFolder, "data.raw"), "live");
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->isReady());
        return backup;
    }

    // Made to invite mix-ups: a volume is called "images" and its archive has the same file name
    // as the archive of the images, and the container's folder is "web-1" while the container
    // itself is called "web".
    std::string resourceBackup() const
    {
        return finalize({{"images.tar", "i"},
                         {"volumes/images.tar", "v"},
                         {"networks/networks.json", "[]"},
                         {"containers/web-1/container.json", R"([{"Name":"/web"}])"},
                         {"containers/web-1/image.tar", "c"}},
                        {.kind = "resources"});
    }

    // Here the volume has a folder of its own, with its name in a text file next to the archive,
    // unlike the bare archive in the resource backup.
    std::string volumeBackup() const
    {
        return finalize({{"volumes/cache/volume-name.txt", "cache"}, {"volumes/cache/cache.tar", "c"}},
                        {.kind = "individual"}, Date{100}, "cache");
    }
};

TEST(RestoreChoiceTitle, NamesAllImagesOnlyInTheImagesCategory)
{
    const Date created{0};
    const QString date = backupDateText(created);
    // With an empty date text the expected titles below would lose the part they are meant to
    // check.
    ASSERT_FALSE(date.isEmpty());
    struct Case {
        Category category;
        BackupRestoreChoice choice;
        QString title;
    };
    // An empty name means the archive of all images in the images category alone; elsewhere it
    // adds no text. The volume that happens to be called "images" keeps its own name. A date in
    // the distant past stands for an unknown one and is left out together with its separator, so
    // the network without a name ends up with an empty title.
    const Case cases[] = {
        {Category::images, {"/b/x.quillbarrowbackup/images.tar", "", created}, "Alle Images · " + date},
        {Category::volume, {"/b/x.quillbarrowbackup/volumes/images.tar", "images", created}, "images · " + date},
        {Category::images, {"/b/x.quillbarrowbackup/images/a.tar", "nginx:1", Date::distantPast()}, "nginx:1"},
        {Category::full, {"/b/x.quillbarrowbackup", "", created}, date},
        {Category::networks, {"/b/n.json", "", Date::distantPast()}, ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(restoreChoiceTitle(test.category, test.choice), test.title) << test.choice.url;
}

TEST(RestoreCatalogQuery, ScansEachFolderOnceAndNoEmptyOne)
{
    BackupPreferences preferences;
    preferences.folder = "/b";
    // Two plans share the general folder, one has its own, and one has none. The five entries,
    // with the general one, come down to "/b" and "/c".
    preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{
        {"volume:a", {.kind = IndividualBackupTarget::Kind::volume, .reference = "a", .folder = "/b"}},
        {"volume:b", {.kind = IndividualBackupTarget::Kind::volume, .reference = "b", .folder = "/b"}},
        {"container:c", {.reference = "c", .folder = "/c"}},
        {"container:d", {.reference = "d", .folder = ""}},
    };
    EXPECT_EQ(restoreCatalogQuery(preferences, true), (RestoreCatalogQuery{{"/b", "/c"}, true}));
    // Preferences without any folder must not lead to an empty path in the query, which would be
    // one more folder to scan.
    EXPECT_EQ(restoreCatalogQuery(BackupPreferences{}, false), RestoreCatalogQuery{});
}

TEST(PrunedRestoreChoices, KeepsOnlyWhatIsStillListedUnderItsCategory)
{
    const RestoreCatalog catalog{{Category::images, {{"/b/i.tar", "", Date{}}}}};
    // The path under volume is listed in the catalog, but for images, so it goes too. A choice
    // survives only if category and path both match.
    const std::map<Category, std::string> chosen{
        {Category::images, "/b/i.tar"}, {Category::volume, "/b/i.tar"}, {Category::full, "/b/gone"}};
    EXPECT_EQ(prunedRestoreChoices(chosen, catalog), (std::map<Category, std::string>{{Category::images, "/b/i.tar"}}));
}

TEST_F(RestoreBackups, TheFileDialogOfAVolumeTakesAFolderOrAnArchive)
{
    // The folder and the archive inside it are two ways to choose the same volume, and one dialog
    // has to accept either.
    const std::string volumeFolder = paths::join(volumeBackup(), "volumes/cache");
    QWidget window;
    window.show();
    const RestorePanel panel = restoreFileDialog(&window);
    for (const std::string& wanted : {volumeFolder, paths::join(volumeFolder, "cache.tar")}) {
        // Two levels: the outer optional tells whether the panel has answered at all, the inner
        // one whether a path was chosen or the dialog was cancelled.
        std::optional<std::optional<std::string>> answered;
        panel(restorePanelRequest(Category::volume, destination),
              [&answered](std::optional<std::string> path) { answered = std::move(path); });
        // The panel returns while its dialog is still open, so the test can find it among the
        // window's children and operate it.
        auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("restoreFileDialog"));
        ASSERT_NE(dialog, nullptr);
        // The dialog is taken to the parent folder first, because the file is then selected by its
        // bare name.
        dialog->setDirectory(QString::fromStdString(fs::path(wanted).parent_path().string()));
        dialog->selectFile(QString::fromStdString(fs::path(wanted).filename().string()));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept(); // "Öffnen"
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, wanted);
        // The closed dialog may be deleted a little later. Without the wait the second round could
        // find the first dialog again.
        waitUntil([&] { return window.findChild<QFileDialog*>() == nullptr; });
    }
}

TEST_F(RestoreBackups, EachChoiceLeadsToWhatItHolds)
{
    const std::string full = fullBackup();
    const std::string resources = resourceBackup();
    const std::string volume = volumeBackup();
    writeFile(paths::join(destination, "data.tar"), "d");
    // A folder with the ending of a backup, whose manifest is cut off after one character and
    // cannot be parsed.
    writeFile(paths::join(destination, "broken.quillbarrowbackup/backup.json"), "{");
    std::string verifyFailure;
    // Takes the expected refusal from the engine itself, so the table demands that its reason is
    // passed on unchanged, whatever its wording is.
    try {
        BackupStore::verify(paths::join(destination, "broken.quillbarrowbackup"), false);
    } catch (...) {
        verifyFailure = describe(std::current_exception());
    }
    // An empty text would mean that verify() accepted the broken backup, and the comparison below
    // would lose its meaning.
    ASSERT_FALSE(verifyFailure.empty());

    struct Case {
        Category category;
        std::string url;
        RestoreDecision decision;
    };
    const std::string volumeFolder = paths::join(volume, "volumes/cache");
    const std::string containerFolder = paths::join(resources, "containers/web-1");
    // The decision rests on what lies at the path, not on the category alone. A resource backup
    // picked as a full one leads to the hint. A container's import name comes from its
    // container.json, where "/web" gives "web", and not from the folder "web-1". A volume folder
    // is resolved to the archive in it, so folder and archive give the same decision, while a
    // plain archive is named after its file: "data.tar" gives "data". An archive inside a
    // container's folder is refused as a volume, although it is a tar file too.
    const Case cases[] = {
        {Category::full, full, {.action = Action::confirmFullRestore, .url = full}},
        {Category::full, resources, {.action = Action::showResourceHint}},
        {Category::full, paths::join(destination, "broken.quillbarrowbackup"), {.refusal = verifyFailure}},
        {Category::container,
         containerFolder,
         {.action = Action::openImport, .url = containerFolder, .importingContainer = true, .importName = "web"}},
        {Category::container, volumeFolder, {.refusal = "Der Ordner enthält kein Container-Backup."}},
        {Category::volume,
         volumeFolder,
         {.action = Action::openImport, .url = paths::join(volumeFolder, "cache.tar"), .importName = "cache"}},
        {Category::volume,
         paths::join(volumeFolder, "cache.tar"),
         {.action = Action::openImport, .url = paths::join(volumeFolder, "cache.tar"), .importName = "cache"}},
        {Category::volume,
         paths::join(destination, "data.tar"),
         {.action = Action::openImport, .url = paths::join(destination, "data.tar"), .importName = "data"}},
        {Category::volume, containerFolder, {.refusal = "Der Ordner enthält kein Volume-Backup."}},
        {Category::volume,
         paths::join(containerFolder, "image.tar"),
         {.refusal = "Das Archiv gehört zu einem Container-Backup."}},
        {Category::images,
         paths::join(resources, "images.tar"),
         {.action = Action::loadImages, .url = paths::join(resources, "images.tar")}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(decideRestore(test.category, test.url, {}), test.decision)
            << static_cast<int>(test.category) << " " << test.url;
}

// The section shown over the runtime, its folder the destination, with the panel of the test.
class RestoreSectionTest : public RestoreBackups {
protected:
    RestoreSectionTest()
    {
        // Reads the preferences, changes one value and sets them again as a whole, so the other
        // values stay as they were. Saving goes on after the call, hence the wait: a test should
        // not start in the middle of it.
        auto preferences = controller->preferences();
        preferences.folder = destination;
        controller->setPreferences(preferences);
        waitUntil([&] { return !controller->saving(); });
    }

    // Builds the section, gives it a panel that answers at once with nextChoice, and returns when
    // the scan has ended, so the pickers already show what is on the disk. Backups that a test
    // expects in them have to be written before.
    BackupRestoreSection& showSection()
    {
        section = std::make_unique<BackupRestoreSection>(model);
        section->setOpenPanel([this](const RestorePanelRequest& request, auto answer) {
            requests.push_back(request);
            answer(nextChoice);
        });
        section->resize(700, 900);
        section->show();
        waitUntil([&] { return !section->scanning(); });
        return *section;
    }

    struct Row {
        QComboBox* picker;
        QPushButton* restore;
        QPushButton* manual;
    };
    Row row(Category category) const
    {
        // The rows share one object name and differ in their "category" property. Their three
        // controls are then searched within the row, as those names repeat from row to row as
        // well.
        for (auto* widget : section->findChildren<QWidget*>(QStringLiteral("restoreRow")))
            if (widget->property("category").toInt() == static_cast<int>(category))
                return {widget->findChild<QComboBox*>(QStringLiteral("restorePicker")),
                        widget->findChild<QPushButton*>(QStringLiteral("restoreChosen")),
                        widget->findChild<QPushButton*>(QStringLiteral("restoreManually"))};
        // Marks the test as failed, and the caller gets a row of null pointers.
        ADD_FAILURE() << "no row";
        return {};
    }

    static QStringList options(QComboBox* picker)
    {
        QStringList items;
        for (int i = 0; i < picker->count(); ++i)
            items << picker->itemText(i);
        return items;
    }

    // Qt emits activated only when the user picks an entry, not when the index is set by code. The
    // signal is sent by hand, so that the section takes this for a user's choice.
    static void choose(QComboBox* picker, int index)
    {
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

    // Null while no sheet is open, which the tests use to wait for it.
    BackupImportSheet* importSheet() const { return section->window()->findChild<BackupImportSheet*>(); }

    // Declared before the section, which is built from it, so the section is destroyed first.
    DashboardModel model{*runtime};
    std::unique_ptr<BackupRestoreSection> section;
    std::vector<RestorePanelRequest> requests;
    // Empty means that the panel is cancelled.
    std::optional<std::string> nextChoice;
};

TEST_F(RestoreSectionTest, WithoutBackupsEveryPickerIsEmptyAndOnlyTheManualChoicesCanBeUsed)
{
    showSection();
    for (Category category : allRestoreCategories) {
        const Row shown = row(category);
        // The placeholder is an entry of its own, so an empty picker has one option and not none.
        // It is disabled so that this entry cannot be taken for a choice.
        EXPECT_EQ(options(shown.picker), QStringList{"Keine passenden Backups"});
        EXPECT_FALSE(shown.picker->isEnabled());
        EXPECT_FALSE(shown.restore->isEnabled());
        EXPECT_TRUE(shown.manual->isEnabled());
    }
    // With the VM stopped only the full backup's row can be used.
    runtime->setRunning(false);
    // The runtime's change has to reach the rows without a new scan, as nothing on the disk has
    // changed.
    for (Category category : allRestoreCategories)
        EXPECT_EQ(row(category).manual->isEnabled(), category == Category::full);
}

TEST_F(RestoreSectionTest, APickedImageArchiveIsLoadedAndAChoiceGoneFromDiskIsForgotten)
{
    const std::string resources = resourceBackup();
    showSection();
    const Row images = row(Category::images);
    // The prompt and one archive. Index 0 is the prompt, so the first backup is at index 1.
    ASSERT_EQ(images.picker->count(), 2);
    EXPECT_EQ(images.picker->itemText(1), "Alle Images · " + backupDateText(Date{100}));
    // The same backup supplies a volume called "images", which must appear here under its name and
    // not as "Alle Images".
    EXPECT_EQ(options(row(Category::volume).picker),
              (QStringList{"Backup auswählen", "images · " + backupDateText(Date{100})}));
    EXPECT_FALSE(images.restore->isEnabled());
    choose(images.picker, 1);
    ASSERT_TRUE(images.restore->isEnabled());
    // Discards the commands recorded so far, so that the comparison further down sees those of
    // this restore alone.
    takeCommands();
    QTest::mouseClick(images.restore, Qt::LeftButton);
    EXPECT_TRUE(controller->working());
    EXPECT_FALSE(images.restore->isEnabled()); // the whole section waits for the run
    finishRun();
    EXPECT_EQ(takeCommands(),
              (std::vector<Command>{{"image", "load", "--input", paths::join(resources, "images.tar")}}));

    // The backup goes; the next scan (here: a plan with another folder) forgets the choice.
    fs::remove_all(resources);
    const std::string other = folder / "other";
    fs::create_directories(other);
    auto preferences = controller->preferences();
    // The plan's new folder changes what has to be scanned, and that sets off the next scan. The
    // folder is empty and adds no choice.
    preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{{"volume:x", {.folder = other}}};
    controller->setPreferences(preferences);
    // Both conditions are needed: right after the change the new scan may not have begun, and "not
    // scanning" alone would already be true.
    waitUntil([&] { return !section->scanning() && section->chosenRestores().empty(); });
    EXPECT_EQ(options(images.picker), QStringList{"Keine passenden Backups"});
    EXPECT_FALSE(images.restore->isEnabled());
}

TEST_F(RestoreSectionTest, AnOpenPickerAndItsChoiceSurviveThePollsAndAScanThatFindsTheSame)
{
    resourceBackup();
    showSection();
    const Row images = row(Category::images);
    choose(images.picker, 1);
    // Opens the list as a user would. Refilling the picker while it is open would take the entries
    // away under the pointer.
    images.picker->setFocus();
    images.picker->showPopup();
    ASSERT_TRUE(images.picker->view()->isVisible());
    QAbstractItemView* list = images.picker->view();
    int changes = 0;
    // Setting the options again would remove and insert rows in the picker's model, even if the
    // texts came out the same. Counting both signals uncovers a refill that the final state would
    // not show.
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        QObject::connect(images.picker->model(), signal, section.get(), [&changes] { ++changes; });

    // Stands for a poll of the runtime: the volumes and containers change, but nothing that the
    // pickers list.
    runtime->setVolumes({DockerVolume{.Name = "fresh", .Driver = "local", .Mountpoint = "/v"}});
    runtime->setContainers({});
    const std::string other = folder / "other";
    fs::create_directories(other);
    auto preferences = controller->preferences();
    preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{{"volume:x", {.folder = other}}};
    // Starts a scan over one more folder, which is empty, so its result equals the one already
    // shown.
    controller->setPreferences(preferences);
    waitUntil([&] { return !section->scanning(); });

    EXPECT_TRUE(images.picker->view()->isVisible());
    EXPECT_EQ(images.picker->view(), list);
    EXPECT_EQ(changes, 0); // the options were not set again
    EXPECT_EQ(images.picker->currentIndex(), 1);
    EXPECT_TRUE(images.restore->isEnabled());
    images.picker->hidePopup();
}

TEST_F(RestoreSectionTest, AFullBackupIsRestoredOnlyAfterItsConfirmation)
{
    fullBackup();
    showSection();
    const Row shown = row(Category::full);
    choose(shown.picker, 1);
    QTest::mouseClick(shown.restore, Qt::LeftButton);
    // The backup is examined before the question appears, so the dialog is not there yet when the
    // click returns.
    waitUntil([&] { return section->restoreURL().has_value(); });
    auto* dialog = section->window()->findChild<Confirmation*>(QStringLiteral("fullRestoreConfirmation"));
    ASSERT_NE(dialog, nullptr);
    // Cancelling has to clear the pending path and start no run. The picker keeps its choice,
    // which is why the same button can be clicked again below.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(section->restoreURL());
    EXPECT_FALSE(controller->working());

    QTest::mouseClick(shown.restore, Qt::LeftButton);
    waitUntil([&] { return section->restoreURL().has_value(); });
    // Looked up anew, as the second question need not be the dialog of the first.
    dialog = section->window()->findChild<Confirmation*>(QStringLiteral("fullRestoreConfirmation"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(controller->working());
    EXPECT_FALSE(section->restoreURL());
    // The restore waits on the fake clock, which stands still unless it is advanced. Moving it in
    // steps of 100 ms while an alarm is pending lets the run get on; just waiting would not end.
    waitUntil([&] {
        if (clock.pendingAlarms() > 0)
            clock.advance(std::chrono::milliseconds(100));
        return !controller->working();
    });
    EXPECT_EQ(runtime->error(), std::nullopt);
    // fullBackup() left the disk tagged "live", so this tag can only have come from the backup.
    EXPECT_EQ(tagOf(paths::join(dataFolder, "data.raw")), "backup");
}

TEST_F(RestoreSectionTest, AResourceBackupChosenAsFullShowsTheHintAndAMismatchGoesToTheError)
{
    const std::string resources = resourceBackup();
    showSection();
    // Has to be set before the click, because the panel answers during it.
    nextChoice = resources;
    QTest::mouseClick(row(Category::full).manual, Qt::LeftButton);
    waitUntil([&] { return section->showResourceRestoreHint(); });
    ASSERT_EQ(requests.size(), 1U);
    // The panel opens in the backup folder and asks for folders, as a full backup is a folder.
    EXPECT_EQ(requests[0],
              (RestorePanelRequest{.folders = true, .startFolder = destination, .title = "Vollsicherung"}));
    auto* hint = section->window()->findChild<QMessageBox*>(QStringLiteral("resourceRestoreHint"));
    ASSERT_NE(hint, nullptr);
    hint->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(section->showResourceRestoreHint());

    // A container's image archive chosen as a volume. The refusal goes to the runtime's error and
    // opens no sheet.
    nextChoice = paths::join(resources, "containers/web-1/image.tar");
    QTest::mouseClick(row(Category::volume).manual, Qt::LeftButton);
    waitUntil([&] { return runtime->error().has_value(); });
    EXPECT_EQ(runtime->error(), "Das Archiv gehört zu einem Container-Backup.");
    EXPECT_FALSE(section->importURL());
    // A cancelled panel does nothing.
    runtime->setError(std::nullopt);
    nextChoice.reset();
    QTest::mouseClick(row(Category::container).manual, Qt::LeftButton);
    // A cancelled panel gives nothing to wait for. Handling the pending events lets a follow-up
    // show itself before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(runtime->error());
    EXPECT_FALSE(section->importURL());
}

TEST_F(RestoreSectionTest, APlainArchiveIsImportedAsAVolumeUnderTheTrimmedName)
{
    writeFile(paths::join(destination, "data.tar"), "d");
    showSection();
    nextChoice = paths::join(destination, "data.tar");
    QTest::mouseClick(row(Category::volume).manual, Qt::LeftButton);
    waitUntil([&] { return importSheet() != nullptr; });
    BackupImportSheet* sheet = importSheet();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importTitle"))->text(), "Volume importieren");
    // Suggested from the archive's file name without its ending.
    EXPECT_EQ(sheet->nameField()->text(), "data");
    EXPECT_FALSE(section->importingContainer());

    // Blanks alone count as no name, so the button is judged by the trimmed text.
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    sheet->nameField()->setText("  web  ");
    ASSERT_TRUE(sheet->importButton()->isEnabled());
    // Clears the record, so that the search below finds the command of this import.
    takeCommands();
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    EXPECT_FALSE(section->importURL()); // the sheet closes at once, the import runs on
    EXPECT_TRUE(controller->working());
    finishRun();
    const auto commands = takeCommands();
    // The import runs several commands, so the one that creates the volume is searched for. The
    // size is tested first, because a shorter command may have no second word to compare.
    const auto create = std::ranges::find_if(
        commands, [](const Command& command) { return command.size() > 2 && command[1] == "create"; });
    ASSERT_NE(create, commands.end());
    EXPECT_EQ((*create)[0], "volume");
    // The name is the last argument and has lost the blanks typed around it.
    EXPECT_EQ(create->back(), "web");
}

TEST_F(RestoreSectionTest, NoScanRunsDuringARunAndItsEndShowsWhatItWrote)
{
    showSection();
    bool ran = false;
    std::string written;
    // The task gives way to the event loop at its co_await, before it writes the backup. The check
    // that follows therefore sees a run that is under way. The lambda refers to local variables,
    // so the test has to wait for its end before it returns.
    controller->runExclusive([&]() -> QCoro::Task<> {
        co_await qb::async::runBlocking([] {});
        written = volumeBackup();
        ran = true;
    });
    EXPECT_FALSE(section->scanning());
    waitUntil([&] { return ran && !controller->working(); });
    // A separate wait, because the scan that finds the new backup starts only when the run is
    // over. Two entries are the prompt and the written volume.
    waitUntil([&] { return row(Category::volume).picker->count() == 2; });
    EXPECT_EQ(row(Category::volume).picker->itemText(1), "cache · " + backupDateText(Date{100}));
}

TEST_F(RestoreSectionTest, LeavingTheSectionWhileItScansIsSafe)
{
    resourceBackup();
    section = std::make_unique<BackupRestoreSection>(model);
    section->show();
    // No events are handled between show() and the reset, so the section is certainly destroyed in
    // the middle of its scan.
    EXPECT_TRUE(section->scanning());
    section.reset();
    // The scan's background work goes on without the section. Waiting for it and then handling the
    // events makes sure that its result is delivered within this test, where it has to find no
    // section left to change.
    waitUntil([] { return async::blockingWorkInFlight() == 0; });
    QCoreApplication::processEvents();
}

} // namespace
} // namespace qb::test
