/*
 * Lays out the Backups page and keeps its widgets in step with the backup controller. A change by
 * the user goes through edit into the controller's preferences; the controller's changed signal
 * then runs follow, which recomputes what is shown and writes it into the existing widgets.
 * Changes of the runtime lead to follow as well. The constructor depends on its order: widgets
 * first, then the connections, then a first follow to fill them in. Backups by hand skip the
 * preferences and start on the controller, a full one after a confirmation.
 */
#include "app/dashboard/backups/backup_view.h"

#include <utility>

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backups/backup_folder_dialog.h"
#include "app/dashboard/backups/backup_restore_section.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/backups/individual_backup_section.h"
#include "app/dashboard/details/summary_cards.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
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

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// Used by follow to mirror the preferences. The page's own edits hang on clicked, which setChecked
// does not emit; the blocker keeps toggled quiet for other listeners too.
void setChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() == checked)
        return;
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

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

BackupView::BackupView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , controller_(model.runtime().backups())
    , form_(new QWidget(this))
{
    setObjectName(QStringLiteral("backupView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->addWidget(form_);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* plan = new GroupedForm(form_);
    plan->addSection(uiText("Automatische Backups"));
    sharedPlan_ = namedSwitch("sharedPlan", plan);
    plan->addRow(uiText("Gemeinsamer Backup-Plan"), sharedPlan_);
    addSharedPlanRows(*plan);
    individual_ = new IndividualBackupSection(model, plan);
    // The individual plans share the section with the rows of the shared plan; follow shows one or
    // the other, depending on the switch above.
    individualRow_ = plan->addWideRow(individual_);
    plan->addWideRow(
        captionLabel(uiText("Die Planung läuft, solange die Menüleisten-App geöffnet ist. Verpasste Termine "
                            "werden nachgeholt, sobald die Runtime frei ist. Die Versionsaufbewahrung zählt "
                            "automatische und manuelle Sicherungen. Ältere Versionen werden nach einer "
                            "erfolgreichen Sicherung entfernt."),
                     plan));
    layout->addWidget(plan);

    restore_ = new BackupRestoreSection(model, form_);
    layout->addWidget(restore_);

    // The engine's status may hold a path from outside: it wraps inside words too.
    auto* statusForm = new GroupedForm(form_);
    status_ = new SummaryText({}, statusForm);
    status_->setObjectName(QStringLiteral("backupStatus"));
    status_->setFont(style::captionFont(status_->font()));
    statusForm->addWideRow(status_);
    statusRow_ = statusForm;
    layout->addWidget(statusForm);

    // Must come after the rows are built: it connects the widgets by pointer and loops over
    // resources_, which addSharedPlanRows fills.
    connectEdits();
    connect(&controller_, &BackupController::changed, this, &BackupView::follow);
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        // From the runtime itself follow reads just whether it is ready, so updates of the details
        // alone need no refresh.
        if (property != RuntimeProperty::details)
            follow();
    });
    // No signal has arrived yet at this point, so the first state has to be fetched here.
    follow();
}

// The rows of the shared plan, in their order, into the section "Automatische Backups".
void BackupView::addSharedPlanRows(GroupedForm& plan)
{
    // The rows are sorted into groups by the condition that shows them: sharedRows_ follow the
    // plan switch alone, resourceRows_ also need full backups to be off, and fullNote_ and
    // nextBackupRow_ are kept apart because each has a further condition of its own. A new row
    // must join the matching group, or follow will not hide it.
    folder_ = new SummaryText({}, &plan); // a long path wraps, inside a name too
    folder_->setObjectName(QStringLiteral("sharedFolder"));
    sharedRows_.push_back(plan.addRow(uiText("Zielordner"), folder_));

    auto* folderButtons = new ActionButtons(8, &plan);
    chooseFolder_ = new QPushButton(uiText("Backup-Ordner wählen …"), folderButtons);
    chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
    clearFolder_ = clearFolderButton(folderButtons);
    backUpNow_ = new QPushButton(uiText("Jetzt sichern"), folderButtons);
    backUpNow_->setObjectName(QStringLiteral("backUpNow"));
    for (QPushButton* button : {chooseFolder_, clearFolder_, backUpNow_})
        folderButtons->addWidget(button);
    sharedRows_.push_back(plan.addWideRow(folderButtons));

    schedule_ = new BackupScheduleControls(&plan);
    for (QWidget* row : schedule_->addScheduleRows(plan))
        sharedRows_.push_back(row);

    fullBackup_ = namedSwitch("fullBackup", &plan);
    sharedRows_.push_back(plan.addRow(uiText("Vollsicherung (VM und Docker)"), fullBackup_));
    fullNote_ = plan.addWideRow(captionLabel(
        uiText("Vollständige Sicherung der VM inklusive Container, Images, Netzwerke und Volumes."), &plan));
    for (const auto& [resource, title] : resourceSwitches) {
        // The four switches share one object name; the "resource" property tells them apart.
        Switch* toggle = namedSwitch("sharedResource", &plan);
        toggle->setProperty("resource", QString::fromUtf8(rawValue(resource).data()));
        resources_[resource] = toggle;
        resourceRows_.push_back(plan.addRow(uiText(title), toggle));
    }
    QLabel* resourceNote = captionLabel(uiText("Die Auswahl wird bei laufender VM gesichert. Container-Backups "
                                               "enthalten ihr Image. Netzwerke werden als JSON exportiert."),
                                        &plan);
    resourceRows_.push_back(plan.addWideRow(resourceNote));

    // The retention row is added separately from the other schedule rows so that it stands below
    // the choice of resources.
    sharedRows_.push_back(schedule_->addRetentionRow(plan));
    sharedRows_.push_back(plan.addWideRow(captionLabel(uiText("Aufbewahrung getrennt pro Sicherungsart."), &plan)));
    nextBackup_ = selectable(plainLabel({}, &plan));
    nextBackup_->setObjectName(QStringLiteral("nextBackup"));
    nextBackupRow_ = plan.addRow(uiText("Nächstes Backup"), nextBackup_);
}

// Each control writes the user's change into the preferences at once.
void BackupView::connectEdits()
{
    // The switches report through clicked, which comes from the user and not from setChecked, so a
    // refresh by follow is not written back as an edit.
    connect(sharedPlan_, &Switch::clicked, this, [this](bool on) { edit([on](auto& p) { p.sharedPlan = on; }); });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] {
        chooseBackupFolder(this,
                           [controller = &controller_](const std::string& path) { controller->chooseFolder(path); });
    });
    connect(clearFolder_, &QPushButton::clicked, this, &BackupView::removeFolder);
    connect(backUpNow_, &QPushButton::clicked, this, &BackupView::startSharedBackup);
    connect(schedule_, &BackupScheduleControls::enabledEdited, this, [this](bool on) {
        // The time comes from the controller's clock and is read once, before the preferences are
        // changed.
        const Date now = controller_.now();
        edit([on, now](auto& p) { p = withSharedSchedule(std::move(p), on, now); });
    });
    connect(schedule_, &BackupScheduleControls::intervalEdited, this,
            [this](std::int64_t interval) { edit([interval](auto& p) { p.hours = interval; }); });
    connect(schedule_, &BackupScheduleControls::unitEdited, this,
            [this](const std::string& unit) { edit([&unit](auto& p) { p.intervalUnit = unit; }); });
    connect(schedule_, &BackupScheduleControls::keepEdited, this,
            [this](std::int64_t keep) { edit([keep](auto& p) { p.keep = keep; }); });
    connect(fullBackup_, &Switch::clicked, this, [this](bool on) { edit([on](auto& p) { p.sharedFullBackup = on; }); });
    for (const auto& [resource, toggle] : resources_)
        connect(toggle, &Switch::clicked, this, [this, resource](bool on) {
            edit([resource, on](auto& p) { p = toggleSharedResource(std::move(p), resource, on); });
        });
}

BackupView::~BackupView()
{
    // The dialog is a child of the window, not of the page, and would otherwise stay open after
    // it. The local pointer is needed because closing can reset confirmBackup_ through the closed
    // handler.
    if (Confirmation* open = confirmBackup_)
        open->close();
}

Confirmation* BackupView::backupConfirmation() const
{
    return confirmBackup_;
}

void BackupView::edit(const std::function<void(BackupPreferences&)>& change)
{
    // The change works on a copy, so fields it does not touch keep their values and the controller
    // receives one finished set, even when several fields change together.
    BackupPreferences preferences = controller_.preferences();
    change(preferences);
    controller_.setPreferences(std::move(preferences));
}

// Brings all widgets to the current state and can run at any time, as it writes no preferences.
// Everything is derived anew on each call, so no widget depends on what the previous call showed.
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
    clearFolder_->setEnabled(shown.folderChosen);
    backUpNow_->setEnabled(shown.backUpNow);
    schedule_->setScheduleAllowed(shown.folderChosen);
    // Preferences without a unit count their interval in hours.
    schedule_->show({.enabled = preferences.enabled,
                     .interval = preferences.hours,
                     .unit = preferences.intervalUnit.value_or("hours"),
                     .keep = preferences.keep});

    setChecked(fullBackup_, shown.usesFullBackup);
    // With the shared plan on, either the note or the resource rows are visible: full backups on
    // shows the note, off shows the switches. With the plan off, both are hidden.
    GroupedForm::setRowShown(fullNote_, shown.usesSharedPlan && shown.usesFullBackup);
    for (QWidget* row : resourceRows_)
        GroupedForm::setRowShown(row, shown.usesSharedPlan && !shown.usesFullBackup);
    for (const auto& [resource, toggle] : resources_)
        setChecked(toggle, shown.selectedResources.contains(resource));

    // Without a next date the row is hidden and its label keeps the old text, which is replaced
    // before the row is of use again.
    GroupedForm::setRowShown(nextBackupRow_, shown.usesSharedPlan && shown.nextBackup.has_value());
    if (shown.nextBackup)
        setText(nextBackup_, backupDateText(*shown.nextBackup));

    const QString status = QString::fromStdString(controller_.status());
    status_->setText(status);
    statusRow_->setVisible(!status.isEmpty());
    // Disabling the container greys out its children without losing their own state: a button
    // disabled above, such as the one that clears the folder, stays disabled when the form is
    // enabled again.
    form_->setEnabled(controller_.canStart());
}

void BackupView::removeFolder()
{
    // The button reflects the state of the last follow, so the controller is asked again at the
    // moment of the click.
    if (!controller_.canStart())
        return;
    // The status is emptied first, so that a failure of the save below stays in sight.
    controller_.setStatus({});
    edit([](BackupPreferences& preferences) {
        // Without a destination the schedule cannot run, so it is switched off in the same edit.
        // Dropping the last automatic run keeps it from carrying over to a folder chosen later.
        preferences.folder.clear();
        preferences.enabled = false;
        preferences.lastAutomatic.reset();
    });
}

void BackupView::startSharedBackup()
{
    // A full backup stops the VM and therefore asks first; a backup of single resources runs with
    // the VM up and starts at once.
    if (controller_.preferences().makesFullBackups())
        askForFullBackup();
    else
        controller_.startResourceBackup(false);
}

void BackupView::askForFullBackup()
{
    // A second click while the question is open must not stack another dialog on it.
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
    // The backup starts from this signal alone, so closing the dialog without confirming starts
    // nothing.
    connect(dialog, &Confirmation::confirmed, this, [this] { controller_.startFullBackup(false); });
    connect(dialog, &Sheet::closed, this, [this, dialog] {
        // Cleared on closing rather than on destruction, so a new question can open even if the
        // old dialog object still exists. The comparison keeps a late signal from an old dialog
        // from clearing a newer one.
        if (confirmBackup_ == dialog)
            confirmBackup_ = nullptr;
    });
    confirmBackup_ = dialog;
    dialog->open();
}

} // namespace qb
