#pragma once

// The app-update check: on request, and once a day while automatic checks are on, it reads the
// update feed, tells the user of a newer build and opens its download address in the browser.
// It never downloads or installs anything itself. One controller per process, on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/shell/update_feed.h"
#include "platform/desktop.h"
#include "shared/preferences.h"

namespace qb {

// How the check speaks to the user. Each alert resumes the check once it is closed; its texts
// come from the feed and are plain text.
class UpdateAlerts {
public:
    UpdateAlerts() = default;
    UpdateAlerts(const UpdateAlerts&) = delete;
    UpdateAlerts& operator=(const UpdateAlerts&) = delete;
    virtual ~UpdateAlerts() = default;

    // `title` and `text` with one button "OK".
    virtual QCoro::Task<> presentAlert(std::string title, std::string text) = 0;
    // "Neue App-Version verfügbar" with "Download öffnen" and "Später"; true for the download.
    virtual QCoro::Task<bool> presentUpdateAlert(AppUpdate update) = 0;
};

class AppUpdateController : public QObject {
    Q_OBJECT

public:
    // What main chooses. The references outlive the controller.
    struct Services {
        Preferences& preferences;
        UpdateAlerts& alerts;
        Desktop& desktop; // opens the download address
        UpdateFeed feed = UpdateFeed::standard();
        // "CFBundleVersion" of the running app's Info.json, as text; none when it has none.
        std::optional<std::string> installedBuild{};
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // Reads "AppUpdateAutomaticChecks" (missing: off) and "AppUpdateLastChecked".
    explicit AppUpdateController(Services services, QObject* parent = nullptr);

    bool checking() const { return checking_; }
    // The newer build that the last successful check found.
    const std::optional<AppUpdate>& available() const { return available_; }
    // The running or last check's status text, in the app's language; empty after the start.
    const std::string& message() const { return message_; }
    const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
    bool automaticChecks() const { return automaticChecks_; }

    // Stores the switch; switching on checks at once when a check is due.
    void setAutomaticChecks(bool enabled);

    // Starts a check, one that tells every outcome when `notify` holds. During a check it only
    // makes that check tell its outcome, when `notify` holds.
    void check(bool notify);
    // A silent check when automatic checks are on and the last attempt is a day old.
    void checkIfDue();
    // checkIfDue now and then every hour; only the first call does something.
    void startAutomaticChecks();
    // Opens the available build's download address; nothing without one.
    QCoro::Task<> openDownload();

signals:
    // After any of the values above changed.
    void changed();

private:
    static QCoro::Task<> runCheck(QPointer<AppUpdateController> self);
    QCoro::Task<> checkOnce();
    QCoro::Task<> announce(const AppUpdate& update);
    std::optional<QDateTime> storedDate(const char* key) const;
    void storeDate(const char* key, const QDateTime& date);

    Services services_;
    bool checking_ = false;
    std::optional<AppUpdate> available_;
    std::string message_;
    std::optional<QDateTime> lastChecked_;
    bool automaticChecks_ = false;
    bool notifyWhenFinished_ = false;
    QTimer* timer_ = nullptr;
};

} // namespace qb
