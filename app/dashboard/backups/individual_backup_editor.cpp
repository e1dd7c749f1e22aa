/*
 * Edits a private copy of one target's backup plan and hands it to the backup controller only on
 * saving. The signals of the schedule controls and the folder dialog write into plan_; where one
 * edit affects several shown values, showPlan() pushes the copy back into the widgets.
 * Availability takes a separate path: change signals of the controller and its runtime call
 * follow(), which touches only buttons, so edits in progress survive. save() and removePlan()
 * check the button state that follow() left, act on the controller and then dismiss the sheet.
 */
#include "app/dashboard/backups/individual_backup_editor.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backups/backup_folder_dialog.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

constexpr int sheetWidth = 480;
constexpr int folderWidth = 300; // a longer path is shortened in its middle, whole in the tooltip

// A path that fits into 300 pixels comes back from elidedText() unchanged, so shown equals path
// and the tooltip is cleared. A wider one is elided, the two differ, and the tooltip gets the full
// path. For an empty folder they differ as well, but the tooltip is then set to the empty path and
// none appears.
void showFolder(QLabel* label, const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    const QString shown =
        path.isEmpty() ? QStringLiteral("\u2014") : label->fontMetrics().elidedText(path, Qt::ElideMiddle, folderWidth);
    if (label->text() != shown)
        label->setText(shown);
    label->setToolTip(shown == path ? QString() : path);
}

} // namespace

IndividualBackupEditor::IndividualBackupEditor(BackupController& controller, IndividualBackupTarget target,
                                               IndividualBackupPlan plan, std::function<void()> dismiss,
                                               QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , target_(std::move(target))
    , plan_(std::move(plan))
    , dismiss_(std::move(dismiss))
{
    setObjectName(QStringLiteral("individualBackupEditor"));
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* form = new GroupedForm(this);
    layout->addWidget(form);
    form->addSection(QString::fromStdString(plan_.name));
    folder_ = plainLabel({}, form);
    folder_->setObjectName(QStringLiteral("planFolder"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(uiText("Zielordner"), folder_);

    auto* folderButtons = new ActionButtons(8, form);
    auto* choose = new QPushButton(uiText("Backup-Ordner wählen …"), folderButtons);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    clearFolder_ = clearFolderButton(folderButtons);
    folderButtons->addWidget(choose);
    folderButtons->addWidget(clearFolder_);
    form->addWideRow(folderButtons);

    schedule_ = new BackupScheduleControls(form);
    schedule_->addScheduleRows(*form);
    schedule_->addRetentionRow(*form);
    form->addWideRow(captionLabel(uiText("Einzelbackups laufen bei gestarteter VM. Verpasste Sicherungen werden "
                                         "nachgeholt. Die Archive bleiben im gewählten Zielordner."),
                                  form));

    auto* buttons = new QHBoxLayout;
    remove_ = new QPushButton(uiText("Backup-Plan entfernen"), this);
    remove_->setObjectName(QStringLiteral("removePlan"));
    remove_->setProperty("destructive", true);
    cancel_ = new QPushButton(uiText("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = new QPushButton(uiText("Speichern"), this);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(choose, &QPushButton::clicked, this,
            [this] { chooseBackupFolder(this, [this](const std::string& path) { setFolder(path); }); });
    // Clearing the folder also switches the schedule off, because showPlan() allows a schedule
    // only with a folder. Picking a folder afterwards does not switch it on again; the user has to
    // do that.
    connect(clearFolder_, &QPushButton::clicked, this, [this] {
        plan_.folder.clear();
        plan_.enabled = false;
        plan_.lastBackup.reset();
        showPlan();
    });
    // Switching off leaves lastBackup and enabledAt alone. Switching on replaces both, so off and
    // on again in one open sheet restarts the count, from the click and not from the later save.
    connect(schedule_, &BackupScheduleControls::enabledEdited, this, [this](bool on) {
        plan_.enabled = on;
        if (on) {
            // The schedule counts from this moment.
            plan_.lastBackup.reset();
            plan_.enabledAt = controller_.now();
        }
    });
    connect(schedule_, &BackupScheduleControls::intervalEdited, this,
            [this](std::int64_t interval) { plan_.interval = interval; });
    connect(schedule_, &BackupScheduleControls::unitEdited, this,
            [this](const std::string& unit) { plan_.unit = unit; });
    connect(schedule_, &BackupScheduleControls::keepEdited, this, [this](std::int64_t keep) { plan_.keep = keep; });
    connect(cancel_, &QPushButton::clicked, this, [this] { dismiss_(); });
    connect(save_, &QPushButton::clicked, this, &IndividualBackupEditor::save);
    connect(remove_, &QPushButton::clicked, this, &IndividualBackupEditor::removePlan);

    // follow() takes no argument, so Qt drops the property that the runtime's signal carries and a
    // change of any property refreshes the buttons.
    connect(&controller_, &BackupController::changed, this, &IndividualBackupEditor::follow);
    connect(&controller_.runtime(), &RuntimeManager::changed, this, &IndividualBackupEditor::follow);
    // The signals report only later changes, so both states are set once by hand, after all
    // widgets exist.
    showPlan();
    follow();
}

// The sheet is looked up on showing, since during construction the editor need not be inside one
// yet. Outside a sheet the lookup yields null and no default or cancel button is registered.
void IndividualBackupEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Sheet* sheet = Sheet::containing(this)) {
        sheet->setDefaultButton(save_);
        sheet->setCancelButton(cancel_);
    }
}

void IndividualBackupEditor::showPlan()
{
    showFolder(folder_, plan_.folder);
    clearFolder_->setEnabled(!plan_.folder.empty());
    schedule_->setScheduleAllowed(!plan_.folder.empty());
    // The retention field is given versionsToKeep(), not the raw keep, which changes only when the
    // user edits the field.
    schedule_->show(
        {.enabled = plan_.enabled, .interval = plan_.interval, .unit = plan_.unit, .keep = plan_.versionsToKeep()});
}

// The remove button depends on the stored plan, not on plan_: it is hidden for a target whose plan
// was never saved, and it disappears if the plan is removed elsewhere while the sheet is open.
void IndividualBackupEditor::follow()
{
    const bool canStart = controller_.canStart();
    remove_->setVisible(controller_.preferences().plan(target_.id()) != nullptr);
    remove_->setEnabled(canStart);
    save_->setEnabled(canStart);
}

void IndividualBackupEditor::setFolder(const std::string& folder)
{
    plan_.folder = folder;
    showPlan();
}

void IndividualBackupEditor::save()
{
    if (!save_->isEnabled())
        return;
    // The stored plan is fetched at this moment, as it may have changed since the sheet opened. It
    // is null for a target without a plan.
    controller_.savePlan(planToSave(plan_, target_, controller_.preferences().plan(target_.id())));
    dismiss_();
}

void IndividualBackupEditor::removePlan()
{
    // isHidden() is true only after an explicit hide, here when no plan is stored. isVisible()
    // would also be false whenever a parent is not on screen.
    if (!remove_->isEnabled() || remove_->isHidden())
        return;
    controller_.removePlan(target_.kind, target_.reference);
    dismiss_();
}

} // namespace qb
