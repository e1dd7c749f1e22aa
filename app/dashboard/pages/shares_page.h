#pragma once

// The page of the host folders shared into the VM: where they appear in the VM, the automatic
// sharing of the /Users and /Volumes areas, adding a folder, and one section per share with its
// host path, its path in the VM, its warnings, its read-only switch and its open and remove
// buttons. Every edit goes into the runtime's settings and ends in RuntimeManager::applyShares;
// while the VM runs only adding and opening are possible. The page keeps no state of its own and
// writes a setting only on a user's edit.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "shared/uuid.h"

class QAbstractButton;
class QCheckBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qb {

class DashboardModel;
class Launcher;
class RuntimeManager;
class Switch;

class SharesPage : public QWidget {
    Q_OBJECT

public:
    // The model outlives the page. Folders open through the model's launcher.
    explicit SharesPage(DashboardModel& model, QWidget* parent = nullptr);
    ~SharesPage() override;
    SharesPage(const SharesPage&) = delete;
    SharesPage& operator=(const SharesPage&) = delete;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row;

    void follow();
    void rebuildRows();
    void updateRow(Row& row);
    void chooseFolder();
    void setReadOnly(const Uuid& share, bool readOnly);
    void removeShare(const Uuid& share);
    void applyShares();

    RuntimeManager& runtime_;
    Launcher* launcher_;
    Switch* usersSwitch_;
    Switch* volumesSwitch_;
    QLabel* imageHint_;
    QPushButton* addFolder_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::unique_ptr<Row>> rows_;
    QPointer<QFileDialog> folderDialog_;
};

} // namespace qb
