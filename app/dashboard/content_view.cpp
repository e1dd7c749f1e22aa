#include "app/dashboard/content_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/commands/launch_controller.h"
#include "app/dashboard/backups/backup_activity_view.h"
#include "app/dashboard/backups/individual_backup_editor.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/resources/resource_selection.h"
#include "app/dashboard/section_page.h"
#include "app/dashboard/sheets/creation_sheet.h"
#include "app/dashboard/sheets/rename_sheet.h"
#include "app/dashboard/sidebar.h"
#include "app/dashboard/vm_controls.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"

namespace qb {
namespace {

// The toolbar's two entries: the VM controls, then the terminal buttons.
QWidget* makeToolbarControls(DashboardModel& model, QWidget* parent)
{
    return new VMControls(model, parent);
}

// The content of each sheet.
QWidget* creationSheet(DashboardModel& model, const std::string& kind, QWidget* parent)
{
    return new CreateResourceView(model, kind, parent);
}

QWidget* networkRenameSheet(DashboardModel& model, const DockerNetwork& network, QWidget* parent)
{
    return new NetworkRenameView(model, network, parent);
}

QWidget* volumeRenameSheet(DashboardModel& model, const DockerVolume& volume, QWidget* parent)
{
    return new VolumeRenameView(model, volume, parent);
}

QWidget* backupPlanSheet(DashboardModel& model, const IndividualBackupTarget& target, QWidget* parent)
{
    BackupController& controller = model.runtime().backups();
    return new IndividualBackupEditor(
        controller, target, initialPlan(controller, target), [&model] { model.setBackupTarget(std::nullopt); }, parent);
}

void column(QWidget* widget, int minimum, int maximum)
{
    widget->setMinimumWidth(minimum);
    widget->setMaximumWidth(maximum);
}

} // namespace

ContentView::ContentView(RuntimeManager& runtime, std::optional<std::string> version, Launcher* launcher,
                         QWidget* parent)
    : QWidget(parent)
    , launchController_(std::make_shared<LaunchController>(launcher))
    , model_(runtime, launcher)
{
    setObjectName("contentView");
    model_.setLaunchController(launchController_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setChildrenCollapsible(false);
    columns_->setHandleWidth(1);
    sidebar_ = new Sidebar(model_, std::move(version), columns_);
    // The page area: the banner of a backup run above the section's page, on every page. The
    // banner stays outside the page, which engine maintenance greys out.
    auto* pageArea = new QWidget(columns_);
    pageArea->setObjectName("pageArea");
    auto* pageColumn = new QVBoxLayout(pageArea);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    backupActivity_ = new BackupActivityView(runtime.backups(), pageArea);
    sectionPage_ = new SectionPage(model_, pageArea);
    pageColumn->addWidget(backupActivity_);
    pageColumn->addWidget(sectionPage_, 1);
    detailColumn_ = new DetailColumn(model_, columns_);
    column(sidebar_, 180, 260);
    column(pageArea, 480, QWIDGETSIZE_MAX);
    column(detailColumn_, 280, 520);
    columns_->addWidget(sidebar_);
    columns_->addWidget(pageArea);
    columns_->addWidget(detailColumn_);
    columns_->setStretchFactor(0, 0);
    columns_->setStretchFactor(1, 1);
    columns_->setStretchFactor(2, 0);
    columns_->setSizes({200, 740, 390});
    layout->addWidget(columns_);

    toolbarControls_ = makeToolbarControls(model_, this);
    toolbarControls_->setObjectName("toolbarControls");
    toolbarControls_->hide(); // until the window takes it into its toolbar

    DashboardHoverButtonStyle::apply(this);

    connect(&runtime, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::error)
            followError();
    });
    connect(&model_, &DashboardModel::changed, this, [this](DashboardProperty property) {
        switch (property) {
        case DashboardProperty::section:
            // Every change of section empties the selection, also while no list is on screen.
            store(model_, {});
            break;
        case DashboardProperty::deletion:
            followDeletion();
            break;
        case DashboardProperty::creation:
        case DashboardProperty::renamingNetwork:
        case DashboardProperty::renamingVolume:
        case DashboardProperty::backupTarget:
            followSheets();
            break;
        default:
            break;
        }
    });
    followError();
}

ContentView::~ContentView()
{
    // The dialogs belong to the window; their answers must not reach a model that is gone.
    if (alert_)
        alert_->disconnect(this);
    delete alert_;
    delete deletionDialog_;
    delete sheet_;
}

// One alert at a time, opened without a nested event loop. A new error while it is open
// replaces its message; its dismissal clears the error, so the same failure shows once.
void ContentView::followError()
{
    const auto& error = runtime().error();
    if (!error) {
        if (alert_)
            alert_->close();
        return;
    }
    // The error's text comes from outside (the engine, the guest): plain text only.
    const QString message = QString::fromStdString(localized(*error));
    if (alert_) {
        alert_->setInformativeText(message);
        return;
    }
    // The title also heads the message, as dialogs attached to their window show no title bar.
    auto* alert = new QMessageBox(QMessageBox::Warning, uiText("Aktion fehlgeschlagen"),
                                  uiText("Aktion fehlgeschlagen"), QMessageBox::Ok, window());
    alert->setObjectName("errorAlert");
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(message);
    // The box reads its informative text as rich text when it looks like some; the error is not.
    if (auto* informative = alert->findChild<QLabel*>("qt_msgbox_informativelabel"))
        informative->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->button(QMessageBox::Ok)->setText(uiText("OK"));
    connect(alert, &QMessageBox::finished, this, [this] { runtime().setError(std::nullopt); });
    alert_ = alert;
    alert->open();
    alert->raise();
}

// The confirmation is open exactly while `deletion` is set: "Löschen" runs the request, and any
// answer or dismissal clears it.
void ContentView::followDeletion()
{
    const auto& request = model_.deletion();
    if (!request) {
        if (Confirmation* open = deletionDialog_) {
            deletionDialog_ = nullptr;
            open->close();
        }
        return;
    }
    // A new request replaces the open one.
    if (Confirmation* open = deletionDialog_) {
        deletionDialog_ = nullptr;
        open->close();
    }
    const std::optional<std::string> message = deleteConfirmMessage(model_);
    Confirmation::Question question{
        .title = QString::fromStdString(deleteConfirmTitle(model_)),
        .message = message ? QString::fromStdString(*message) : QString(),
        .confirm = QString::fromStdString(deleteConfirmButtonTitle()),
        .destructive = true,
    };
    auto* dialog = new Confirmation(window(), question);
    dialog->setObjectName("deletionDialog");
    // On the red of the destructive button the symbol is white, as its text.
    dialog->confirmButton()->setIcon(icons::symbol(deleteConfirmButtonSymbol, QColor(Qt::white)));
    // The dialog closes before it tells its answer; the run works on the request it showed.
    connect(dialog, &Confirmation::confirmed, this, [this, run = *request] { performDeletion(model_, run); });
    connect(dialog, &Sheet::closed, this, [this, dialog] {
        if (deletionDialog_ != dialog)
            return;
        deletionDialog_ = nullptr;
        model_.setDeletion(std::nullopt);
    });
    deletionDialog_ = dialog;
    dialog->open();
}

void ContentView::followSheets()
{
    const auto isSet = [this](DashboardProperty field) {
        switch (field) {
        case DashboardProperty::creation:
            return model_.creation().has_value();
        case DashboardProperty::renamingNetwork:
            return model_.renamingNetwork().has_value();
        case DashboardProperty::renamingVolume:
            return model_.renamingVolume().has_value();
        case DashboardProperty::backupTarget:
            return model_.backupTarget().has_value();
        default:
            return false;
        }
    };
    // The open sheet closes when its field was cleared.
    if (sheet_ && sheetField_ && !isSet(*sheetField_)) {
        Sheet* sheet = sheet_;
        sheet_ = nullptr;
        sheetField_.reset();
        sheet->close();
        sheet->deleteLater();
    }
    if (sheet_)
        return;
    // The first field that is set, in the order of the window's sheets.
    if (const auto& kind = model_.creation())
        presentSheet(DashboardProperty::creation, creationSheet(model_, *kind, nullptr));
    else if (const auto& network = model_.renamingNetwork())
        presentSheet(DashboardProperty::renamingNetwork, networkRenameSheet(model_, *network, nullptr));
    else if (const auto& target = model_.backupTarget())
        presentSheet(DashboardProperty::backupTarget, backupPlanSheet(model_, *target, nullptr));
    else if (const auto& volume = model_.renamingVolume())
        presentSheet(DashboardProperty::renamingVolume, volumeRenameSheet(model_, *volume, nullptr));
}

void ContentView::presentSheet(DashboardProperty field, QWidget* content)
{
    const auto clear = [this](DashboardProperty which) {
        switch (which) {
        case DashboardProperty::creation:
            model_.setCreation(std::nullopt);
            break;
        case DashboardProperty::renamingNetwork:
            model_.setRenamingNetwork(std::nullopt);
            break;
        case DashboardProperty::renamingVolume:
            model_.setRenamingVolume(std::nullopt);
            break;
        case DashboardProperty::backupTarget:
            model_.setBackupTarget(std::nullopt);
            break;
        default:
            break;
        }
    };
    if (content == nullptr) {
        clear(field);
        return;
    }
    auto* sheet = new Sheet(window());
    sheet->setObjectName("sheet");
    sheet->setContent(content);
    connect(sheet, &Sheet::closed, this, [this, sheet, field, clear] {
        if (sheet_ != sheet)
            return;
        sheet_ = nullptr;
        sheetField_.reset();
        sheet->deleteLater();
        clear(field);
    });
    sheet_ = sheet;
    sheetField_ = field;
    sheet->open();
}

} // namespace qb
