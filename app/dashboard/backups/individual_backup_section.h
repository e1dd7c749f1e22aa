#pragma once

// The individual plans of the backup page, shown while the shared plan is off: every stored plan
// with its state, folder, next date and last error, by containers and volumes. Each row opens
// the plan editor, backs its target up now, removes the plan, and, for a container that was made
// anew under the same name, moves the plan to the new container. "Backup-Einträge hinzufügen …"
// opens the picker of the containers and volumes that have no plan yet.
//
// Everything is derived from the published state of the runtime and its backup controller; the
// rows are updated in place, so that focus and an open picker survive the polls.

#include <map>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/backup/backup_preferences.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qb {

class BackupController;
class DashboardModel;
class IndividualBackupPicker;
class RuntimeManager;
class Sheet;

class IndividualBackupSection : public QWidget {
    Q_OBJECT
public:
    IndividualBackupSection(DashboardModel& model, QWidget* parent = nullptr);
    ~IndividualBackupSection() override;

    QPushButton* addButton() const { return add_; }
    // The open picker, if any.
    IndividualBackupPicker* picker() const;
    // Whether the picker of new targets is shown.
    bool choosingTargets() const { return picker() != nullptr; }

private:
    struct Row;

    void follow();
    void place(QVBoxLayout* layout, QLabel* heading, const std::vector<IndividualBackupTarget>& targets);
    Row& row(const IndividualBackupTarget& target);
    static QWidget* rowInformation(Row& row);
    static QWidget* rowActions(Row& row);
    void followRow(const Row& row, const std::string& id);
    void fill(Row& row, const IndividualBackupTarget& target, bool available);
    void backUpNow(const IndividualBackupTarget& target);
    void choose();

    DashboardModel& model_;
    RuntimeManager& runtime_;
    BackupController& controller_;
    QPushButton* add_;
    QLabel* empty_;
    QLabel* containersHeading_;
    QLabel* volumesHeading_;
    QVBoxLayout* containerRows_;
    QVBoxLayout* volumeRows_;
    std::map<std::string, std::unique_ptr<Row>> rows_; // by target id
    QPointer<Sheet> pickerSheet_;
    QPointer<IndividualBackupPicker> picker_;
};

} // namespace qb
