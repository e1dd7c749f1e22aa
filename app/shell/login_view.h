#pragma once

// The launch-at-login block of the settings page: the switch, its explanation, the approval hint
// while the system waits for the user's consent, and the last failure in red. It reads the
// system's status each time it is shown and whenever the app becomes active.

#include <QWidget>

#include "app/shell/login_setting.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace qb {

class LaunchAtLoginSettings : public QWidget {
    Q_OBJECT

public:
    // The setting outlives the block.
    explicit LaunchAtLoginSettings(LaunchAtLoginSetting& setting, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    LaunchAtLoginSetting& setting_;
    QAbstractButton* toggle_ = nullptr;
    QLabel* approval_ = nullptr;
    QPushButton* openLoginItems_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace qb
