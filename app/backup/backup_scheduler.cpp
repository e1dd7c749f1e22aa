// The scheduler and the exclusive runs: one tick every 30 seconds starts at most one backup, and
// every backup, restore and import runs alone, with the runtime's engine held in maintenance.

#include <chrono>
#include <exception>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/runtime/runtime_manager.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration tickInterval = 30s;
constexpr double holdSeconds = 300;

} // namespace

void BackupController::startScheduler()
{
    if (timer_)
        return;
    nextTick_ = clock_.now() + tickInterval;
    armScheduler();
}

void BackupController::armScheduler()
{
    // The alarm belongs to the controller and ends with it, so it never rings for one that is
    // gone. The one that rings is kept until the next ring: it must not end inside its own call.
    ringing_ = std::move(timer_);
    timer_ = clock_.alarm(nextTick_, [this] {
        // Ticks keep their rhythm: a late ring does not move the ones after it.
        const auto current = clock_.now();
        while (nextTick_ <= current)
            nextTick_ += tickInterval;
        armScheduler();
        schedulerTick();
    });
}

void BackupController::schedulerTick()
{
    if (!canStart())
        return;
    const Date current = now();
    // While the shared plan is on, the individual plans never run by schedule.
    if (!preferences_.sharedPlanMode()) {
        runDueIndividualPlan(current);
        return;
    }
    if (retryAfter > current || !preferences_.isDue(current))
        return;
    if (preferences_.makesFullBackups()) {
        startFullBackup(true); // with the VM running or not
        return;
    }
    if (!preferences_.effectiveResources().empty() && runtime_.isReady())
        startResourceBackup(true);
}

void BackupController::startFullBackup(bool automatic)
{
    if (preferences_.folder.empty())
        return;
    runExclusive([this, destination = preferences_.folder, automatic, settings = runtime_.settings()]() {
        return performFullBackup(destination, automatic, settings);
    });
}

void BackupController::startResourceBackup(bool automatic)
{
    const auto resources = preferences_.effectiveResources();
    if (!runtime_.isReady() || preferences_.folder.empty() || resources.empty())
        return;
    runExclusive(
        [this, destination = preferences_.folder, automatic, kind = preferences_.resourceBackupKind(), resources,
         keep = preferences_.keep]() { return performResourceBackup(destination, automatic, kind, resources, keep); });
}

void BackupController::runExclusive(std::function<QCoro::Task<>()> operation)
{
    if (!canStart())
        return;
    setStatus(localized("Bitte warten …"));
    setWorking(true);
    runtimeHold.emplace(runtime_.holdBackup());
    TaskHandle::start([guard = QPointer(this), operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (failure)
            guard->failExclusive(failure);
        guard->finishExclusive();
    });
}

void BackupController::failExclusive(const std::exception_ptr& error)
{
    const std::string text = describe(error);
    setStatus(text);
    runtime_.setError(text);
    retryAfter = now().plusSeconds(holdSeconds);
}

void BackupController::finishExclusive()
{
    setWorking(false);
    setBackground(false);
    runtimeHold.reset();
}

void BackupController::chooseFolder(const std::optional<std::string>& chosen)
{
    if (!chosen)
        return;
    auto updated = preferences_;
    updated.folder = *chosen;
    setPreferences(std::move(updated));
}

} // namespace qb
