/*
 * Decides when an update check runs and turns its outcome into state, stored preferences and
 * alerts. check() sets checking_ and starts runCheck, which awaits checkOnce; that one reads the
 * feed, compares builds and hands a newer one to announce. checking_ stays set until the alerts
 * are closed, so a request arriving in the meantime joins the running check. The controller may be
 * destroyed during a wait, so a coroutine looks at a QPointer before it touches members again.
 */
#include "app/shell/update_controller.h"

#include <exception>
#include <utility>

#include "shared/failure.h"
#include "shared/integers.h"
#include "shared/texts.h"

namespace qb {
namespace {

constexpr const char* automaticChecksKey = "AppUpdateAutomaticChecks";
constexpr const char* lastAttemptKey = "AppUpdateLastAttempt";
constexpr const char* lastCheckedKey = "AppUpdateLastChecked";
constexpr const char* lastNotifiedBuildKey = "AppUpdateLastNotifiedBuild";
constexpr qint64 day = 86'400;
constexpr std::chrono::hours hourly{1};

} // namespace

AppUpdateController::AppUpdateController(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    const json::Value* automatic = services_.preferences.find(automaticChecksKey);
    automaticChecks_ = automatic != nullptr && automatic->is_boolean() && automatic->get<bool>();
    lastChecked_ = storedDate(lastCheckedKey);
}

void AppUpdateController::setAutomaticChecks(bool enabled)
{
    // Compared before the assignment, which would hide the difference. The preference is written
    // even when nothing changed.
    const bool change = automaticChecks_ != enabled;
    automaticChecks_ = enabled;
    services_.preferences.set(automaticChecksKey, enabled);
    if (change)
        emit changed();
    if (enabled)
        checkIfDue();
}

void AppUpdateController::check(bool notify)
{
    if (checking_) {
        // A joining request can only raise the flag: a click during a silent check makes it speak,
        // while a silent request never mutes a manual one.
        notifyWhenFinished_ = notifyWhenFinished_ || notify;
        return;
    }
    checking_ = true;
    notifyWhenFinished_ = notify;
    message_ = localized("App-Updates werden gesucht …");
    // Stored before the outcome is known, so a failed check also counts as the day's attempt.
    storeDate(lastAttemptKey, services_.now());
    emit changed();
    // Not awaited: a QCoro task starts at once and runs on after its Task object is gone.
    runCheck(QPointer(this));
}

void AppUpdateController::checkIfDue()
{
    if (!automaticChecks_)
        return;
    const auto lastAttempt = storedDate(lastAttemptKey);
    // 86,399 s after the last attempt nothing happens; at 86,400 s the check starts.
    if (!lastAttempt || lastAttempt->secsTo(services_.now()) >= day)
        check(false);
}

void AppUpdateController::startAutomaticChecks()
{
    if (timer_ != nullptr)
        return;
    checkIfDue();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::VeryCoarseTimer);
    connect(timer_, &QTimer::timeout, this, &AppUpdateController::checkIfDue);
    timer_->start(hourly);
}

QCoro::Task<> AppUpdateController::openDownload()
{
    if (!available_)
        co_return;
    co_await services_.desktop.openURL(available_->downloadURL);
}

QCoro::Task<> AppUpdateController::runCheck(QPointer<AppUpdateController> self)
{
    co_await self->checkOnce();
    if (!self)
        co_return;
    self->checking_ = false;
    emit self->changed();
}

QCoro::Task<> AppUpdateController::checkOnce()
{
    const QPointer self(this);
    std::optional<AppUpdate> update;
    std::string failure;
    try {
        const auto installed = signedInteger(services_.installedBuild.value_or(""));
        if (!installed || *installed <= 0)
            throw AppFailure(localized("Die installierte Buildnummer ist ungültig."));
        update = co_await AppUpdate::fetch(services_.feed);
        if (!self)
            co_return;
        // With build 120 installed, a feed naming 120 or 119 leaves no update; 121 stays.
        if (update->build <= *installed)
            update.reset();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // Needed besides the test inside the try block: fetch may also throw after the controller is
    // gone.
    if (!self)
        co_return;

    // A failure leaves available_ and lastChecked_ alone, so a build found earlier can still be
    // downloaded.
    if (!failure.empty()) {
        message_ = localized("App-Updateprüfung fehlgeschlagen: ") + failure;
        emit changed();
        if (notifyWhenFinished_)
            co_await services_.alerts.presentAlert(localized("Updateprüfung fehlgeschlagen"), message_);
        co_return;
    }
    lastChecked_ = services_.now();
    storeDate(lastCheckedKey, *lastChecked_);
    // Also assigned when empty, which drops a build that the feed no longer offers.
    available_ = update;
    if (!update) {
        message_ = localized("Quillbarrow ist aktuell.");
        emit changed();
        if (notifyWhenFinished_)
            co_await services_.alerts.presentAlert(localized("Keine neue App-Version"), message_);
        co_return;
    }
    message_ = localized("Version %1 (Build %2) ist verfügbar.", {update->version, std::to_string(update->build)});
    emit changed();
    co_await announce(*update);
}

// A manual check shows every newer build; an automatic one only a build it has not shown yet.
QCoro::Task<> AppUpdateController::announce(const AppUpdate& update)
{
    if (!notifyWhenFinished_) {
        const json::Value* notified = services_.preferences.find(lastNotifiedBuildKey);
        const std::int64_t shown =
            notified != nullptr && notified->is_number_integer() ? notified->get<std::int64_t>() : 0;
        // After build 121 was shown, an automatic check stays silent for 121 and speaks again for
        // 122. Without a stored number, 0 lies below every build that decode accepts.
        if (shown >= update.build)
            co_return;
    }
    // Manual checks store it too, so a build shown on request is not announced again by an
    // automatic check.
    services_.preferences.set(lastNotifiedBuildKey, update.build);
    const QPointer self(this);
    if (co_await services_.alerts.presentUpdateAlert(update) && self)
        co_await services_.desktop.openURL(update.downloadURL);
}

std::optional<QDateTime> AppUpdateController::storedDate(const char* key) const
{
    const json::Value* stored = services_.preferences.find(key);
    if (stored == nullptr || !stored->is_string())
        return std::nullopt;
    // Unreadable text counts as no date, which makes checkIfDue treat a check as due.
    const QDateTime date = QDateTime::fromString(QString::fromStdString(stored->get<std::string>()), Qt::ISODateWithMs);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

void AppUpdateController::storeDate(const char* key, const QDateTime& date)
{
    services_.preferences.set(key, date.toUTC().toString(Qt::ISODateWithMs).toStdString());
}

} // namespace qb
