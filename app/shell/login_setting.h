#pragma once

// The launch-at-login setting as the settings page shows it: the status the system reports and
// the text of the last failed change. The app keeps nothing of its own about the registration.

#include <optional>
#include <string>

#include <QObject>

#include "platform/login_item.h"

namespace qb {

class LaunchAtLoginSetting : public QObject {
    Q_OBJECT

public:
    // Reads the status. The login item outlives the setting.
    explicit LaunchAtLoginSetting(LoginItem& item, QObject* parent = nullptr);

    LoginItemStatus status() const { return status_; }
    // "Autostart konnte nicht geändert werden: " and the system's reason, in the app's language,
    // until the next change.
    const std::optional<std::string>& error() const { return error_; }
    // Enabled, or waiting for approval.
    bool isEnabled() const;

    // Registers or removes the app as wanted, when it is not so already, then reads the status
    // again: the switch shows what the system reports, not what was asked for.
    void setEnabled(bool wanted);
    void refreshStatus();
    void openLoginItems();

signals:
    void changed();

private:
    void show(LoginItemStatus status, std::optional<std::string> error);

    LoginItem& item_;
    LoginItemStatus status_;
    std::optional<std::string> error_;
};

} // namespace qb
