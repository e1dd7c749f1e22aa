// The page of the host folder shares, driven with the mouse and the keyboard on the runtime of
// the fakes: what it shows for the settings and the VM's state, and how each edit reaches the
// settings file.

#include "app/dashboard/pages/shares_page.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/section_page.h"
#include "app/launch/launcher.h"
#include "app/views/controls.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/fake_desktop.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// Each test hands settings to a runtime built on the fakes, shows a fresh page over the model,
// sends it mouse or key events and compares three things: the widgets, the runtime's state and the
// settings file. Edits are applied asynchronously, so a test waits until the runtime has no active
// operation before it reads the result. Widgets are found by object name, and those in rows are
// indexed by their position on screen.
class SharesPageTest : public RuntimeFixture {
protected:
    // The page for `settings`, shown; the settings are the runtime's, not saved.
    SharesPage& showPage(RuntimeSettings settings)
    {
        // The settings are set before the page is built, so its first display already shows them.
        // They reach the runtime only, which is why a settings file found later must come from an
        // edit. The parameter is a copy, so a test can still compare with its own `settings`
        // afterwards.
        runtime->setSettings(std::move(settings));
        // A second call replaces the page, so the reference returned earlier and all widgets taken
        // from it dangle.
        page = std::make_unique<SharesPage>(model);
        page->resize(700, 900);
        page->show();
        return *page;
    }

    // Creates the folder on disk and returns its description without sharing it. The folder has to
    // exist, or its row would show the missing warning. When `automatic` is false the flag stays
    // unset instead of being stored as false.
    HostShare share(const std::string& name, bool automatic = false) const
    {
        const std::string path = paths::join(homeFolder, name);
        fs::create_directories(path);
        return {.path = path, .readOnly = false, .automatic = automatic ? std::optional(true) : std::nullopt};
    }

    template <typename Widget>
    Widget* child(const char* name) const
    {
        auto* found = page->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The rows' widgets of one kind, in the order of the rows.
    template <typename Widget>
    std::vector<Widget*> inRows(const char* name) const
    {
        // Hidden rows are skipped, but a hidden widget inside a visible row is still returned.
        // Index 2 therefore means the third row for each widget name, even for a label shown in
        // some rows only.
        std::vector<Widget*> found;
        for (auto* row : page->findChildren<QWidget*>(QStringLiteral("share")))
            if (row->isVisibleTo(page.get()))
                found.push_back(row->findChild<Widget*>(QString::fromLatin1(name)));
        // `findChildren` follows the object tree, not the layout, so the widgets are sorted by
        // their height in the window.
        std::ranges::sort(found, {}, [](Widget* widget) { return widget->mapTo(widget->window(), QPoint()).y(); });
        return found;
    }

    std::vector<std::string> shownPaths() const
    {
        std::vector<std::string> paths;
        for (auto* label : inRows<QLabel>("sharePath"))
            paths.push_back(label->text().toStdString());
        return paths;
    }

    std::string settingsFile() const { return paths::join(dataFolder, "settings.json"); }

    // Reads the file again on each call, so a check proves what was written and not merely what
    // the runtime holds in memory.
    RuntimeSettings saved() const { return RuntimeSettings::load(); }

    void waitForTheApply()
    {
        waitUntil([&] { return runtime->activeOperations() == 0; });
    }

    // The order of these members matters: each one uses those above it, and destruction runs in
    // reverse, so the page goes before the model and the runtime last.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    FakeDesktop desktop;
    Launcher launcher{*runtime, desktop, resourcesFolder};
    DashboardModel model{*runtime, &launcher};
    std::unique_ptr<SharesPage> page;
};

TEST_F(SharesPageTest, TheSwitchesShowTheAreasFlagsAndShowingWritesNothing)
{
    // An area's own flag wins, then the combined flag, and with neither the area is on. In the
    // third case users is true by its own flag, while volumes has none and takes the combined
    // false.
    const struct {
        const char* settings;
        std::optional<bool> combined, users, volumes;
        bool usersOn, volumesOn;
    } cases[] = {
        {"fresh", std::nullopt, std::nullopt, std::nullopt, true, true},
        {"only the older combined flag, off", false, std::nullopt, std::nullopt, false, false},
        {"each area its own", false, true, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        RuntimeSettings settings;
        settings.automaticMacPaths = c.combined;
        settings.automaticUsersPaths = c.users;
        settings.automaticVolumesPaths = c.volumes;
        showPage(settings);
        EXPECT_EQ(child<Switch>("shareUsers")->isChecked(), c.usersOn) << c.settings;
        EXPECT_EQ(child<Switch>("shareVolumes")->isChecked(), c.volumesOn) << c.settings;
    }
    // These state changes make the page refresh its switches. A refresh mistaken for a click would
    // start an operation or write the file, which the checks below would catch.
    runtime->setRunning(true);
    runtime->setShareMounts({{"/elsewhere", "/elsewhere"}});
    runtime->setRunning(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(files::exists(settingsFile())) << "no setting was written back";
    EXPECT_EQ(runtime->activeOperations(), 0);
}

TEST_F(SharesPageTest, WhileTheVMRunsOnlyAddingAndOpeningStayPossible)
{
    RuntimeSettings settings;
    settings.shares = {share("site")};
    showPage(settings);
    // Running comes first and stopped second, so the loop also proves that the controls are
    // enabled again.
    for (const bool running : {true, false}) {
        runtime->setRunning(running);
        EXPECT_EQ(child<Switch>("shareUsers")->isEnabled(), !running);
        EXPECT_EQ(child<Switch>("shareVolumes")->isEnabled(), !running);
        EXPECT_EQ(inRows<QCheckBox>("shareReadOnly").at(0)->isEnabled(), !running);
        EXPECT_EQ(inRows<QToolButton>("shareRemove").at(0)->isEnabled(), !running);
        EXPECT_TRUE(inRows<QToolButton>("shareOpen").at(0)->isEnabled());
        EXPECT_TRUE(child<QPushButton>("addShare")->isEnabled());
        EXPECT_EQ(child<QLabel>("imageHint")->isVisible(), running) << "an image without automatic binds";
    }
    runtime->setRunning(true);
    // The VM is still running here, so only the available binds can hide the hint.
    runtime->setAutomaticMacBindsAvailable(true);
    EXPECT_FALSE(child<QLabel>("imageHint")->isVisible());
    runtime->setBusy(true);
    EXPECT_FALSE(child<QPushButton>("addShare")->isEnabled());
}

TEST_F(SharesPageTest, EachRowShowsItsPathsAndWarnings)
{
    RuntimeSettings settings;
    const HostShare mounted = share("var");
    const HostShare automatic = share("projects", true);
    const HostShare vanished = share("gone");
    const HostShare file = share("file");
    fs::remove(vanished.path);
    // The empty folder gives way to a regular file of the same name, so the path exists but is no
    // folder. It must get the same warning as the vanished one.
    fs::remove(file.path);
    std::ofstream(file.path) << "not a folder";
    settings.shares = {mounted, automatic, vanished, file};
    runtime->setShareMounts({{mounted.path, "/macos/var"}});
    showPage(settings);

    EXPECT_EQ(shownPaths(), (std::vector{mounted.path, automatic.path, vanished.path, file.path}));
    const auto vmPaths = inRows<QLabel>("shareVMPath");
    EXPECT_TRUE(vmPaths[0]->isVisible());
    EXPECT_EQ(vmPaths[0]->text(), "VM-Pfad: /macos/var");
    // The second share has no entry in the mounts, so its row has no VM path to show.
    EXPECT_FALSE(vmPaths[1]->isVisible());
    std::vector<bool> missing, added;
    for (auto* label : inRows<QLabel>("shareMissing"))
        missing.push_back(label->isVisible());
    for (auto* label : inRows<QLabel>("shareAutomatic"))
        added.push_back(label->isVisible());
    EXPECT_EQ(missing, (std::vector{false, false, true, true}));
    EXPECT_EQ(added, (std::vector{false, true, false, false}));

    // A folder that comes back shows no warning once the page is shown again.
    fs::create_directories(vanished.path);
    page->hide();
    page->show();
    EXPECT_FALSE(inRows<QLabel>("shareMissing")[2]->isVisible());
}

TEST_F(SharesPageTest, ReadOnlyAndRemovalAreSavedAtOnceAndKeepTheOtherShares)
{
    RuntimeSettings settings;
    settings.shares = {share("a"), share("b"), share("c")};
    showPage(settings);

    QTest::mouseClick(inRows<QCheckBox>("shareReadOnly")[0], Qt::LeftButton);
    waitForTheApply();
    // Stops the test here if the count is wrong, since the next lines index into the list.
    ASSERT_EQ(saved().shares.size(), 3U);
    EXPECT_TRUE(saved().shares[0].readOnly);
    EXPECT_FALSE(saved().shares[1].readOnly);
    EXPECT_TRUE(inRows<QCheckBox>("shareReadOnly")[0]->isChecked());

    // By keyboard: the second row's trash button.
    QToolButton* remove = inRows<QToolButton>("shareRemove")[1];
    remove->setFocus();
    QTest::keyClick(remove, Qt::Key_Space);
    waitForTheApply();
    // The list had a, b and c, and removing index 1 leaves a and c, in their old order.
    EXPECT_EQ(shownPaths(), (std::vector{settings.shares[0].path, settings.shares[2].path}));
    const auto kept = saved().shares;
    ASSERT_EQ(kept.size(), 2U);
    // Comparing the ids shows that the remaining shares kept their identity and were not created
    // anew.
    EXPECT_EQ(kept[0].id, settings.shares[0].id);
    EXPECT_EQ(kept[1].id, settings.shares[2].id);
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(SharesPageTest, AddingAFolderGoesThroughTheRuntimesChecks)
{
    RuntimeSettings settings;
    settings.shares = {share("site")};
    showPage(settings);
    const std::string fresh = share("fresh").path;

    // Adds a folder as a user would, through the dialog. The lambda must return void because
    // `ASSERT_NE` leaves it with a plain return, which ends the lambda but not the test.
    const auto choose = [&](const std::string& folder) {
        QTest::mouseClick(child<QPushButton>("addShare"), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        // Only a visible dialog counts, as one from an earlier call may still be a child of the
        // page.
        waitUntil([&] {
            for (auto* open : page->findChildren<QFileDialog*>("shareFolderDialog"))
                if (open->isVisible())
                    dialog = open;
            return dialog != nullptr;
        });
        dialog->selectFile(QString::fromStdString(folder));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* choose = nullptr;
        // The button is found by its role, so the check does not depend on its label or language.
        for (auto* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                choose = button;
        ASSERT_NE(choose, nullptr);
        QTest::mouseClick(choose, Qt::LeftButton);
        waitForTheApply();
    };
    choose(fresh);
    EXPECT_EQ(shownPaths(), (std::vector{settings.shares[0].path, fresh}));
    EXPECT_EQ(saved().shares.size(), 2U);

    fs::create_directories(paths::join(fresh, "inner"));
    // `inner` lies within `fresh`, which is already shared, so the runtime refuses it and the list
    // stays at two.
    choose(paths::join(fresh, "inner"));
    EXPECT_EQ(runtime->error(), "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe.");
    EXPECT_EQ(shownPaths().size(), 2U);
}

TEST_F(SharesPageTest, TheSwitchAndTheOpenButtonReachTheRuntimeAndTheDesktop)
{
    RuntimeSettings settings;
    settings.shares = {share("site", true)};
    showPage(settings);

    QTest::mouseClick(child<Switch>("shareUsers"), Qt::LeftButton);
    waitForTheApply();
    EXPECT_FALSE(child<Switch>("shareUsers")->isChecked());
    EXPECT_FALSE(saved().automaticallyShareUsersPaths());
    EXPECT_TRUE(shownPaths().empty()) << "the automatic share of the area switched off is gone";

    // Starts from the current settings so that the users area stays off. The new share is not
    // automatic, so it is listed all the same.
    runtime->setSettings([&] {
        auto withShare = runtime->settings();
        withShare.shares = {share("my site")};
        return withShare;
    }());
    QTest::mouseClick(inRows<QToolButton>("shareOpen").at(0), Qt::LeftButton);
    waitUntil([&] { return !desktop.urls.empty(); });
    // The desktop receives a file URL, in which the space of "my site" is encoded as %20.
    EXPECT_EQ(desktop.urls, (std::vector{"file://" + paths::join(homeFolder, "my%20site")}));
}

TEST_F(SharesPageTest, TheSectionShowsThePageWhetherOrNotTheVMRuns)
{
    SectionPage column(model);
    column.show();
    model.setSection("Mac-Freigaben");
    EXPECT_NE(column.page()->findChild<SharesPage*>(), nullptr);
    runtime->setRunning(true);
    // The page is looked up again after the state change, so a section that swapped its content
    // for a running VM would fail here.
    EXPECT_NE(column.page()->findChild<SharesPage*>(), nullptr);
}

} // namespace
} // namespace qb::test
