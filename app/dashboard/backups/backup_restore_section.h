#pragma once

// The Backups page's section "Backups wiederherstellen": one row per kind of content, with a
// picker of the backups found in the configured folders and a button to choose a folder or file
// by hand. A choice is checked against what it holds, off the main thread, and then starts what
// its kind calls for: a full restore after a confirmation, an image load, a network re-creation,
// or the import sheet of one container or volume. The work itself is the backup controller's.
//
// The catalog is scanned off the main thread while the section is shown, again whenever the
// folders change and when an exclusive run of the controller starts or ends (never during one).
// Leaving the section drops a scan or a check under way; the runs it started go on by themselves.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "app/backup/restore_catalog.h"
#include "app/dashboard/logic/restore_decisions.h"
#include "platform/async/task_handle.h"

class QMessageBox;

namespace qb {

class BackupController;
class BackupImportSheet;
class Confirmation;
class DashboardModel;
class GroupedForm;
class RuntimeManager;

// A picker option: the name ("Alle Images" for the "images.tar" of the images category) and the
// date, the non-empty ones joined by " · "; a distant-past date is left out.
QString restoreChoiceTitle(BackupRestoreCategory category, const BackupRestoreChoice& choice);

// Shows the panel without blocking and calls the answer once on the main thread with the chosen
// path, or with none when cancelled (or never, when the panel goes away unanswered).
using RestorePanel =
    std::function<void(const RestorePanelRequest& request, std::function<void(std::optional<std::string>)> answer)>;
// The file dialog over `parent`, choosing a folder or file as the request allows.
RestorePanel restoreFileDialog(QWidget* parent);

class BackupRestoreSection : public QWidget {
    Q_OBJECT

public:
    // The model outlives the section.
    BackupRestoreSection(DashboardModel& model, QWidget* parent = nullptr);
    ~BackupRestoreSection() override;
    BackupRestoreSection(const BackupRestoreSection&) = delete;
    BackupRestoreSection& operator=(const BackupRestoreSection&) = delete;

    void setOpenPanel(RestorePanel panel) { panel_ = std::move(panel); }

    // The view state, for the page and its tests.
    const RestoreCatalog& restoreChoices() const { return restoreChoices_; }
    const std::map<BackupRestoreCategory, std::string>& chosenRestores() const { return chosenRestores_; }
    const std::optional<std::string>& restoreURL() const { return restoreURL_; }
    bool showResourceRestoreHint() const { return showResourceRestoreHint_; }
    const std::optional<std::string>& importURL() const { return importURL_; }
    const std::string& importName() const { return importName_; }
    bool importingContainer() const { return importingContainer_; }
    // Whether a scan is under way.
    bool scanning() const { return scan_.active(); }

    // Checks `url` for `category` and starts what it calls for.
    void restoreChoice(BackupRestoreCategory category, const std::string& url);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row;

    RestoreCatalogQuery catalogQuery() const;
    // Starts a scan when the section is shown and the query differs from the last one (or `force`).
    void followQuery(bool force = false);
    void refreshCatalog(RestoreCatalogQuery query);
    void updateRows();
    void updateButtons();
    void chooseManually(BackupRestoreCategory category);
    void apply(const RestoreDecision& decision);
    void openRestoreConfirmation(const std::string& url);
    void openResourceHint();
    void openImportSheet();
    void importSelection();

    RuntimeManager& runtime_;
    BackupController& controller_;
    RestorePanel panel_;

    RestoreCatalog restoreChoices_;
    std::map<BackupRestoreCategory, std::string> chosenRestores_;
    std::optional<std::string> restoreURL_;
    bool showResourceRestoreHint_ = false;
    std::optional<std::string> importURL_;
    std::string importName_;
    bool importingContainer_ = false;

    std::optional<RestoreCatalogQuery> scannedQuery_; // the query of the last scan started
    TaskHandle scan_;
    TaskHandle check_;
    GroupedForm* content_;
    std::vector<std::unique_ptr<Row>> rows_;
    QPointer<Confirmation> restoreDialog_;
    QPointer<QMessageBox> hint_;
    QPointer<BackupImportSheet> importSheet_;
};

} // namespace qb
