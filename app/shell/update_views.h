#pragma once

// The update check on screen: the settings block with the automatic switch, the check button,
// the download button and the last check's status, and the check's alerts. Every text that comes
// from the feed is shown as plain text.

#include <QWidget>

#include "app/shell/update_controller.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace qb {

class Spinner;

class AppUpdateSettings : public QWidget {
    Q_OBJECT

public:
    // The controller outlives the block.
    explicit AppUpdateSettings(AppUpdateController& updates, QWidget* parent = nullptr);

private:
    void showState();

    AppUpdateController& updates_;
    QAbstractButton* automatic_ = nullptr;
    QPushButton* check_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPushButton* download_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* lastChecked_ = nullptr;
};

// The alerts as message boxes, each brought to the front and awaited without a nested loop.
class MessageBoxUpdateAlerts final : public UpdateAlerts {
public:
    QCoro::Task<> presentAlert(std::string title, std::string text) override;
    QCoro::Task<bool> presentUpdateAlert(AppUpdate update) override;
};

} // namespace qb
