/*
 * Shows a row for each target that individualBackupLists() reports and evaluates these lists again
 * when the controller or one of the watched runtime properties changes. follow() drops rows whose
 * target is gone, creates or refills the others through row() and fill(), orders them with place()
 * and forwards the offered targets to an open picker. The rows' buttons are connected once, by
 * target id, and look up the current target when clicked. They call the model or the controller
 * and leave the row itself alone; it is redrawn by the next follow(). choose() opens the picker in
 * a sheet on the window.
 */
#include "app/dashboard/backups/individual_backup_section.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backups/backup_folder_dialog.h"
#include "app/dashboard/backups/backup_schedule_controls.h"
#include "app/dashboard/backups/individual_backup_picker.h"
#include "app/dashboard/backups/ordered_rows.h"
#include "app/dashboard/details/summary_cards.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/individual_backup_lists.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

using Kind = IndividualBackupTarget::Kind;

// target is the copy that fill() stored last and that the button handlers read. The widgets belong
// to their Qt parents, so erasing a Row deletes none of them.
struct IndividualBackupSection::Row {
    IndividualBackupTarget target;
    QWidget* widget = nullptr;
    SummaryText* name = nullptr;
    QLabel* badge = nullptr;
    QLabel* unavailable = nullptr;
    QPushButton* relink = nullptr;
    SummaryText* folder = nullptr;
    QWidget* next = nullptr;
    QLabel* nextDate = nullptr;
    QLabel* error = nullptr;
    QPushButton* edit = nullptr;
    QPushButton* backUp = nullptr;
    QToolButton* remove = nullptr;
};

namespace {

// fill() runs for each row on each evaluation, so a label whose text is unchanged is left alone.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QLabel* headline(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(style::headlineFont(label->font()));
    return label;
}

// Caption type in the text's own colour, as the next backup's label and date; it wraps rather
// than widen the page beside the row's buttons.
QLabel* caption(QWidget* parent)
{
    QLabel* label = wrappingLabel({}, parent);
    label->setFont(style::captionFont(label->font()));
    return label;
}

void selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

} // namespace

// The runtime and the controller are references reached through the model, so the model has to
// outlive the section.
IndividualBackupSection::IndividualBackupSection(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , runtime_(model.runtime())
    , controller_(model.runtime().backups())
{
    setObjectName(QStringLiteral("individualBackupSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(headline(uiText("Einzelne Backup-Pläne"), this));
    layout->addWidget(captionLabel(uiText("Container-Backups enthalten Image und Konfiguration. Sichere eingebundene "
                                          "Volumes separat. Bei Live-Backups können sich Dateien während der "
                                          "Sicherung ändern."),
                                   this));
    add_ = new QPushButton(icons::symbol("plus"), uiText("Backup-Einträge hinzufügen …"), this);
    add_->setObjectName(QStringLiteral("addTargets"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    layout->addLayout(addRow);
    empty_ = plainLabel(uiText("Noch keine Backup-Einträge hinzugefügt."), this);
    empty_->setObjectName(QStringLiteral("noPlans"));
    empty_->setProperty("secondary", true);
    layout->addWidget(empty_);
    containersHeading_ = headline(uiText("Containers"), this);
    containerRows_ = new QVBoxLayout;
    volumesHeading_ = headline(uiText("Volumes"), this);
    volumeRows_ = new QVBoxLayout;
    layout->addWidget(containersHeading_);
    layout->addLayout(containerRows_);
    layout->addWidget(volumesHeading_);
    layout->addLayout(volumeRows_);

    connect(add_, &QPushButton::clicked, this, &IndividualBackupSection::choose);
    connect(&controller_, &BackupController::changed, this, &IndividualBackupSection::follow);
    // An evaluation goes through all rows, so only properties that bear on them pass. The
    // containers and volumes feed the lists; the others concern the state of the engine, which
    // fill() asks for with isReady(). If fill() comes to depend on another property, it needs a
    // case here, or the rows go stale.
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::containers:
        case RuntimeProperty::volumes:
        case RuntimeProperty::running:
        case RuntimeProperty::starting:
        case RuntimeProperty::stopping:
        case RuntimeProperty::forceStopping:
        case RuntimeProperty::engineMaintenance:
            follow();
            break;
        default:
            break;
        }
    });
    // The signals report only later changes, so the first evaluation is started by hand.
    follow();
}

// The sheet is created on the window, not on the section, so it would stay open after the section
// is gone, with nobody left to pass new targets to its picker.
IndividualBackupSection::~IndividualBackupSection()
{
    if (pickerSheet_)
        pickerSheet_->close();
}

void IndividualBackupSection::follow()
{
    const BackupPreferences& preferences = controller_.preferences();
    const IndividualBackupLists lists = individualBackupLists(runtime_.containers(), runtime_.volumes(), preferences);

    // The ids of this evaluation decide which rows stay. A kept row keeps its widgets and
    // connections and is only refilled.
    std::set<std::string> shown;
    for (const auto& target : lists.rows)
        shown.insert(target.id());
    for (auto entry = rows_.begin(); entry != rows_.end();) {
        if (shown.contains(entry->first)) {
            ++entry;
            continue;
        }
        // A click on a row's own button can change the plans and lead here while the click is
        // still being handled. deleteLater() keeps the button alive until control returns to the
        // event loop, and hide() removes the row from view right away.
        entry->second->widget->hide();
        entry->second->widget->deleteLater();
        entry = rows_.erase(entry);
    }
    // After this loop each listed target has a row, which place() needs. A target can be listed
    // without being available; its row then stays and says so.
    for (const auto& target : lists.rows)
        fill(row(target), target, lists.available.contains(target.id()));
    place(containerRows_, containersHeading_, sortedTargets(lists.rows, Kind::container));
    place(volumeRows_, volumesHeading_, sortedTargets(lists.rows, Kind::volume));
    empty_->setVisible(lists.rows.empty());
    add_->setEnabled(!lists.offered.empty());
    // The picker does not evaluate the lists itself, so an open one is told here, also when
    // nothing is left to offer.
    if (IndividualBackupPicker* open = picker())
        open->setTargets(lists.offered);
}

void IndividualBackupSection::place(QVBoxLayout* layout, QLabel* heading,
                                    const std::vector<IndividualBackupTarget>& targets)
{
    std::vector<QWidget*> widgets;
    // Creates no rows, and at() throws for a missing one, so row() must have run for each target
    // before.
    for (const auto& target : targets)
        widgets.push_back(rows_.at(target.id())->widget);
    arrangeRows(layout, widgets);
    heading->setVisible(!targets.empty());
}

IndividualBackupSection::Row& IndividualBackupSection::row(const IndividualBackupTarget& target)
{
    const std::string id = target.id();
    // A new id gets a null pointer from the map, which marks the row as still to be built; an
    // existing row is returned as it is.
    auto& entry = rows_[id];
    if (entry)
        return *entry;
    entry = std::make_unique<Row>();
    Row& row = *entry;
    QWidget* information = rowInformation(row);
    QWidget* actions = rowActions(row);
    row.widget = new CompactInventoryRow(information, actions, this);
    row.widget->setObjectName(QString::fromStdString("plan:" + id));
    // Runs only when the row is built. Connecting again on each evaluation would make one click
    // act several times.
    followRow(row, id);
    return row;
}

// The row's name with its badge, the notes, the relink button, the folder, the next backup and
// the error.
QWidget* IndividualBackupSection::rowInformation(Row& row)
{
    // Only texts that stay the same are set here. fill() supplies the name, folder, date and
    // error, and decides which of the lines are visible.
    auto* information = new QWidget;
    auto* lines = new QVBoxLayout(information);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    // A long name or path wraps, inside a word too, rather than widen the page.
    row.name = new SummaryText({}, information);
    row.name->setObjectName(QStringLiteral("name"));
    row.badge = new QLabel(information);
    row.badge->setObjectName(QStringLiteral("badge"));
    row.badge->setPixmap(icons::accentSymbol("clock.arrow.circlepath").pixmap(14, 14));
    row.badge->setToolTip(uiText("Automatisches Backup aktiv"));
    // The badge is a mere picture, so the tooltip's text also serves as its name for screen
    // readers.
    row.badge->setAccessibleName(row.badge->toolTip());
    nameLine->addWidget(row.name);
    nameLine->addWidget(row.badge);
    nameLine->addStretch(1);
    lines->addLayout(nameLine);
    row.unavailable = captionLabel(uiText("Derzeit nicht verfügbar"), information);
    row.unavailable->setObjectName(QStringLiteral("unavailable"));
    lines->addWidget(row.unavailable);
    row.relink = new QPushButton(uiText("Mit vorhandenem Container verbinden"), information);
    row.relink->setObjectName(QStringLiteral("relink"));
    // The stretch after the button keeps it at its natural width instead of the width of the row.
    auto* relinkLine = new QHBoxLayout;
    relinkLine->addWidget(row.relink);
    relinkLine->addStretch(1);
    lines->addLayout(relinkLine);
    row.folder = new SummaryText({}, information);
    row.folder->setObjectName(QStringLiteral("folder"));
    row.folder->setFont(style::captionFont(row.folder->font()));
    row.folder->setSecondary(true);
    lines->addWidget(row.folder);
    // The label and the date share a widget of their own, so fill() can show or hide the whole
    // line with one call.
    row.next = new QWidget(information);
    auto* next = new QHBoxLayout(row.next);
    next->setContentsMargins(0, 0, 0, 0);
    QLabel* nextLabel = caption(row.next);
    nextLabel->setText(uiText("Nächstes Backup"));
    row.nextDate = caption(row.next);
    row.nextDate->setObjectName(QStringLiteral("nextBackup"));
    next->addWidget(nextLabel);
    next->addStretch(1);
    next->addWidget(row.nextDate);
    lines->addWidget(row.next);
    row.error = captionLabel({}, information, CaptionTone::warning);
    row.error->setObjectName(QStringLiteral("error"));
    selectable(row.error);
    lines->addWidget(row.error);
    return information;
}

// Builds the buttons without connecting them; followRow() does that once the row is complete.
// Whether a backup can be started is set by fill(), while the edit and remove buttons stay
// enabled.
QWidget* IndividualBackupSection::rowActions(Row& row)
{
    auto* actions = new ActionButtons(8);
    row.edit = new QPushButton(uiText("Backup-Plan …"), actions);
    row.edit->setObjectName(QStringLiteral("edit"));
    row.backUp = new QPushButton(uiText("Jetzt sichern"), actions);
    row.backUp->setObjectName(QStringLiteral("backUpNow"));
    row.remove = new QToolButton(actions);
    row.remove->setObjectName(QStringLiteral("remove"));
    row.remove->setIcon(icons::symbol("xmark", style::Tone::red));
    row.remove->setMinimumSize(22, 17);
    row.remove->setToolTip(uiText("Backup-Plan entfernen"));
    // The button has an icon and no text, so screen readers need a name for it.
    row.remove->setAccessibleName(row.remove->toolTip());
    actions->addWidget(row.edit);
    actions->addWidget(row.backUp);
    actions->addWidget(row.remove);
    return actions;
}

// Each handler captures the id and not the Row, because follow() may erase the row while its
// widget still waits for deletion. A click in that time finds no entry and does nothing.
void IndividualBackupSection::followRow(const Row& row, const std::string& id)
{
    // The buttons act on the row's target as the latest evaluation showed it.
    connect(row.edit, &QPushButton::clicked, this, [this, id] {
        if (const auto found = rows_.find(id); found != rows_.end())
            model_.setBackupTarget(found->second->target);
    });
    connect(row.backUp, &QPushButton::clicked, this, [this, id] {
        if (const auto found = rows_.find(id); found != rows_.end())
            backUpNow(found->second->target);
    });
    connect(row.remove, &QToolButton::clicked, this, [this, id] {
        if (const auto found = rows_.find(id); found != rows_.end())
            controller_.removePlan(found->second->target.kind, found->second->target.reference);
    });
    connect(row.relink, &QPushButton::clicked, this, [this, id] {
        const auto found = rows_.find(id);
        if (found == rows_.end())
            return;
        // The target and the container are copied before the call: relinking may change the plans
        // and run follow(), which can overwrite or erase this row's target.
        const IndividualBackupTarget target = found->second->target;
        // The candidate is searched for again, since the containers or plans may have changed
        // after the button was shown. Without one the click has no effect.
        if (const DockerContainer* candidate =
                relinkCandidate(target, false, runtime_.containers(), controller_.preferences())) {
            const DockerContainer container = *candidate;
            controller_.relinkContainerPlan(target, container);
        }
    });
}

void IndividualBackupSection::fill(Row& row, const IndividualBackupTarget& target, bool available)
{
    row.target = target;
    const BackupPreferences& preferences = controller_.preferences();
    const IndividualBackupPlan* plan = preferences.plan(target.id());
    // A target without a stored plan gives a null pointer. Both flags are then false, so the plan
    // is dereferenced below only where one exists. A plan with a folder that is switched off shows
    // the folder, but neither the badge nor the next backup.
    const bool enabled = plan != nullptr && plan->enabled;
    const bool hasFolder = plan != nullptr && !plan->folder.empty();

    row.name->setText(QString::fromStdString(target.name));
    row.badge->setVisible(enabled);
    row.unavailable->setVisible(!available);
    const bool relink = relinkCandidate(target, available, runtime_.containers(), preferences) != nullptr;
    row.relink->setVisible(relink);
    // Visibility says whether there is a container to connect to, the enabled state whether the
    // engine is ready. While it is not, the button stays in view but greyed out.
    row.relink->setEnabled(runtime_.isReady());
    row.folder->setVisible(hasFolder);
    if (hasFolder)
        row.folder->setText(QString::fromStdString(plan->folder));
    row.next->setVisible(enabled);
    if (enabled)
        setText(row.nextDate, backupDateText(plan->nextBackupDate()));
    // The errors are kept by the controller under the target's id. The line is visible as long as
    // there is an entry, and the old text remains in the hidden label otherwise.
    const auto& errors = controller_.individualErrors();
    const auto error = errors.find(target.id());
    row.error->setVisible(error != errors.end());
    if (error != errors.end())
        setText(row.error, QString::fromStdString(error->second));
    // A missing folder does not disable the button, because backUpNow() asks for one in that case.
    row.backUp->setEnabled(runtime_.isReady() && available);
}

// A stored folder is used even if the plan's schedule is switched off. Without one the user is
// asked, and the answer goes to this backup alone; it is not written into the plan here.
void IndividualBackupSection::backUpNow(const IndividualBackupTarget& target)
{
    const IndividualBackupPlan* plan = controller_.preferences().plan(target.id());
    if (plan != nullptr && !plan->folder.empty()) {
        controller_.backUpNow(target, plan->folder);
        return;
    }
    // The target is captured by value because the reference points into a row, which may be erased
    // before the user has chosen a folder.
    chooseBackupFolder(this, [this, target](const std::string& folder) { controller_.backUpNow(target, folder); });
}

IndividualBackupPicker* IndividualBackupSection::picker() const
{
    // A closed sheet and its picker still exist until the event loop deletes them, so isOpen() is
    // asked too, and a picker on its way out gets no more targets.
    return pickerSheet_ && pickerSheet_->isOpen() ? picker_.data() : nullptr;
}

void IndividualBackupSection::choose()
{
    if (choosingTargets())
        return;
    // The lists are evaluated anew because follow() keeps none of them.
    const IndividualBackupLists lists =
        individualBackupLists(runtime_.containers(), runtime_.volumes(), controller_.preferences());
    auto* sheet = new Sheet(window());
    sheet->setObjectName(QStringLiteral("pickerSheet"));
    // The picker is the content of this sheet, so the captured pointer is used only from inside
    // the sheet it closes.
    auto* picker = new IndividualBackupPicker(runtime_, controller_, lists.offered, [sheet] { sheet->close(); });
    sheet->setContent(picker);
    // A closed sheet is deleted rather than reused, so the next opening builds a new picker with
    // no ticks.
    connect(sheet, &Sheet::closed, sheet, &QObject::deleteLater);
    // Both pointers are set before the sheet opens, so an evaluation from then on finds the picker
    // and updates it.
    pickerSheet_ = sheet;
    picker_ = picker;
    sheet->open();
}

} // namespace qb
