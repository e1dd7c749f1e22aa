#pragma once

// The sheet of the individual plans section that adds plans: it lists the containers and volumes
// that have none yet, lets the user tick any of them (all, none, or a container with the volumes
// it mounts and a volume with the containers that use it), and "Hinzufügen" asks the backup
// controller for a default plan of each ticked target. The ticks are kept by target id while the
// offered list changes under it; only offered targets count and are added.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "app/backup/backup_preferences.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qb {

class BackupController;
class RuntimeManager;

class IndividualBackupPicker : public QWidget {
    Q_OBJECT
public:
    // `dismiss` closes the sheet; it is called after "Abbrechen" and "Hinzufügen".
    IndividualBackupPicker(RuntimeManager& runtime, BackupController& controller,
                           std::vector<IndividualBackupTarget> targets, std::function<void()> dismiss,
                           QWidget* parent = nullptr);
    ~IndividualBackupPicker() override;

    // The offered targets anew: rows are kept, added or removed in place, the ticks stay.
    void setTargets(std::vector<IndividualBackupTarget> targets);

    const std::set<std::string>& selection() const { return selection_; }
    QCheckBox* toggle(const std::string& id) const;
    // The row's "Volumes" or "Container" button, if it has one.
    QToolButton* relatedButton(const std::string& id) const;
    QPushButton* deselectAllButton() const { return none_; }
    QPushButton* selectAllButton() const { return all_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row;

    void follow();
    void place(QVBoxLayout* layout, QLabel* heading, const std::vector<IndividualBackupTarget>& targets);
    Row& row(const IndividualBackupTarget& target);
    void select(const std::set<std::string>& ids);
    void add();

    RuntimeManager& runtime_;
    BackupController& controller_;
    std::vector<IndividualBackupTarget> targets_;
    std::function<void()> dismiss_;
    std::set<std::string> selection_;
    std::map<std::string, std::unique_ptr<Row>> rows_;
    QLabel* containersHeading_;
    QLabel* volumesHeading_;
    QVBoxLayout* containerRows_;
    QVBoxLayout* volumeRows_;
    QPushButton* none_;
    QPushButton* all_;
    QPushButton* cancel_;
    QPushButton* add_;
};

} // namespace qb
