/*
 * Shows the sections as a list and keeps its selection and the status badge in step with the model
 * and the runtime. A selected row sets the model's section, the model's changed signal leads to
 * showSection(), and that writes the selection back with the list's signals blocked, which ends
 * the circle. Headings and section rows share one list and differ by the data under keyRole, which
 * only section rows carry; the selection handler and tint() rely on that.
 */
#include "app/dashboard/sidebar.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/blocks.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

constexpr int keyRole = Qt::UserRole;

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An item made with the list as its parent appends itself, so the order of calls and keys is the
// order of the rows.
void addGroup(QListWidget* list, const QString& title, std::span<const std::string_view> keys)
{
    auto* heading = new QListWidgetItem(title, list);
    // Without flags a heading can be neither selected nor reached with the arrow keys.
    heading->setFlags(Qt::NoItemFlags);
    QFont font = style::captionFont(list->font());
    font.setBold(true);
    heading->setFont(font);
    for (std::string_view key : keys) {
        auto* row = new QListWidgetItem(QString::fromStdString(sectionTitle(key)), list);
        row->setData(keyRole, qText(key));
        row->setIcon(key == "Netzwerke" ? networkSidebarIcon() : icons::symbol(sectionIcon(key)));
        row->setToolTip(row->text());
    }
}

} // namespace

Sidebar::Sidebar(DashboardModel& model, std::optional<std::string> version, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName("sidebar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    list_ = new QListWidget(this);
    list_->setObjectName("sections");
    list_->setAccessibleName(QStringLiteral("Quillbarrow"));
    list_->setIconSize({16, 16});
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"));
    addGroup(list_, uiText("Ressourcen"), resourceSections);
    addGroup(list_, uiText("Werkzeuge"), toolSections);
    column->addWidget(list_, 1);

    auto* footer = new QWidget(this);
    auto* lines = new QVBoxLayout(footer);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(6);
    status_ = new DashboardStatus({}, style::secondaryText(palette()), false, footer);
    status_->setObjectName("status");
    lines->addWidget(status_, 0, Qt::AlignLeft);
    // Without a version, version_ stays null, and so does what versionLine() returns.
    if (version) {
        version_ = plainLabel(QStringLiteral("Version ") + QString::fromStdString(*version), footer);
        version_->setObjectName("version");
        // captionFont is applied to its own result, so the size derives from the caption font and
        // not from the widget's font.
        QFont small = style::captionFont(style::captionFont(font()));
        version_->setFont(small);
        version_->setProperty("secondary", true);
        lines->addWidget(version_);
    }
    column->addWidget(footer);

    // The selection follows the section; a row that becomes selected makes its key the section,
    // whether a click, the arrow keys or an assistive tool's "Toggle" selected it (the last
    // selects a row without making it current). A press on a heading or a toggle that unselects
    // the section's row changes nothing, so one row stays selected.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // Two rows can be selected at this moment. If the section is "Netzwerke" and a toggle adds
        // another row, the "Netzwerke" row is skipped because its key equals the section, and the
        // other row's key is taken.
        for (QListWidgetItem* item : list_->selectedItems())
            if (const QString key = item->data(keyRole).toString(); !key.isEmpty() && key != qText(model_.section())) {
                model_.setSection(key.toStdString());
                break;
            }
        // Also needed when no key was taken: if the section's own row was unselected, this selects
        // it again.
        showSection();
    });
    connect(&model_, &DashboardModel::changed, this, [this](DashboardProperty property) {
        if (property == DashboardProperty::section)
            showSection();
    });
    // These are the five properties that showStatus() reads; a further value shown there needs its
    // property here, or the badge goes stale.
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::state || property == RuntimeProperty::running ||
            property == RuntimeProperty::busy || property == RuntimeProperty::engineMaintenance ||
            property == RuntimeProperty::backupInProgress)
            showStatus();
    });
    // The signals report only later changes, so the first state is set by hand.
    showSection();
    showStatus();
    tint();
}

void Sidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The heading and badge colours were computed from the old palette and stored, so they must be
    // set again.
    if (event->type() == QEvent::PaletteChange) {
        tint();
        showStatus();
    }
}

// The headings in the secondary colour of the palette in force.
void Sidebar::tint()
{
    for (int index = 0; index < list_->count(); ++index)
        if (QListWidgetItem* item = list_->item(index); !item->data(keyRole).isValid())
            item->setForeground(style::secondaryText(palette()));
}

QListWidgetItem* Sidebar::row(std::string_view key) const
{
    for (int index = 0; index < list_->count(); ++index) {
        QListWidgetItem* item = list_->item(index);
        if (item->data(keyRole).toString() == qText(key))
            return item;
    }
    return nullptr;
}

void Sidebar::showSection()
{
    QListWidgetItem* selected = row(model_.section());
    // Both conditions count: an assistive tool can select a row without making it current, and a
    // second selected row must still be cleared.
    if (selected == nullptr || (list_->currentItem() == selected && list_->selectedItems() == QList{selected}))
        return;
    // Otherwise setCurrentItem would emit itemSelectionChanged and run the constructor's handler
    // again from inside this call.
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(selected, QItemSelectionModel::ClearAndSelect);
}

void Sidebar::showStatus()
{
    const RuntimeManager& runtime = model_.runtime();
    const QColor color = runtime.running() ? style::tone(style::Tone::green) : style::secondaryText(palette());
    // The badge's last argument is true if at least one of the three kinds of work is going on.
    status_->setStatus(QString::fromStdString(localized(runtime.state())), color,
                       runtime.busy() || runtime.engineMaintenance() || runtime.backupInProgress());
}

} // namespace qb
