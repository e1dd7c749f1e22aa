#pragma once

// The dashboard window's content: the sidebar of the nine sections, the page of the selected
// section (under the banner of a backup run, while one runs) and the detail column side by side,
// and around them the alert "Aktion fehlgeschlagen", the deletion confirmation and the four sheets
// (create a resource, rename a network, edit an individual backup plan, rename a volume).
//
// It is the frame and no more. The state lives in its DashboardModel; each list and page is a
// class of its own with the constructor (DashboardModel& model, QWidget* parent), made by the
// section page's table (section_page.cpp). The frame opens what the model asks for: the alert
// exactly while the runtime's `error` is set, the deletion dialog exactly while `deletion` is set,
// each sheet exactly while its field is set; any dismissal clears the field.

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/views/sheet.h"

class QSplitter;

namespace qb {

class BackupActivityView;
class DetailColumn;
class LaunchController;
class Launcher;
class RuntimeManager;
class SectionPage;
class Sidebar;

class ContentView : public QWidget {
    Q_OBJECT

public:
    // `version` is the app's short version for the sidebar's footer; none leaves the line out.
    // `launcher` opens the terminals, ports and folders that the dashboard asks for.
    explicit ContentView(RuntimeManager& runtime, std::optional<std::string> version = std::nullopt,
                         Launcher* launcher = nullptr, QWidget* parent = nullptr);
    ~ContentView() override;

    DashboardModel& model() { return model_; }
    // The command page's model, made once for the life of the view.
    LaunchController& launchController() const { return *launchController_; }
    RuntimeManager& runtime() const { return model_.runtime(); }

    Sidebar* sidebar() const { return sidebar_; }
    SectionPage* sectionPage() const { return sectionPage_; }
    BackupActivityView* backupActivity() const { return backupActivity_; }
    DetailColumn* detailColumn() const { return detailColumn_; }
    QSplitter* columns() const { return columns_; }

    // What the window places in its toolbar: the VM controls, then the terminal buttons.
    QWidget* toolbarControls() const { return toolbarControls_; }

    // What is open now, if anything.
    QMessageBox* errorAlert() const { return alert_; }
    Confirmation* deletionDialog() const { return deletionDialog_; }
    Sheet* openSheet() const { return sheet_; }

private:
    void followError();
    void followDeletion();
    void followSheets();
    void presentSheet(DashboardProperty field, QWidget* content);

    // Shared with a launch that runs, which keeps it until the launch has ended.
    std::shared_ptr<LaunchController> launchController_;
    DashboardModel model_;
    QSplitter* columns_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    BackupActivityView* backupActivity_ = nullptr;
    SectionPage* sectionPage_ = nullptr;
    DetailColumn* detailColumn_ = nullptr;
    QWidget* toolbarControls_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<Confirmation> deletionDialog_;
    QPointer<Sheet> sheet_;
    std::optional<DashboardProperty> sheetField_;
};

} // namespace qb
