/*
 * Holds the backup preferences and the errors of individual plans as published state and stores
 * the preferences on disk. The constructor starts from a fallback and reads the file off the main
 * thread; finishLoading then admits edits, which setPreferences refuses before. An edit is
 * published first and then passed to savePreferences, whose single writer task stores the newest
 * record. The tasks hold the controller through a QPointer and test it after each wait, since it
 * may be gone by then.
 */
#include "app/backup/backup_controller.h"

#include <exception>
#include <system_error>

#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/settings.h"

namespace qb {
namespace {

std::string preferencesFile()
{
    return paths::join(RuntimeSettings::directory(), "backups.json");
}

bool decodes(std::string_view bytes)
{
    try {
        json::decode<BackupPreferences>(bytes);
        return true;
    } catch (const json::Error&) {
        return false;
    }
}

// The stored record; nothing for a file that is missing, cannot be read or does not decode.
std::optional<BackupPreferences> readPreferences(const std::string& file)
{
    try {
        const auto bytes = files::readIfPresent(file);
        if (!bytes)
            return std::nullopt;
        return json::decode<BackupPreferences>(*bytes);
    } catch (const std::system_error&) {
        return std::nullopt;
    } catch (const json::Error&) {
        return std::nullopt;
    }
}

void writePreferences(const std::string& folder, const std::string& file, const std::string& bytes)
{
    files::createFolders(folder, 0700);
    // Must come before the write, which replaces the file and would leave nothing to keep.
    files::keepUnreadable(file, decodes);
    files::writeAtomically(file, bytes, 0600);
}

} // namespace

// Members are initialized in the order of their declaration: clock_ must stay ahead of
// preferences_, whose fallback calls now().
BackupController::BackupController(RuntimeManager& runtime, Clock& clock, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , clock_(clock)
    , preferences_(BackupPreferences::fallback(now()))
{
    loading_ =
        TaskHandle::start([guard = QPointer(this), file = preferencesFile()](CancellationToken) -> QCoro::Task<> {
            auto stored = co_await async::runBlocking([file] { return readPreferences(file); });
            if (guard)
                guard->finishLoading(std::move(stored));
        });
}

BackupController::~BackupController() = default;

void BackupController::finishLoading(std::optional<BackupPreferences> stored)
{
    // Set before the notice, so that a listener asking loaded() gets true.
    loaded_ = true;
    if (stored)
        assign(preferences_, std::move(*stored), BackupProperty::preferences);
    else
        emit changed(BackupProperty::preferences); // loaded: the fallback stands
}

void BackupController::setPreferences(BackupPreferences value)
{
    if (!loaded_)
        return;
    assign(preferences_, std::move(value), BackupProperty::preferences);
    savePreferences();
}

void BackupController::setIndividualError(const std::string& key, std::string text)
{
    // Works on a copy so that assign can compare old and new and stay silent when the same text is
    // set again.
    auto errors = individualErrors_;
    errors[key] = std::move(text);
    assign(individualErrors_, std::move(errors), BackupProperty::individualErrors);
}

void BackupController::clearIndividualError(const std::string& key)
{
    if (!individualErrors_.contains(key))
        return;
    auto errors = individualErrors_;
    errors.erase(key);
    assign(individualErrors_, std::move(errors), BackupProperty::individualErrors);
}

void BackupController::savePreferences()
{
    // One slot, not a queue: if B and then C arrive while A is being written, C replaces B and
    // only A and C are written.
    pendingSave_ = preferences_;
    if (saving_.active())
        return; // The writer takes it up after the write under way.
    saving_ = TaskHandle::start([guard = QPointer(this)](CancellationToken) -> QCoro::Task<> {
        while (guard && guard->pendingSave_) {
            const BackupPreferences record = std::move(*guard->pendingSave_);
            // A moved-from optional still counts as filled, so without this the loop would not
            // end. Emptied before the wait, the slot can take a newer record for the next round.
            guard->pendingSave_.reset();
            try {
                co_await async::runBlocking(
                    [folder = RuntimeSettings::directory(), file = preferencesFile(),
                     bytes = json::write(record.toJson())] { writePreferences(folder, file, bytes); });
            } catch (const std::exception& error) {
                if (guard)
                    guard->setStatus(describe(error));
            }
        }
    });
}

bool BackupController::canStart() const
{
    return loaded_ && !working_ && runtime_.isIdle();
}

void BackupController::removePlan(IndividualBackupTarget::Kind kind, const std::string& reference)
{
    if (!canStart())
        return;
    // canStart() implies loaded_, so setPreferences below does not refuse the change.
    const std::string key = planKey(kind, reference);
    auto updated = preferences_;
    if (updated.individualPlans)
        updated.individualPlans->erase(key);
    setPreferences(std::move(updated));
    individualRetryAfter.erase(key);
    clearIndividualError(key);
}

BackupController& RuntimeManager::backups()
{
    if (backups_ == nullptr)
        backups_ = new BackupController(*this, services_.clock, this);
    return *backups_;
}

} // namespace qb
