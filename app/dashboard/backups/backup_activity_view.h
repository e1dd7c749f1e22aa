#pragma once

// The banner along the top of the dashboard's page area while the backup engine runs one of its
// exclusive operations (a backup, a restore, an import): a spinner, "Backup läuft" or, once a full
// backup copies its clone with the VM running again, "Backup im Hintergrund", and the engine's
// progress text. Otherwise it is hidden and takes no room.

#include <QWidget>

class QLabel;

namespace qb {

class BackupController;
class SummaryText;

class BackupActivityView : public QWidget {
    Q_OBJECT

public:
    // The controller outlives the banner.
    explicit BackupActivityView(BackupController& controller, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    SummaryText* status() const { return status_; }

private:
    void follow();

    BackupController& controller_;
    QLabel* title_;
    SummaryText* status_;
};

} // namespace qb
