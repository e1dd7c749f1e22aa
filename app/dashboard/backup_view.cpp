/*
 * Builds the backup settings page and keeps it in step with the backup controller and the runtime.
 * A control never changes the page directly: its handler copies the controller's preferences,
 * alters one part and hands the whole set back through `edit`. `follow` goes the other way and
 * derives texts, switches, visible rows and enabled buttons from the controller, on its notices
 * and on those of the runtime. The rules behind this are plain functions on preferences without
 * widgets. A manual full backup goes through a confirmation first, a resource backup starts at
 * once.
 */
#include "app/dashboard/backup_view.h"

#include <utility>

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backup_folder_dialog.h"
#include "app/dashboard/backup_restore_section.h"
#include "app/dashboard/backup_schedule_controls.h"
#include "app/dashboard/dashboard_model.h"
#include "app/dashboard/individual_backup_section.h"
#include "app/dashboard/summary_cards.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

using Resource = SharedBackupResource;

// The resource switches, in their order.
const std::pair<Resource, const char*> resourceSwitches[] = {
    {Resource::containers, "Containers"},
    {Resource::images, "Images"},
    {Resource::volumes, "Volumes"},
    {Resource::networks, "Netzwerkkonfigurationen"},
};

// The labels written here are selectable by the user; skipping an equal text leaves a selection in
// them untouched.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// Shows a state without reporting it as an edit: the button's signals stay blocked until the
// function returns.
void setChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() == checked)
        return;
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

// Hands its argument back, so that a label can be created and made selectable in one expression.
QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

Switch* namedSwitch(const char* name, QWidget* parent)
{
    auto* toggle = new Switch(parent);
    toggle->setObjectName(QString::fromLatin1(name));
    return toggle;
}

} // namespace

// Decides what the page shows from the preferences and the runtime's readiness alone. With a
// folder chosen, only volumes selected and the runtime not ready, `backUpNow` is false; with full
// backup on instead, it is true. Without a folder it is false in either case.
SharedPlanShown sharedPlanShown(const BackupPreferences& preferences, bool runtimeReady)
{
    SharedPlanShown shown{
        .usesSharedPlan = preferences.sharedPlanMode(),
        .usesFullBackup = preferences.makesFullBackups(),
        .selectedResources = preferences.effectiveResources(),
        .folderChosen = !preferences.folder.empty(),
    };
    // A full backup needs no selected resource, so an empty selection matters only when it is off.
    const bool somethingToBackUp = shown.usesFullBackup || !shown.selectedResources.empty();
    // A full backup stops and starts the VM itself; resources are saved from the running engine.
    shown.backUpNow = shown.folderChosen && (shown.usesFullBackup || (somethingToBackUp && runtimeReady));
    // Also a date that has passed: the run waits for the runtime to become free.
    if (preferences.enabled && somethingToBackUp)
        shown.nextBackup = preferences.nextBackupDate();
    // `nextBackup` is still empty here if the schedule is off or nothing is selected, and `follow`
    // then hides its row.
    return shown;
}

// Switches the schedule on or off in a copy of the preferences. The time is passed in, so the
// result depends on the arguments only.
BackupPreferences withSharedSchedule(BackupPreferences preferences, bool enabled, Date now)
{
    preferences.enabled = enabled;
    // Switching on begins afresh: with a last automatic run on Monday and the switch turned on
    // Thursday, the plan counts as enabled since Thursday with no run yet. Switching off keeps
    // both values.
    if (enabled) {
        preferences.enabledAt = now;
        preferences.lastAutomatic.reset();
    }
    return preferences;
}

// Starts from the effective selection, which is what the switches show, and stores the complete
// outcome. If containers, images and volumes are in effect and images is turned off, containers
// and volumes are stored. Adding a resource already present or removing an absent one changes
// nothing in the set.
BackupPreferences toggleSharedResource(BackupPreferences preferences, SharedBackupResource resource, bool chosen)
{
    std::set<SharedBackupResource> resources = preferences.effectiveResources();
    if (chosen)
        resources.insert(resource);
    else
        resources.erase(resource);
    preferences.sharedResources = std::move(resources);
    return preferences;
}

// Creates every row once, in display order, whatever the current mode. Rows are gathered in lists
// by the condition under which they appear, and `follow` merely shows or hides them; a new row
// that depends on the mode has to join a list or be handled there by itself.
BackupView::BackupView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , controller_(model.runtime().backups())
    , form_(new QWidget(this))
    , plan_(new GroupedForm(form_))
{
    setObjectName(QStringLiteral("backupView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->addWidget(form_);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(plan_);

    GroupedForm& plan = *plan_;
    plan.addSection(uiText("Automatische Backups"));
    sharedPlan_ = namedSwitch("sharedPlan", &plan);
    plan.addRow(uiText("Gemeinsamer Backup-Plan"), sharedPlan_);

    folder_ = new SummaryText({}, &plan); // a long path wraps, inside a name too
    folder_->setObjectName(QStringLiteral("sharedFolder"));
    // `sharedRows_` holds the rows that depend on nothing but the shared plan being on.
    sharedRows_.push_back(plan.addRow(uiText("Zielordner"), folder_));

    auto* folderButtons = new ActionButtons(8, &plan);
    auto* choose = new QPushButton(uiText("Backup-Ordner wählen …"), folderButtons);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    clearFolder_ = new QPushButton(dashboardTrashIcon(), uiText("Pfad löschen"), folderButtons);
    clearFolder_->setObjectName(QStringLiteral("clearFolder"));
    clearFolder_->setProperty("destructive", true);
    clearFolder_->setToolTip(
        uiText("Entfernt nur den Zielpfad und deaktiviert den Zeitplan. Vorhandene Backups bleiben erhalten."));
    backUpNow_ = new QPushButton(uiText("Jetzt sichern"), folderButtons);
    backUpNow_->setObjectName(QStringLiteral("backUpNow"));
    for (QPushButton* button : {choose, clearFolder_, backUpNow_})
        folderButtons->addWidget(button);
    sharedRows_.push_back(plan.addWideRow(folderButtons));

    // The schedule controls supply rows for two places in the form: the schedule here, and the
    // retention row further down, below the resources.
    schedule_ = new BackupScheduleControls(&plan);
    for (QWidget* row : schedule_->addScheduleRows(plan))
        sharedRows_.push_back(row);

    fullBackup_ = namedSwitch("fullBackup", &plan);
    sharedRows_.push_back(plan.addRow(uiText("Vollsicherung (VM und Docker)"), fullBackup_));
    // Kept out of `sharedRows_` because it needs the full backup switch as well as the shared
    // plan.
    fullNote_ = plan.addWideRow(captionLabel(
        uiText("Vollständige Sicherung der VM inklusive Container, Images, Netzwerke und Volumes."), &plan));
    for (const auto& [resource, title] : resourceSwitches) {
        Switch* toggle = namedSwitch("sharedResource", &plan);
        // The resource switches all carry the same object name; this property tells them apart.
        toggle->setProperty("resource", QString::fromUtf8(rawValue(resource).data()));
        resources_[resource] = toggle;
        resourceRows_.push_back(plan.addRow(uiText(title), toggle));
    }
    resourceRows_.push_back(plan.addWideRow(captionLabel(uiText("Die Auswahl wird bei laufender VM gesichert. "
                                                                "Container-Backups enthalten ihr Image. Netzwerke "
                                                                "werden als JSON exportiert."),
                                                         &plan)));

    sharedRows_.push_back(schedule_->addRetentionRow(plan));
    sharedRows_.push_back(plan.addWideRow(captionLabel(uiText("Aufbewahrung getrennt pro Sicherungsart."), &plan)));
    nextBackup_ = selectable(plainLabel({}, &plan));
    nextBackup_->setObjectName(QStringLiteral("nextBackup"));
    nextBackupRow_ = plan.addRow(uiText("Nächstes Backup"), nextBackup_);

    individual_ = new IndividualBackupSection(model, &plan);
    // The counterpart of the shared rows: shown exactly when the shared plan is off.
    individualRow_ = plan.addWideRow(individual_);
    plan.addWideRow(
        captionLabel(uiText("Die Planung läuft, solange die Menüleisten-App geöffnet ist. Verpasste Termine "
                            "werden nachgeholt, sobald die Runtime frei ist. Die Versionsaufbewahrung zählt "
                            "automatische und manuelle Sicherungen. Ältere Versionen werden nach einer "
                            "erfolgreichen Sicherung entfernt."),
                     &plan));

    // A child of `form_`, like the plan and the status, so it is disabled together with them when
    // no backup can start.
    restore_ = new BackupRestoreSection(model, form_);
    layout->addWidget(restore_);

    auto* statusForm = new GroupedForm(form_);
    status_ = selectable(plainLabel({}, statusForm));
    status_->setObjectName(QStringLiteral("backupStatus"));
    status_->setFont(style::captionFont(status_->font()));
    status_->setWordWrap(true);
    statusForm->addWideRow(status_);
    statusRow_ = statusForm;
    layout->addWidget(statusForm);

    // The handlers listen to `clicked`, which Qt emits for user actions and not for `setChecked`,
    // so the states `follow` sets do not come back as edits.
    connect(sharedPlan_, &Switch::clicked, this, [this](bool on) {
        BackupPreferences preferences = controller_.preferences();
        preferences.sharedPlan = on;
        edit(std::move(preferences));
    });
    connect(choose, &QPushButton::clicked, this, [this] {
        chooseBackupFolder(this,
                           [controller = &controller_](const std::string& path) { controller->chooseFolder(path); });
    });
    connect(clearFolder_, &QPushButton::clicked, this, &BackupView::removeFolder);
    connect(backUpNow_, &QPushButton::clicked, this, &BackupView::startSharedBackup);
    connect(schedule_, &BackupScheduleControls::enabledEdited, this,
            [this](bool on) { edit(withSharedSchedule(controller_.preferences(), on, controller_.now())); });
    connect(schedule_, &BackupScheduleControls::intervalEdited, this, [this](std::int64_t interval) {
        BackupPreferences preferences = controller_.preferences();
        preferences.hours = interval;
        edit(std::move(preferences));
    });
    connect(schedule_, &BackupScheduleControls::unitEdited, this, [this](const std::string& unit) {
        BackupPreferences preferences = controller_.preferences();
        preferences.intervalUnit = unit;
        edit(std::move(preferences));
    });
    connect(schedule_, &BackupScheduleControls::keepEdited, this, [this](std::int64_t keep) {
        BackupPreferences preferences = controller_.preferences();
        preferences.keep = keep;
        edit(std::move(preferences));
    });
    connect(fullBackup_, &Switch::clicked, this, [this](bool on) {
        BackupPreferences preferences = controller_.preferences();
        preferences.sharedFullBackup = on;
        edit(std::move(preferences));
    });
    // Each handler captures its own resource by value, since the loop variables are gone by the
    // time of a click.
    for (const auto& [resource, toggle] : resources_)
        connect(toggle, &Switch::clicked, this,
                [this, resource](bool on) { edit(toggleSharedResource(controller_.preferences(), resource, on)); });

    connect(&controller_, &BackupController::changed, this, &BackupView::follow);
    // Notices about details are skipped, because nothing on this page is drawn from them; any
    // other change may affect readiness.
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property != RuntimeProperty::details)
            follow();
    });
    // Fills the page for the first time, as no notice need arrive before it is shown.
    follow();
}

// The confirmation was given the window as its parent, not this page, so it has to be closed
// explicitly when the page goes.
BackupView::~BackupView()
{
    if (Confirmation* open = confirmBackup_)
        open->close();
}

// Null while no confirmation is open.
Confirmation* BackupView::backupConfirmation() const
{
    return confirmBackup_;
}

// Every change of preferences made on this page passes through here. The argument replaces the
// whole set, so callers start from the controller's current preferences and not from what the
// widgets show.
void BackupView::edit(BackupPreferences preferences)
{
    controller_.setPreferences(std::move(preferences));
}

// Redraws the page from the controller and the runtime. It can run at any time and as often as
// notices come, because it sets each state outright and does not build on what was shown before.
void BackupView::follow()
{
    const BackupPreferences& preferences = controller_.preferences();
    const SharedPlanShown shown = sharedPlanShown(preferences, runtime_.isReady());

    setChecked(sharedPlan_, shown.usesSharedPlan);
    for (QWidget* row : sharedRows_)
        GroupedForm::setRowShown(row, shown.usesSharedPlan);
    GroupedForm::setRowShown(individualRow_, !shown.usesSharedPlan);

    folder_->setText(preferences.folder.empty() ? QStringLiteral("\u2014")
                                                : QString::fromStdString(preferences.folder));
    // The button stays off without a folder, as there is no path to remove; the schedule is
    // likewise allowed only with a folder.
    clearFolder_->setEnabled(shown.folderChosen);
    backUpNow_->setEnabled(shown.backUpNow);
    schedule_->setScheduleAllowed(shown.folderChosen);
    // Preferences without a stored unit are shown in hours.
    schedule_->show({.enabled = preferences.enabled,
                     .interval = preferences.hours,
                     .unit = preferences.intervalUnit.value_or("hours"),
                     .keep = preferences.keep});

    setChecked(fullBackup_, shown.usesFullBackup);
    GroupedForm::setRowShown(fullNote_, shown.usesSharedPlan && shown.usesFullBackup);
    // The note and the resource rows exclude each other: with the shared plan on, full backup on
    // shows the note, off shows the resources. With the plan off, both are hidden.
    for (QWidget* row : resourceRows_)
        GroupedForm::setRowShown(row, shown.usesSharedPlan && !shown.usesFullBackup);
    // The switches are brought up to date even while their rows are hidden, so they are right as
    // soon as the rows appear.
    for (const auto& [resource, toggle] : resources_)
        setChecked(toggle, shown.selectedResources.contains(resource));

    // The old text may remain in the label when there is no date, since its row is hidden then.
    GroupedForm::setRowShown(nextBackupRow_, shown.usesSharedPlan && shown.nextBackup.has_value());
    if (shown.nextBackup)
        setText(nextBackup_, backupDateText(*shown.nextBackup));

    const QString status = QString::fromStdString(controller_.status());
    setText(status_, status);
    statusRow_->setVisible(!status.isEmpty());
    // Disabling the form disables everything in it. Qt keeps a child's own setting apart, so a
    // button turned off above stays off when the form is enabled again.
    form_->setEnabled(controller_.canStart());
}

// Forgets the target path and turns the schedule off with it, because a plan without a folder has
// no place to save to.
void BackupView::removeFolder()
{
    // Asked again at the click, so that the preferences stay as they are while the controller
    // cannot start a backup.
    if (!controller_.canStart())
        return;
    // The status is emptied first, so that a failure of the save below stays in sight.
    controller_.setStatus({});
    BackupPreferences preferences = controller_.preferences();
    // All three changes go into one copy and are handed over together, so the controller is never
    // given an enabled schedule without a folder from here. `enabledAt` may stay, as switching the
    // schedule on sets it anew.
    preferences.folder.clear();
    preferences.enabled = false;
    preferences.lastAutomatic.reset();
    edit(std::move(preferences));
}

// The kind of backup is read from the preferences at the moment of the click, not from the switch.
void BackupView::startSharedBackup()
{
    if (controller_.preferences().makesFullBackups())
        askForFullBackup();
    else
        controller_.startResourceBackup(false);
}

// Opens the question and returns at once; the backup starts later, from the `confirmed` signal,
// and not at all if the user declines.
void BackupView::askForFullBackup()
{
    // One question at a time: a second request while it is open does nothing.
    if (confirmBackup_)
        return;
    const Confirmation::Question question{
        .title = uiText("VM für Vollsicherung stoppen?"),
        .message = {},
        .confirm = uiText("Jetzt sichern"),
        .destructive = false,
    };
    auto* dialog = new Confirmation(window(), question);
    dialog->setObjectName(QStringLiteral("fullBackupConfirmation"));
    connect(dialog, &Confirmation::confirmed, this, [this] { controller_.startFullBackup(false); });
    // The comparison makes sure that the closing of an earlier dialog cannot clear the pointer to
    // a newer one.
    connect(dialog, &Sheet::closed, this, [this, dialog] {
        if (confirmBackup_ == dialog)
            confirmBackup_ = nullptr;
    });
    // Stored before the dialog opens, so that the guard above and the destructor know of it from
    // the start.
    confirmBackup_ = dialog;
    dialog->open();
}

} // namespace qb
