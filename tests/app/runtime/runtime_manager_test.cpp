// The runtime object as a whole: what a fresh one shows, and the detail panes.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/runtime/recovery_snapshots.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

using RuntimeConstruction = RuntimeFixture;

// The runtime is built but not started here, so the values below are what construction alone
// leaves behind.
TEST_F(RuntimeConstruction, AFreshRuntimeIsStoppedWithDefaultsAndTouchesNothing)
{
    const auto runtime = makeRuntime();

    EXPECT_EQ(runtime->settings(), RuntimeSettings::defaults());
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_EQ(runtime->assignedIP(), "VM ist gestoppt");
    // The escape is an em dash, which stands in for the version while the VM is stopped.
    EXPECT_EQ(runtime->engineVersion(), "\u2014");
    EXPECT_EQ(runtime->terminalStatus(), "Context noch nicht eingerichtet.");
    EXPECT_FALSE(runtime->running());
    EXPECT_FALSE(runtime->busy());
    EXPECT_FALSE(runtime->engineRecoveryAvailable());
    EXPECT_TRUE(runtime->containers().empty());
    EXPECT_TRUE(runtime->vmIPAddresses().empty());
    EXPECT_TRUE(runtime->shareMounts().empty());
    EXPECT_EQ(runtime->error(), std::nullopt);
    EXPECT_FALSE(runtime->isReady());

    // Nothing is written, locked or started.
    EXPECT_FALSE(files::exists(dataFolder));
    EXPECT_FALSE(files::exists(socketFolder));
    EXPECT_EQ(machines.created, 0);
    // A timer set up during construction would show here as a pending alarm on the test clock.
    EXPECT_EQ(clock.pendingAlarms(), 0U);
}

TEST_F(RuntimeConstruction, ACompleteRecoverySnapshotMakesTheRecoveryAvailable)
{
    // The order matters: image and disk are in place before the snapshot is taken, and the
    // snapshot before the runtime is made, since the runtime is asked without being started.
    writeImage(paths::join(dataFolder, "image"), "old");
    writeDisk(paths::join(dataFolder, "data.raw"), "old");
    RecoveryStore(dataFolder).createRecoverySnapshot({}, RecoveryKind::baseImage);

    EXPECT_TRUE(makeRuntime()->engineRecoveryAvailable());
}

TEST_F(RuntimeConstruction, EveryRuntimeHasItsOwnGeneration)
{
    // Both temporaries live until the comparison has ended, so the two runtimes exist side by side
    // and neither can take over the other's value.
    EXPECT_NE(makeRuntime()->generation(), makeRuntime()->generation());
}

TEST_F(RuntimeConstruction, AssigningDetailsResetsTheStructuredPanesAndASummaryAfterwardsStays)
{
    const auto runtime = makeRuntime();
    runtime->setContainerSummary(R"({"Id":"a"})");
    runtime->setGuestSummary(R"({"ready":true})");
    runtime->setInventorySummary(InventorySummary{.section = "Netzwerke", .data = "{}"});
    runtime->setContainerDetailMode(ContainerDetailMode::summary);

    // Recording begins after the setters above, so the list holds just what setDetails()
    // announces. The mode was moved to summary first so that its return to output counts as a
    // change.
    std::vector<RuntimeProperty> changes;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty p) { changes.push_back(p); });
    runtime->setDetails("logs");

    EXPECT_EQ(runtime->containerSummary(), std::nullopt);
    EXPECT_EQ(runtime->guestSummary(), std::nullopt);
    EXPECT_EQ(runtime->inventorySummary(), std::nullopt);
    EXPECT_EQ(runtime->containerDetailMode(), ContainerDetailMode::output);
    // Vectors compare element by element, so this fixes the order as well as the set: the details
    // come first, then the panes, then the mode.
    EXPECT_EQ(changes,
              (std::vector{RuntimeProperty::details, RuntimeProperty::guestSummary, RuntimeProperty::inventorySummary,
                           RuntimeProperty::containerSummary, RuntimeProperty::containerDetailMode}));

    // The same text again still resets the panes, but announces no change of itself.
    runtime->setGuestSummary(R"({"ready":true})");
    // The setter above announced a change of its own, which must not be counted as coming from
    // setDetails().
    changes.clear();
    runtime->setDetails("logs");
    EXPECT_EQ(runtime->guestSummary(), std::nullopt);
    // The other two summaries and the mode already have their reset values, so they stay silent as
    // well. A notification means that a value really changed.
    EXPECT_EQ(changes, std::vector{RuntimeProperty::guestSummary});

    // Callers that want both must set the details first and the summary second, because the
    // reverse order would wipe the summary.
    runtime->setContainerSummary(R"({"Id":"b"})");
    EXPECT_EQ(runtime->containerSummary(), R"({"Id":"b"})");
}

TEST_F(RuntimeConstruction, ABusyHoldIsRefusedWhileTheRuntimeIsHeldAndClearsBusyAtItsEnd)
{
    const auto runtime = makeRuntime();
    {
        auto hold = runtime->holdBusy();
        ASSERT_TRUE(hold);
        EXPECT_TRUE(runtime->busy());
        EXPECT_FALSE(runtime->holdBusy()) << "a second hold never runs beside the first";
    }
    EXPECT_FALSE(runtime->busy());

    {
        // The hold needs a name. A discarded temporary would end at once, and the refusal below
        // would have nothing to run into.
        const auto command = runtime->holdCommandRunning();
        EXPECT_FALSE(runtime->holdBusy());
    }
    {
        const auto backup = runtime->holdBackup();
        EXPECT_FALSE(runtime->holdBusy());
    }
    // Neither the two refused attempts nor the end of the command and backup holds may leave busy
    // set.
    EXPECT_FALSE(runtime->busy());

    // A hold that outlives the runtime does nothing.
    std::optional<RuntimeManager::BusyHold> late;
    {
        auto gone = makeRuntime();
        auto taken = gone->holdBusy();
        ASSERT_TRUE(taken);
        // The hold moves to the outer scope while its runtime is destroyed at the closing brace.
        // Resetting it afterwards runs its destructor with no runtime left. No expectation
        // follows, because the test is that this ends without touching the dead object.
        late.emplace(std::move(*taken));
    }
    late.reset();
}

TEST_F(RuntimeConstruction, ABackupHoldGivesItsMaintenanceBackOnceAndLeavesALaterOneStanding)
{
    const auto runtime = makeRuntime();
    std::vector<RuntimeProperty> changes;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty p) { changes.push_back(p); });
    {
        auto hold = runtime->holdBackup();
        EXPECT_TRUE(runtime->backupInProgress());
        EXPECT_TRUE(runtime->engineMaintenance());
        EXPECT_TRUE(hold.ownsMaintenance());
        // Taking the hold announces the backup before the maintenance, and each of them once.
        EXPECT_EQ(changes, (std::vector{RuntimeProperty::backupInProgress, RuntimeProperty::engineMaintenance}));
    }
    EXPECT_FALSE(runtime->backupInProgress());
    EXPECT_FALSE(runtime->engineMaintenance());

    auto hold = runtime->holdBackup();
    // This gives back the maintenance early, while the backup itself stays in progress until the
    // hold ends.
    hold.releaseMaintenance();
    EXPECT_FALSE(hold.ownsMaintenance());
    EXPECT_FALSE(runtime->engineMaintenance());
    EXPECT_TRUE(runtime->backupInProgress());
    runtime->setEngineMaintenance(true); // another maintenance took the engine since
    // The hold has already given its maintenance back, so this second call must do nothing.
    // Otherwise it would clear the flag that the other maintenance has just set.
    hold.releaseMaintenance();
    {
        // The move hands the duty to a local that ends at the brace. The emptied outer hold lives
        // on to the end of the test and has nothing more to release.
        const auto ended = std::move(hold);
    }
    EXPECT_FALSE(runtime->backupInProgress());
    EXPECT_TRUE(runtime->engineMaintenance());
}

TEST_F(RuntimeConstruction, EachHoldOfTheRuntimeAnswersWhetherVMOperationsMayStartAndTheAppMayQuit)
{
    using Hold = RuntimeManager::QuitHold;
    struct Case {
        const char* name;
        // Called with true to enter the state and with false to leave it again.
        std::function<void(RuntimeManager&, bool)> set;
        bool mayStartVMOperation;
        bool idle;
        Hold quit;
    };
    // The answers are independent of each other. A backup lets VM operations start but holds back
    // quitting, a tracked operation makes the runtime not idle yet holds back neither, and a
    // running VM alone changes none of them.
    const std::vector<Case> cases = {
        {"nothing", [](RuntimeManager&, bool) {}, true, true, Hold::none},
        {"busy", [](RuntimeManager& r, bool on) { r.setBusy(on); }, false, false, Hold::vmOperation},
        {"command", [](RuntimeManager& r, bool on) { r.setCommandRunning(on); }, false, false, Hold::command},
        {"maintenance", [](RuntimeManager& r, bool on) { r.setEngineMaintenance(on); }, false, false,
         Hold::vmOperation},
        {"backup", [](RuntimeManager& r, bool on) { r.setBackupInProgress(on); }, true, false, Hold::vmOperation},
        {"operation", [](RuntimeManager& r, bool on) { r.setActiveOperations(on ? 1 : 0); }, true, false, Hold::none},
        {"running", [](RuntimeManager& r, bool on) { r.setRunning(on); }, true, true, Hold::none},
    };
    const auto runtime = makeRuntime();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.set(*runtime, true);
        EXPECT_EQ(runtime->mayStartVMOperation(), each.mayStartVMOperation);
        EXPECT_EQ(runtime->isIdle(), each.idle);
        EXPECT_EQ(runtime->quitHold(), each.quit);
        EXPECT_EQ(runtime->mayQuit(), each.quit == Hold::none);
        // The rows share one runtime, so each must undo its state. Maintenance left on, for
        // example, would turn the backup row's mayStartVMOperation() to false.
        each.set(*runtime, false);
    }

    // A command comes first when it runs beside a VM operation.
    runtime->setBusy(true);
    runtime->setCommandRunning(true);
    EXPECT_EQ(runtime->quitHold(), Hold::command);
}

} // namespace
} // namespace qb::test
