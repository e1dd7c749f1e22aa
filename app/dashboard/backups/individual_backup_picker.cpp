/*
 * Keeps the ticks as a set of target ids and derives the check boxes, the related buttons and the
 * bottom bar from it in follow(). setTargets() replaces the offered targets, drops rows that are
 * no longer needed, builds missing ones through row() and ends in follow(), which relies on each
 * offered target having a row by then. Clicks in a row and the buttons for all and none alter
 * selection_ first and then call follow(). add() filters the offered targets by the selection and
 * passes them to the controller before the sheet is dismissed.
 */
#include "app/dashboard/backups/individual_backup_picker.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>

#include "app/backup/backup_controller.h"
#include "app/dashboard/backups/ordered_rows.h"
#include "app/dashboard/logic/individual_backup_lists.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

using Kind = IndividualBackupTarget::Kind;

// The widgets of one offered target. They belong to their Qt parents and the pointers here own
// nothing, so erasing a Row from rows_ has to go together with deleting its widget.
struct IndividualBackupPicker::Row {
    QWidget* widget = nullptr;
    QCheckBox* toggle = nullptr;
    QToolButton* related = nullptr;
};

namespace {

// The header of a section of the list.
QLabel* heading(const QString& title, QWidget* parent)
{
    QLabel* label = plainLabel(title, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A row of the list, with the list's separator from edge to edge below it.
class SeparatedRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the lowest pixel line: in a row 30 pixels high that is y = 29, over the full width.
    // The colour is taken from the palette at each paint, so it follows a palette change.
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), style::tone(style::Tone::separator, palette()));
    }
};

} // namespace

IndividualBackupPicker::IndividualBackupPicker(RuntimeManager& runtime, BackupController& controller,
                                               std::vector<IndividualBackupTarget> targets,
                                               std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , runtime_(runtime)
    , controller_(controller)
    , dismiss_(std::move(dismiss))
{
    setObjectName(QStringLiteral("individualBackupPicker"));
    setFixedSize(540, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    QLabel* title = plainLabel(uiText("Backup-Einträge hinzufügen …"), this);
    title->setFont(style::headlineFont(title->font()));
    layout->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* lists = new QVBoxLayout(list);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(4);
    containersHeading_ = heading(uiText("Containers"), list);
    containerRows_ = new QVBoxLayout;
    volumesHeading_ = heading(uiText("Volumes"), list);
    volumeRows_ = new QVBoxLayout;
    for (auto* rows : {containerRows_, volumeRows_}) {
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
    }
    lists->addWidget(containersHeading_);
    lists->addLayout(containerRows_);
    lists->addSpacing(8);
    lists->addWidget(volumesHeading_);
    lists->addLayout(volumeRows_);
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // scroll area.
    lists->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* bar = new QHBoxLayout;
    none_ = new QPushButton(uiText("Alle abwählen"), this);
    none_->setObjectName(QStringLiteral("deselectAll"));
    all_ = new QPushButton(uiText("Alle anwählen"), this);
    all_->setObjectName(QStringLiteral("selectAll"));
    cancel_ = new QPushButton(uiText("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    add_ = new QPushButton(uiText("Hinzufügen"), this);
    add_->setObjectName(QStringLiteral("add"));
    add_->setDefault(true);
    bar->addWidget(none_);
    bar->addWidget(all_);
    bar->addStretch(1);
    bar->addWidget(cancel_);
    bar->addWidget(add_);
    layout->addLayout(bar);

    connect(none_, &QPushButton::clicked, this, [this] {
        selection_.clear();
        follow();
    });
    // Replaces the selection rather than adding to it, so ids of targets that are no longer
    // offered drop out here.
    connect(all_, &QPushButton::clicked, this, [this] {
        std::set<std::string> ids;
        for (const auto& target : targets_)
            ids.insert(target.id());
        selection_ = std::move(ids);
        follow();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { dismiss_(); });
    connect(add_, &QPushButton::clicked, this, &IndividualBackupPicker::add);
    connect(&controller_, &BackupController::changed, this, &IndividualBackupPicker::follow);
    // A runtime change can alter which containers and volumes belong together, and with that the
    // related buttons. The offered list is not fetched here; the owner passes a new one through
    // setTargets().
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty) { follow(); });
    // Comes last because it fills the row layouts and, through follow(), sets the state of the
    // buttons created above.
    setTargets(std::move(targets));
}

// Defined here because Row is complete only in this file, and destroying the map of
// unique_ptr<Row> needs the complete type.
IndividualBackupPicker::~IndividualBackupPicker() = default;

// The picker is constructed before it is given to its sheet as content, so the sheet can be found
// only once it is shown.
void IndividualBackupPicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Sheet* sheet = Sheet::containing(this)) {
        sheet->setDefaultButton(add_);
        sheet->setCancelButton(cancel_);
    }
}

// The selection is not pruned, so a target that disappears from the offer and returns later is
// ticked again.
void IndividualBackupPicker::setTargets(std::vector<IndividualBackupTarget> targets)
{
    targets_ = std::move(targets);
    std::set<std::string> offered;
    for (const auto& target : targets_)
        offered.insert(target.id());
    for (auto entry = rows_.begin(); entry != rows_.end();) {
        if (offered.contains(entry->first)) {
            ++entry;
            continue;
        }
        // hide() takes the row off the screen at once, while deleteLater() waits for the event
        // loop, so a signal still being delivered from the row finds its sender alive. The map
        // entry goes last because the widget is reached through it.
        entry->second->widget->hide();
        entry->second->widget->deleteLater();
        entry = rows_.erase(entry);
    }
    // These two calls create the missing rows. They have to precede follow(), whose rows_.at()
    // would throw for a target without one.
    place(containerRows_, containersHeading_, sortedTargets(targets_, Kind::container));
    place(volumeRows_, volumesHeading_, sortedTargets(targets_, Kind::volume));
    follow();
}

void IndividualBackupPicker::place(QVBoxLayout* layout, QLabel* heading,
                                   const std::vector<IndividualBackupTarget>& targets)
{
    std::vector<QWidget*> widgets;
    for (const auto& target : targets) {
        Row& shown = row(target);
        const QString name = QString::fromStdString(target.name);
        // The name is compared on each pass because a target can keep its id while its name
        // differs from the one shown.
        if (shown.toggle->text() != name)
            shown.toggle->setText(name);
        widgets.push_back(shown.widget);
    }
    arrangeRows(layout, widgets);
    heading->setVisible(!targets.empty());
}

IndividualBackupPicker::Row& IndividualBackupPicker::row(const IndividualBackupTarget& target)
{
    const std::string id = target.id();
    // For a new id the map inserts a null pointer, which is how a missing row is recognised.
    // References into a std::map stay valid when other entries are added, so the returned Row can
    // be used while further rows are built.
    auto& entry = rows_[id];
    if (entry)
        return *entry;
    entry = std::make_unique<Row>();
    auto* widget = new SeparatedRow(this);
    widget->setObjectName(QString::fromStdString("target:" + id));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(4, 5, 4, 5);
    entry->widget = widget;
    entry->toggle = new QCheckBox(widget);
    entry->toggle->setObjectName(QStringLiteral("toggle"));
    entry->related = new QToolButton(widget);
    entry->related->setObjectName(QStringLiteral("related"));
    entry->related->setProperty("bordered", true);
    entry->related->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->related->setIcon(icons::symbol("plus"));
    // The button names the opposite kind: a container row offers its volumes, a volume row its
    // containers.
    entry->related->setText(target.kind == Kind::container ? uiText("Volumes") : uiText("Container"));
    layout->addWidget(entry->toggle);
    layout->addStretch(1);
    layout->addWidget(entry->related);

    // clicked is emitted for the user's clicks only. toggled would also fire for the setChecked()
    // in follow() and lead back into it. The lambda keeps the id, since targets_ is replaced as a
    // whole by setTargets().
    connect(entry->toggle, &QCheckBox::clicked, this, [this, id](bool on) {
        if (on)
            selection_.insert(id);
        else
            selection_.erase(id);
        follow();
    });
    // The target is searched for anew, so the relations are those at the time of the click. The
    // row's own id is included: with two related volumes, a container passes three ids to
    // select().
    connect(entry->related, &QToolButton::clicked, this, [this, id] {
        const auto found =
            std::find_if(targets_.begin(), targets_.end(), [&id](const auto& t) { return t.id() == id; });
        if (found == targets_.end())
            return;
        std::set<std::string> ids{id};
        for (const auto& related : relatedTargets(*found, targets_, runtime_.containers()))
            ids.insert(related.id());
        select(ids);
    });
    return *entry;
}

// Merges into the selection, so earlier ticks stay and ids that are already ticked change nothing.
void IndividualBackupPicker::select(const std::set<std::string>& ids)
{
    selection_.insert(ids.begin(), ids.end());
    follow();
}

void IndividualBackupPicker::follow()
{
    // With three offered targets and two ticked this ends false and selecting all stays possible.
    // With no targets it stays true, which disables that button.
    bool everyTicked = true;
    for (const auto& target : targets_) {
        const std::string id = target.id();
        const Row& shown = *rows_.at(id);
        const bool ticked = selection_.contains(id);
        everyTicked = everyTicked && ticked;
        if (shown.toggle->isChecked() != ticked)
            shown.toggle->setChecked(ticked);
        shown.related->setVisible(!relatedTargets(target, targets_, runtime_.containers()).empty());
    }
    none_->setEnabled(!selection_.empty());
    all_->setEnabled(!everyTicked);
    add_->setEnabled(!selection_.empty() && controller_.canStart());
}

void IndividualBackupPicker::add()
{
    if (!add_->isEnabled())
        return;
    // Copies the chosen targets, so the list stays intact if addPlans() leads to a change signal
    // and the owner calls setTargets() meanwhile. Going through targets_ keeps their order and
    // skips ticked ids that are not offered.
    std::vector<IndividualBackupTarget> chosen;
    std::copy_if(targets_.begin(), targets_.end(), std::back_inserter(chosen),
                 [this](const auto& target) { return selection_.contains(target.id()); });
    controller_.addPlans(chosen);
    dismiss_();
}

QCheckBox* IndividualBackupPicker::toggle(const std::string& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second->toggle;
}

// isHidden() reports what follow() set for this button, even while the picker itself is not on
// screen.
QToolButton* IndividualBackupPicker::relatedButton(const std::string& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() || found->second->related->isHidden() ? nullptr : found->second->related;
}

} // namespace qb
