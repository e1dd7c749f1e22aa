/*
 * Lists the backups of each category in a picker and restores the one chosen there or in a file
 * dialog. followQuery() starts a scan on a worker when the section appears or the preferences or
 * the working state change, and updateRows() shows its result. Both ways of choosing meet in
 * restoreChoice(); the decision made there goes to apply(), which reports an error, opens a hint,
 * a confirmation or the import sheet, or starts a run of the controller. Tasks and panel answers
 * come back late, so they check that the section still exists before they touch it.
 */
#include "app/dashboard/backups/backup_restore_section.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/dashboard/backups/backup_import_sheet.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "platform/async/blocking.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

using Category = BackupRestoreCategory;
using Action = RestoreDecision::Action;

// A full backup can be chosen even while isReady() is false; the other categories have to wait for
// the runtime.
bool needsReadyRuntime(Category category)
{
    return category != Category::full;
}

// The file dialog of a manual choice. Where folders and files may both be chosen, "Öffnen" takes
// the folder that is selected instead of entering it; a double click still enters it.
class RestoreFileDialog : public QFileDialog {
public:
    RestoreFileDialog(QWidget* parent, const RestorePanelRequest& request)
        : QFileDialog(parent, QString::fromStdString(request.title))
        , foldersAndFiles_(request.folders && request.files)
    {
        setObjectName(QStringLiteral("restoreFileDialog"));
        setAttribute(Qt::WA_DeleteOnClose);
        if (!request.startFolder.empty())
            setDirectory(QFile::decodeName(request.startFolder.c_str()));
        // Where both are allowed the mode is still that of a file; accept() adds the folders.
        if (request.files) {
            setFileMode(QFileDialog::ExistingFile);
            QStringList patterns;
            for (const auto& pattern : request.nameFilters)
                patterns << QString::fromStdString(pattern);
            // The patterns form one filter: "*.tar" and "*.zip" would become "*.tar *.zip", which
            // shows both kinds at once.
            if (!patterns.isEmpty())
                setNameFilter(patterns.join(u' '));
        } else {
            setFileMode(QFileDialog::Directory);
            setOption(QFileDialog::ShowDirsOnly);
        }
        if (foldersAndFiles_)
            setOption(QFileDialog::DontUseNativeDialog); // a native dialog would not ask accept()
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (foldersAndFiles_ && chosen.size() == 1 && QFileInfo(chosen.first()).isDir()) {
            // QFileDialog::accept() is passed over on this path, so its signal is sent by hand,
            // before done() finishes the dialog.
            emit fileSelected(chosen.first());
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

private:
    bool foldersAndFiles_;
};

// The volume names that may complete a name cut short: the volumes of the individual plans, then
// the engine's.
std::vector<std::string> importVolumeNames(const BackupPreferences& preferences,
                                           const std::vector<DockerVolume>& volumes)
{
    // The names are not made unique: a volume that has a plan and also exists in the engine is
    // listed twice.
    std::vector<std::string> names;
    if (preferences.individualPlans)
        for (const auto& [key, plan] : *preferences.individualPlans)
            if (plan.kind == IndividualBackupTarget::Kind::volume)
                names.push_back(plan.reference);
    for (const DockerVolume& volume : volumes)
        names.push_back(volume.Name);
    return names;
}

} // namespace

QString restoreChoiceTitle(BackupRestoreCategory category, const BackupRestoreChoice& choice)
{
    // Only an image archive is all images: a volume may well be named "images".
    const bool allImages = category == Category::images && fs::path(choice.url).filename() == "images.tar";
    const QString name = allImages ? uiText("Alle Images") : QString::fromStdString(choice.name);
    // The distant past stands for an unknown date and is left out instead of being shown.
    const QString date = choice.created == Date::distantPast() ? QString() : backupDateText(choice.created);
    QStringList parts;
    // Empty parts are skipped, so a choice without a date shows its name with no separator after
    // it.
    for (const QString& part : {name, date})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(" \u00b7 "));
}

RestorePanel restoreFileDialog(QWidget* parent)
{
    // The function holds its parent weakly. Once the parent is gone, a call opens nothing and
    // `answer` is never called.
    return [parent = QPointer(parent)](const RestorePanelRequest& request,
                                       std::function<void(std::optional<std::string>)> answer) {
        if (!parent)
            return;
        // Opened, not run: the window goes on while the user chooses.
        auto* dialog = new RestoreFileDialog(parent, request);
        openFileDialog(dialog, std::move(answer));
    };
}

// ---- The section ---------------------------------------------------------------------------------

struct BackupRestoreSection::Row {
    Category category = Category::full;
    QComboBox* picker = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* manual = nullptr;
    std::vector<std::pair<QString, std::string>> shown; // the options' titles and URLs, placeholder first
};

BackupRestoreSection::BackupRestoreSection(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , controller_(model.runtime().backups())
    , panel_(restoreFileDialog(this))
    , content_(new GroupedForm(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    GroupedForm* form = content_;
    form->addSection(uiText("Backups wiederherstellen"));
    for (Category category : allRestoreCategories) {
        auto row = std::make_unique<Row>();
        row->category = category;
        auto* box = new QWidget(form);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        const QString heading = QString::fromStdString(restoreCategoryTitle(category));
        QLabel* title = plainLabel(heading, box);
        title->setFont(style::headlineFont(title->font()));
        column->addWidget(title);
        row->picker = new QComboBox(box);
        row->picker->setObjectName(QStringLiteral("restorePicker"));
        row->picker->setAccessibleName(uiText("Backup auswählen") + QStringLiteral(": ") + heading);
        row->picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row->picker->setMinimumContentsLength(24);
        column->addWidget(row->picker);
        auto* buttons = new ActionButtons(8, box);
        row->restore = new QPushButton(uiText("Wiederherstellen"), buttons);
        row->restore->setObjectName(QStringLiteral("restoreChosen"));
        row->restore->setAccessibleName(uiText("Wiederherstellen") + QStringLiteral(": ") + heading);
        buttons->addWidget(row->restore);
        row->manual = new QPushButton(uiText("Manuell auswählen …"), buttons);
        row->manual->setObjectName(QStringLiteral("restoreManually"));
        row->manual->setAccessibleName(uiText("Manuell auswählen …") + QStringLiteral(": ") + heading);
        buttons->addWidget(row->manual);
        column->addWidget(buttons, 0, Qt::AlignLeft);
        QWidget* formRow = form->addWideRow(box);
        formRow->setObjectName(QStringLiteral("restoreRow"));
        formRow->setProperty("category", static_cast<int>(category));

        // The handlers keep a plain pointer. It stays good when rows_ grows, because the vector
        // moves the unique_ptr and not the Row.
        Row* raw = row.get();
        // `activated` comes from the user only, so setCurrentIndex() in updateRows() does not lead
        // back here. Picker and `shown` share their indexes: with three entries, index 2 stores
        // the URL of shown[2], while index 0, the placeholder, removes the choice.
        connect(row->picker, &QComboBox::activated, this, [this, raw](int index) {
            if (index <= 0 || static_cast<std::size_t>(index) >= raw->shown.size())
                chosenRestores_.erase(raw->category);
            else
                chosenRestores_[raw->category] = raw->shown[static_cast<std::size_t>(index)].second;
            updateButtons();
        });
        connect(row->restore, &QPushButton::clicked, this, [this, raw] {
            const auto chosen = chosenRestores_.find(raw->category);
            if (chosen != chosenRestores_.end())
                restoreChoice(raw->category, chosen->second);
        });
        connect(row->manual, &QPushButton::clicked, this, [this, raw] { chooseManually(raw->category); });
        rows_.push_back(std::move(row));
    }

    // Preferences and the working state are what catalogQuery() is made from, so only they can
    // call for a new scan. The buttons follow each change, since canStart() is asked anew.
    connect(&controller_, &BackupController::changed, this, [this](BackupProperty property) {
        if (property == BackupProperty::preferences || property == BackupProperty::working)
            followQuery();
        updateButtons();
    });
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property != RuntimeProperty::details)
            updateButtons();
    });
    // Nothing has been scanned yet: this gives the pickers their placeholder and the buttons their
    // first state. The first scan waits for showEvent().
    updateRows();
}

BackupRestoreSection::~BackupRestoreSection()
{
    // Cancelled tasks drop their results instead of applying them to a section that is going away.
    scan_.cancel();
    check_.cancel();
    // The dialogs belong to the window and would outlive the section, so they are closed here. The
    // local pointer stays usable when the handler of `closed` clears the member during close().
    if (Confirmation* open = restoreDialog_)
        open->close();
    if (BackupImportSheet* open = importSheet_)
        open->close();
    if (QMessageBox* open = hint_)
        open->close();
}

void BackupRestoreSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns; these do not scan again.
    if (!event->spontaneous())
        followQuery(true); // the section appears: scan
}

void BackupRestoreSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Without the cancellation a late decision could open a dialog over whatever page is shown by
    // then.
    scan_.cancel();
    check_.cancel();
    // The cancelled scan may never have delivered, so its query must not count as scanned.
    scannedQuery_.reset();
}

RestoreCatalogQuery BackupRestoreSection::catalogQuery() const
{
    return restoreCatalogQuery(controller_.preferences(), controller_.working());
}

// A hidden section does not scan. `force` scans even for an equal query, because the files in the
// folders may have changed while the section was hidden.
void BackupRestoreSection::followQuery(bool force)
{
    if (!isVisible())
        return;
    RestoreCatalogQuery query = catalogQuery();
    if (!force && scannedQuery_ == query)
        return;
    // The copy has to be taken first, as the next line moves the query away.
    scannedQuery_ = query;
    refreshCatalog(std::move(query));
}

void BackupRestoreSection::refreshCatalog(RestoreCatalogQuery query)
{
    // This comes before the test of `working`, so a scan still under way when a run begins is
    // dropped as well. The end of the run changes the working state again, which leads back here
    // through followQuery().
    scan_.cancel();
    if (query.working)
        return; // nothing is scanned while a run works on the folders; the catalog stays
    // The scan itself runs to its end; a newer query only drops its result.
    scan_ = TaskHandle::start(
        [section = QPointer(this), folders = std::move(query.folders)](CancellationToken token) -> QCoro::Task<> {
            RestoreCatalog catalog =
                co_await async::runBlocking([folders] { return BackupStore::restoreCatalog(folders); });
            // While the worker ran, a newer query may have come or the section may have been
            // hidden or destroyed. Nothing of it may be touched before this test.
            if (token.isCancelled() || !section)
                co_return;
            // The choices are pruned while `catalog` still holds its entries; the next line moves
            // it. updateRows() needs both members in their new state.
            section->chosenRestores_ = prunedRestoreChoices(std::move(section->chosenRestores_), catalog);
            section->restoreChoices_ = std::move(catalog);
            section->updateRows();
        });
}

void BackupRestoreSection::updateRows()
{
    for (auto& row : rows_) {
        const auto listed = restoreChoices_.find(row->category);
        const bool empty = listed == restoreChoices_.end() || listed->second.empty();
        // The placeholder has an empty URL and takes index 0, so backups start at 1. Its text is
        // part of the comparison below, so a list that becomes empty is set again.
        std::vector<std::pair<QString, std::string>> wanted{
            {empty ? uiText("Keine passenden Backups") : uiText("Backup auswählen"), std::string()}};
        if (!empty)
            for (const BackupRestoreChoice& choice : listed->second)
                wanted.emplace_back(restoreChoiceTitle(row->category, choice), choice.url);
        const auto chosen = chosenRestores_.find(row->category);
        // Index 0 stays if nothing is chosen or the chosen URL is not listed. With the
        // placeholder, A and B in `wanted`, a choice of B gives 2.
        int index = 0;
        if (chosen != chosenRestores_.end())
            for (std::size_t i = 1; i < wanted.size(); ++i)
                if (wanted[i].second == chosen->second)
                    index = static_cast<int>(i);
        // Only a changed list is set again, so that an open picker stays as it is.
        if (wanted != row->shown) {
            // Keeps the picker from reporting the passing states while it is emptied and refilled.
            // `shown` is replaced in the same block, so that its indexes go on matching the
            // picker's.
            const QSignalBlocker quiet(row->picker);
            row->picker->clear();
            for (const auto& [title, url] : wanted)
                row->picker->addItem(title);
            row->shown = std::move(wanted);
        }
        // A refilled picker stands on its first entry, so a choice that survived the scan has to
        // be selected again.
        if (row->picker->currentIndex() != index)
            row->picker->setCurrentIndex(index);
        row->picker->setEnabled(!empty);
    }
    updateButtons();
}

void BackupRestoreSection::updateButtons()
{
    const bool canStart = controller_.canStart();
    const bool ready = runtime_.isReady();
    // Disabling the form disables all that is in it. Qt remembers what is set on the single
    // buttons below, and it takes effect once the form is enabled again.
    content_->setEnabled(canStart);
    for (auto& row : rows_) {
        const bool rowReady = !needsReadyRuntime(row->category) || ready;
        // Restoring needs a choice in the picker, the manual way does not: there the file dialog
        // supplies the path.
        row->restore->setEnabled(rowReady && chosenRestores_.contains(row->category));
        row->manual->setEnabled(rowReady);
    }
    // The sheet lies over the window, outside content_, so it has to be told separately when a run
    // starts or ends.
    if (BackupImportSheet* sheet = importSheet_)
        sheet->setImportAllowed(canStart);
}

void BackupRestoreSection::chooseManually(BackupRestoreCategory category)
{
    // With no panel set, the button does nothing.
    if (!panel_)
        return;
    // The answer may come long after this call returns, hence the weak pointer. A path goes
    // straight to restoreChoice(); the picker and chosenRestores_ keep what they had.
    panel_(restorePanelRequest(category, controller_.preferences().folder),
           [section = QPointer(this), category](std::optional<std::string> path) {
               if (section && path)
                   section->restoreChoice(category, *path);
           });
}

void BackupRestoreSection::restoreChoice(BackupRestoreCategory category, const std::string& url)
{
    // These two categories are decided at once on the calling thread, and no volume names are
    // passed along.
    if (category == Category::images || category == Category::networks) {
        apply(decideRestore(category, url, {}));
        return;
    }
    // Manifests and entries are read off the main thread; a newer choice drops this one.
    check_.cancel();
    // The volume names are collected here, before the task starts, so the worker gets its own copy
    // and does not read the preferences or the runtime from its thread.
    check_ = TaskHandle::start([section = QPointer(this), category, url,
                                names = importVolumeNames(controller_.preferences(), runtime_.volumes())](
                                   CancellationToken token) -> QCoro::Task<> {
        RestoreDecision decision =
            co_await async::runBlocking([category, url, names] { return decideRestore(category, url, names); });
        // A newer choice or a hidden section has cancelled this one: its decision must not open
        // anything.
        if (token.isCancelled() || !section)
            co_return;
        section->apply(decision);
    });
}

void BackupRestoreSection::apply(const RestoreDecision& decision)
{
    // The runs capture this pointer and not the section, so they can go on after the section is
    // destroyed.
    BackupController* controller = &controller_;
    switch (decision.action) {
    case Action::refuse:
        runtime_.setError(decision.refusal);
        break;
    case Action::showResourceHint:
        showResourceRestoreHint_ = true;
        openResourceHint();
        break;
    case Action::confirmFullRestore:
        // Set before the confirmation opens; openRestoreConfirmation() relies on that order when
        // it replaces an older dialog.
        restoreURL_ = decision.url;
        openRestoreConfirmation(decision.url);
        break;
    case Action::openImport:
        // openImportSheet() takes no arguments and reads these members, so they are filled first.
        importingContainer_ = decision.importingContainer;
        importName_ = decision.importName;
        importURL_ = decision.url;
        openImportSheet();
        break;
    case Action::loadImages:
        // Asked again at the start: the runtime may have stopped while the file dialog was open.
        // In that case nothing is started.
        if (runtime_.isReady())
            controller->runExclusive([controller, url = decision.url] { return controller->restoreImages(url); });
        break;
    case Action::restoreNetworks:
        if (runtime_.isReady())
            controller->runExclusive([controller, url = decision.url] { return controller->restoreNetworks(url); });
        break;
    }
}

void BackupRestoreSection::openRestoreConfirmation(const std::string& url)
{
    // The member is cleared before close(), so the handler of `closed` sees that the old dialog is
    // no longer the current one and leaves restoreURL_ alone. It already holds the URL of the new
    // request.
    if (Confirmation* open = restoreDialog_) {
        restoreDialog_ = nullptr;
        open->close();
    }
    const Confirmation::Question question{
        .title = uiText("Gesamten Docker-Zustand ersetzen? Vorher wird eine Sicherheitssicherung erstellt. Externe "
                        "Mac-Ordner werden nicht wiederhergestellt."),
        .message = {},
        .confirm = uiText("Wiederherstellen"),
        .destructive = true,
    };
    auto* dialog = new Confirmation(window(), question);
    dialog->setObjectName(QStringLiteral("fullRestoreConfirmation"));
    // The dialog closes (which clears `restoreURL`) before it tells its answer: the answer
    // restores the backup that it showed.
    connect(dialog, &Confirmation::confirmed, this, [this, shown = url] {
        BackupController* controller = &controller_;
        // The run holds its own copy of the URL and does not depend on restoreURL_, which is
        // cleared right after.
        controller->runExclusive([controller, shown] { return controller->restoreFullBackup(shown); });
        restoreURL_.reset();
    });
    connect(dialog, &Sheet::closed, this, [this, dialog] {
        // Only the current dialog may clear the state; one that has been replaced must not wipe
        // that of its successor.
        if (restoreDialog_ != dialog)
            return;
        restoreDialog_ = nullptr;
        restoreURL_.reset();
    });
    restoreDialog_ = dialog;
    dialog->open();
}

void BackupRestoreSection::openResourceHint()
{
    // The hint says the same for any backup, so a second request leaves the open one as it is.
    if (hint_)
        return;
    auto* hint = new QMessageBox(QMessageBox::Information, uiText("Sicherung einzeln wiederherstellen"),
                                 uiText("Sicherung einzeln wiederherstellen"), QMessageBox::Ok, window());
    hint->setObjectName(QStringLiteral("resourceRestoreHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setInformativeText(uiText("Diese Sicherung enthält ausgewählte Docker-Ressourcen. Wähle den passenden "
                                    "Wiederherstellungsbutton für die Dateien oder Ordner in der Sicherung."));
    hint->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the window it belongs to and no other; open() below returns at once.
    hint->setWindowModality(Qt::WindowModal);
    hint->button(QMessageBox::Ok)->setText(uiText("OK"));
    // `finished` comes however the box is closed, so the flag falls with the button as well as
    // with Escape.
    connect(hint, &QMessageBox::finished, this, [this] { showResourceRestoreHint_ = false; });
    hint_ = hint;
    hint->open();
}

void BackupRestoreSection::openImportSheet()
{
    // Cleared before close() for the same reason as in openRestoreConfirmation(): the old sheet's
    // handler would otherwise reset the importURL_ that apply() has just set.
    if (BackupImportSheet* open = importSheet_) {
        importSheet_ = nullptr;
        open->close();
    }
    auto* sheet = new BackupImportSheet(window(), importingContainer_, QString::fromStdString(importName_));
    // importName_ follows the field, so importSelection() reads the name from the member and not
    // from the sheet.
    connect(sheet, &BackupImportSheet::nameEdited, this,
            [this](const QString& name) { importName_ = name.toStdString(); });
    connect(sheet, &BackupImportSheet::importConfirmed, this, &BackupRestoreSection::importSelection);
    connect(sheet, &Sheet::closed, this, [this, sheet] {
        if (importSheet_ != sheet)
            return;
        importSheet_ = nullptr;
        importURL_.reset();
    });
    importSheet_ = sheet;
    // A new sheet assumes that an import is allowed, so it needs the present state before it
    // opens; updateButtons() keeps it current afterwards.
    sheet->setImportAllowed(controller_.canStart());
    sheet->open();
    sheet->nameField()->setFocus();
}

void BackupRestoreSection::importSelection()
{
    // The URL is reset below, so a second confirmation finds none and starts nothing.
    if (importURL_) {
        // The sheet passes the name on as typed; here " web " becomes "web".
        const std::string name = QString::fromStdString(importName_).trimmed().toStdString();
        // The operations below copy URL and name, so the members can be cleared while the import
        // still runs.
        BackupController* controller = &controller_;
        if (importingContainer_)
            controller->runExclusive(
                [controller, url = *importURL_, name] { return controller->importContainer(url, name); });
        else
            controller->runExclusive(
                [controller, url = *importURL_, name] { return controller->importVolume(url, name); });
    }
    // The sheet closes at once; the import goes on, its progress in the controller's status.
    importURL_.reset();
    if (BackupImportSheet* open = importSheet_) {
        // With the member cleared, the handler of `closed` returns early; the URL has already been
        // reset above.
        importSheet_ = nullptr;
        open->close();
    }
}

} // namespace qb
