#pragma once

// The sheet in which the user sets up the backup plan of one container or volume: its folder,
// its schedule and how many versions it keeps, or removes the stored plan. It edits a copy of
// the plan; only "Speichern" stores it (BackupController::savePlan), and only "Backup-Plan
// entfernen" removes the stored one. Both are greyed out while the backup engine cannot start;
// everything else stays editable.

#include <functional>

#include <QWidget>

#include "app/backup/backup_preferences.h"
#include "app/dashboard/logic/backup_plans.h"

class QLabel;
class QPushButton;

namespace qb {

class BackupController;
class BackupScheduleControls;
class Sheet;

class IndividualBackupEditor : public QWidget {
    Q_OBJECT
public:
    // `dismiss` closes the sheet; it is called after "Speichern", "Abbrechen" and the removal.
    IndividualBackupEditor(BackupController& controller, IndividualBackupTarget target, IndividualBackupPlan plan,
                           std::function<void()> dismiss, QWidget* parent = nullptr);

    const IndividualBackupPlan& plan() const { return plan_; }
    BackupScheduleControls& schedule() const { return *schedule_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPlan();
    void follow();
    void setFolder(const std::string& folder);
    void save();
    void removePlan();

    BackupController& controller_;
    const IndividualBackupTarget target_;
    IndividualBackupPlan plan_;
    std::function<void()> dismiss_;
    BackupScheduleControls* schedule_;
    QLabel* folder_;
    QPushButton* clearFolder_;
    QPushButton* remove_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace qb
