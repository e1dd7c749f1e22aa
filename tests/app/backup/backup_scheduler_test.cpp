// The exclusive run and the shared plan's schedule, on the fake machine and the injected clock:
// what a run holds while it runs and gives back after, what a failure says and holds back, and
// which backup a tick starts.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "tests/app/backup/engine_backups.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using paths::join;

// Members are initialised in the order they are declared, before the constructor's body, so
// `runtime` must stay ahead of the `controller` reference taken from it.
class BackupScheduler : public RuntimeFixture {
protected:
    // Gives a full backup something to copy, an installed image and a data disk, and ends only
    // when the controller has loaded, so no test acts on it earlier.
    BackupScheduler()
    {
        files::createFolders(destination, 0700);
        await(runtime->installBaseImage(false));
        writeDisk(join(dataFolder, "data.raw"), "disk");
        // Cloning is replaced by a plain copy, so the runs do not depend on what the file system
        // can clone.
        controller.snapshotClone = [](const std::string& from, const std::string& to) { files::copyFile(from, to); };
        waitUntil([&] { return controller.loaded(); });
    }

    // A destructor's body runs before the members go, so a run still under way ends while the
    // runtime and the controller exist.
    ~BackupScheduler() override { finishRun(); }

    // Lets the run under way end, moving the clock for its waits but never as far as a tick.
    void finishRun()
    {
        // Each poll moves the clock by 10 ms if an alarm is pending, which wakes a run that sleeps
        // on it. Ticks are 30 s apart, so reaching one would take thousands of polls.
        waitUntil([&] {
            if (clock.pendingAlarms() > 0)
                clock.advance(10ms);
            return !controller.working();
        });
    }

    // The shared plan on, due for a while, into `folder`.
    void dueSharedPlan(const std::string& folder, std::optional<bool> fullBackup = true)
    {
        // Starts from the present preferences, so settings not named here, such as sharedPlan,
        // keep their value.
        auto preferences = controller.preferences();
        preferences.folder = folder;
        preferences.enabled = true;
        preferences.sharedFullBackup = fullBackup;
        // With no last automatic backup, the plan counts from when it was enabled. Two days back
        // makes it due now, and the reset below keeps an earlier backup from putting it off.
        preferences.enabledAt = controller.now().plusSeconds(-2 * 86'400);
        preferences.lastAutomatic.reset();
        controller.setPreferences(preferences);
    }

    const std::string destination = folder / "backups";
    std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    BackupController& controller = runtime->backups();
};

TEST_F(BackupScheduler, AnExclusiveRunHoldsTheRuntimeAloneAndGivesEverythingBackWhenItEnds)
{
    bool release = false;
    int runs = 0;
    // Stays open until `release` is set. It sleeps on the injected clock, so it looks again only
    // when the clock is moved, and `runs` counts the bodies that were started.
    const auto waiting = [&]() -> QCoro::Task<> {
        ++runs;
        while (!release)
            co_await sleep(clock, 1ms);
    };
    // The call returns with the run still open, and everything it holds is already taken, as the
    // checks that follow do not wait.
    controller.runExclusive(waiting);
    EXPECT_EQ(controller.status(), "Bitte warten …");
    EXPECT_TRUE(controller.working());
    EXPECT_TRUE(runtime->backupInProgress());
    EXPECT_TRUE(runtime->engineMaintenance());
    EXPECT_TRUE(controller.ownsMaintenance());
    EXPECT_FALSE(controller.canStart());
    controller.runExclusive(waiting);
    EXPECT_EQ(runs, 1) << "a second run never starts beside the first";

    release = true;
    finishRun();
    EXPECT_FALSE(runtime->backupInProgress());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_FALSE(controller.ownsMaintenance());
    EXPECT_TRUE(controller.canStart());
    EXPECT_EQ(controller.retryAfter, Date::distantPast()) << "a success holds nothing back";
    EXPECT_FALSE(runtime->error());

    // A run that gave the engine back itself leaves the maintenance that another took since.
    controller.runExclusive([&]() -> QCoro::Task<> {
        // Maintenance is given up and then set again directly on the runtime, as another holder
        // would. The end of the run may clear only what the controller still owns, while the
        // background flag is reset in any case.
        controller.releaseMaintenance();
        controller.setBackground(true);
        runtime->setEngineMaintenance(true);
        co_return;
    });
    finishRun();
    EXPECT_TRUE(runtime->engineMaintenance());
    EXPECT_FALSE(controller.background());
    runtime->setEngineMaintenance(false);

    // Nothing starts while the runtime is held otherwise.
    for (const auto& hold : std::vector<std::function<void(bool)>>{
             [&](bool on) { runtime->setBusy(on); }, [&](bool on) { runtime->setCommandRunning(on); },
             [&](bool on) { runtime->setEngineMaintenance(on); },
             [&](bool on) { runtime->setActiveOperations(on ? 1 : 0); }}) {
        // The holds are put on one at a time, so each is shown to be enough to refuse a run.
        hold(true);
        controller.runExclusive(waiting);
        EXPECT_FALSE(controller.working());
        hold(false);
    }
    // `release` is still true, so a run that did start could be over before working() is asked.
    // The unchanged count rules that out.
    EXPECT_EQ(runs, 1);
}

TEST_F(BackupScheduler, AFailedRunIsTheAppsErrorAndHoldsTheSharedPlanBackForFiveMinutes)
{
    controller.runExclusive([]() -> QCoro::Task<> {
        throw AppFailure("Etwas ging schief.");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of travelling through the task.
        co_return;
    });
    finishRun();
    EXPECT_EQ(controller.status(), "Etwas ging schief.");
    EXPECT_EQ(runtime->error(), "Etwas ging schief.");
    EXPECT_EQ(controller.retryAfter, controller.now().plusSeconds(300));
    EXPECT_FALSE(controller.working());
    EXPECT_FALSE(runtime->engineMaintenance());
    // Cleared so that the check for no error further down speaks for the scheduled run alone.
    runtime->setError(std::nullopt);

    // A due full backup waits for the hold: the tick at 270 s starts nothing, the one at 300 s
    // does, and makes the backup though the VM is stopped.
    dueSharedPlan(destination);
    // Other alarms may be pending already, so the timer is counted as a difference; the second
    // start must not add another.
    const std::size_t alarms = clock.pendingAlarms();
    controller.startScheduler();
    controller.startScheduler();
    EXPECT_EQ(clock.pendingAlarms(), alarms + 1) << "one timer";
    for (int tick = 1; tick <= 9; ++tick) {
        clock.advance(30s);
        EXPECT_FALSE(controller.working()) << tick;
    }
    // The tenth tick lands on 300 s exactly, and the hold is over at that moment, not one tick
    // later.
    clock.advance(30s);
    EXPECT_TRUE(controller.working());
    finishRun();
    EXPECT_FALSE(runtime->error());
    const auto made = BackupStore::entries(destination);
    ASSERT_EQ(made.size(), 1U);
    EXPECT_FALSE(made[0].manifest.kind);
    EXPECT_TRUE(made[0].manifest.automatic);
    // dueSharedPlan cleared this date, so a value here comes from the run that the tick started.
    EXPECT_TRUE(controller.preferences().lastAutomatic);
}

TEST_F(BackupScheduler, TheSharedPlanStartsOnlyWhenItIsOnDueAndHasAFolder)
{
    // An unset sharedPlan follows the schedule's own switch, as the last row shows. A set one does
    // not replace it: true with the schedule off starts nothing, and false stops a schedule that
    // is on.
    const struct {
        const char* what;
        std::optional<bool> sharedPlan;
        bool enabled;
        // Only whether it is empty matters; any other text stands for `destination`.
        std::string folder;
        bool starts;
    } cases[] = {
        {"on, but the schedule off: never due", true, false, "backups", false},
        {"off", false, true, "backups", false},
        {"no folder", std::nullopt, true, "", false},
        {"on by the schedule", std::nullopt, true, "backups", true},
    };
    for (const auto& example : cases) {
        dueSharedPlan(example.folder.empty() ? "" : destination);
        auto preferences = controller.preferences();
        preferences.sharedPlan = example.sharedPlan;
        preferences.enabled = example.enabled;
        controller.setPreferences(preferences);
        // Called directly, without the timer, so each case is decided by one tick at the present
        // time.
        controller.schedulerTick();
        EXPECT_EQ(controller.working(), example.starts) << example.what;
        finishRun();
    }
    // Counted over all the cases, so the single backup is the one from the last row.
    EXPECT_EQ(BackupStore::entries(destination).size(), 1U);
}

using ResourcePlan = EngineBackups;

// TEST_F takes the suite's name from the class as written, so the alias gives this test a suite
// apart from others on EngineBackups.
TEST_F(ResourcePlan, InResourceModeATickBacksUpTheChosenResourcesWhileTheRuntimeIsReady)
{
    using Resources = std::set<SharedBackupResource>;
    // An empty set of resources is a choice of nothing, while no set means all four. In the last
    // row fullBackup is set, so the older volumesOnly is ignored and the kind is "resources".
    const struct {
        const char* what;
        std::optional<bool> fullBackup;
        std::optional<bool> volumesOnly;
        std::optional<Resources> resources;
        std::optional<std::string> kind; // none: nothing starts
    } cases[] = {
        {"an empty choice", false, std::nullopt, Resources{}, std::nullopt},
        {"the older volumes-only setting", std::nullopt, true, std::nullopt, "volumes"},
        {"the volumes alone", false, std::nullopt, Resources{SharedBackupResource::volumes}, "volumes"},
        {"all four by default", false, true, std::nullopt, "resources"},
    };
    for (const auto& example : cases) {
        auto preferences = controller->preferences();
        preferences.folder = destination;
        preferences.enabled = true;
        preferences.sharedFullBackup = example.fullBackup;
        preferences.volumesOnly = example.volumesOnly;
        preferences.sharedResources = example.resources;
        preferences.enabledAt = controller->now().plusSeconds(-2 * 86'400);
        // Without this, the backup made by one row would keep the next from being due.
        preferences.lastAutomatic.reset();
        controller->setPreferences(preferences);
        // Backups of earlier rows stay in the folder, so the new one is found by comparing the
        // paths before and after.
        std::set<std::string> before;
        for (const auto& entry : BackupStore::entries(destination))
            before.insert(entry.url);
        controller->schedulerTick();
        EXPECT_EQ(controller->working(), example.kind.has_value()) << example.what;
        finishRun();
        std::vector<BackupEntry> made;
        for (auto& entry : BackupStore::entries(destination))
            if (!before.contains(entry.url))
                made.push_back(std::move(entry));
        if (!example.kind) {
            EXPECT_TRUE(made.empty()) << example.what;
            continue;
        }
        ASSERT_EQ(made.size(), 1U) << example.what << ": " << controller->status();
        EXPECT_EQ(made[0].manifest.kind, example.kind) << example.what;
        EXPECT_TRUE(made[0].manifest.automatic);
    }

    // Not while the engine is down; a full backup would not need it.
    auto preferences = controller->preferences();
    preferences.lastAutomatic.reset();
    controller->setPreferences(preferences);
    // The plan is due again and its other settings are those of the last row, which did start, so
    // the stopped engine is all that holds this tick back.
    runtime->setRunning(false);
    controller->schedulerTick();
    EXPECT_FALSE(controller->working());
    runtime->setRunning(true);
}

} // namespace
} // namespace qb::test
