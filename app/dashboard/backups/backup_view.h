#pragma once

// The Backups page: the section "Automatische Backups", with the shared plan (its folder, full
// backups or a choice of Docker resources, its schedule and retention) or, while that is off, the
// individual plans; then the section "Backups wiederherstellen"; then the backup engine's status.
// The whole form is greyed out while the engine cannot start.
//
// The page keeps no settings of its own: it shows the backup controller's preferences and writes
// each of the user's changes into them at once, which saves them. Showing the page writes
// nothing. The controls are updated in place, so that focus and an open picker survive the
// controller's publications and the runtime's polls.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "app/dashboard/logic/backup_plans.h"

class QLabel;
class QPushButton;

namespace qb {

class BackupController;
class BackupRestoreSection;
class BackupScheduleControls;
class Confirmation;
class DashboardModel;
class GroupedForm;
class IndividualBackupSection;
class RuntimeManager;
class SummaryText;
class Switch;

class BackupView : public QWidget {
    Q_OBJECT

public:
    // The model outlives the page.
    BackupView(DashboardModel& model, QWidget* parent = nullptr);
    ~BackupView() override;
    BackupView(const BackupView&) = delete;
    BackupView& operator=(const BackupView&) = delete;

    BackupScheduleControls& schedule() const { return *schedule_; }
    IndividualBackupSection* individualSection() const { return individual_; }
    BackupRestoreSection* restoreSection() const { return restore_; }
    // The question before a full backup by hand, while it is open.
    Confirmation* backupConfirmation() const;

private:
    void follow();
    void removeFolder();
    void startSharedBackup();
    void askForFullBackup();
    void addSharedPlanRows(GroupedForm& plan);
    void connectEdits();
    // Changes the preferences as `change` says, which publishes and saves them.
    void edit(const std::function<void(BackupPreferences&)>& change);

    RuntimeManager& runtime_;
    BackupController& controller_;
    QWidget* form_ = nullptr;
    Switch* sharedPlan_ = nullptr;
    std::vector<QWidget*> sharedRows_; // every row of the shared plan
    QWidget* individualRow_ = nullptr;
    IndividualBackupSection* individual_ = nullptr;
    SummaryText* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QPushButton* clearFolder_ = nullptr;
    QPushButton* backUpNow_ = nullptr;
    BackupScheduleControls* schedule_ = nullptr;
    Switch* fullBackup_ = nullptr;
    QWidget* fullNote_ = nullptr;
    std::map<SharedBackupResource, Switch*> resources_;
    std::vector<QWidget*> resourceRows_; // the four switches and their note
    QWidget* nextBackupRow_ = nullptr;
    QLabel* nextBackup_ = nullptr;
    BackupRestoreSection* restore_ = nullptr;
    QWidget* statusRow_ = nullptr;
    SummaryText* status_ = nullptr;
    QPointer<Confirmation> confirmBackup_;
};

} // namespace qb
