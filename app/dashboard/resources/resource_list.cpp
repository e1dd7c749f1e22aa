// The resource list itself: what a row shows and how two contents compare, the row kinds of the
// sections, the model of the rows, the controller that turns clicks, keys and the runtime's
// changes into selections, presses, menus and refreshes, and the view that puts them together.
// The geometry and painting of a row are the delegate's (resource_list_delegate.cpp); what
// assistive tools read is in resource_list_accessible.cpp.

#include "app/dashboard/resources/resource_list.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/dashboard/resources/container_rows.h"
#include "app/dashboard/resources/image_rows.h"
#include "app/dashboard/resources/network_rows.h"
#include "app/dashboard/resources/resource_list_internal.h"
#include "app/dashboard/resources/resource_selection.h"
#include "app/dashboard/resources/volume_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/controls.h"
#include "app/views/surfaces.h"
#include "shared/texts.h"

namespace qb {

// Maps the section's colour to a tone. The accent has no tone of its own, so it leaves the switch
// and becomes the accent role, which resolve() takes from the palette.
RowColor RowColor::section(std::string_view key)
{
    switch (sectionColor(key)) {
    case SectionColor::blue:
        return of(style::Tone::blue);
    case SectionColor::indigo:
        return of(style::Tone::indigo);
    case SectionColor::teal:
        return of(style::Tone::teal);
    case SectionColor::cyan:
        return of(style::Tone::cyan);
    case SectionColor::orange:
        return of(style::Tone::orange);
    case SectionColor::green:
        return of(style::Tone::green);
    case SectionColor::purple:
        return of(style::Tone::purple);
    case SectionColor::accent:
        break;
    }
    return accent();
}

// Colours are stored as roles and looked up only when painting, so a changed palette takes effect
// without making the rows anew. The tone member counts only for Role::tone.
QColor RowColor::resolve(const QPalette& palette) const
{
    switch (role) {
    case Role::primary:
        return palette.color(QPalette::WindowText);
    case Role::secondary:
        return style::secondaryText(palette);
    case Role::accent:
        return palette.color(QPalette::Highlight);
    case Role::tone:
        break;
    }
    return style::tone(tone, palette);
}

bool RowButton::sameLook(const RowButton& other) const
{
    // Functions cannot be compared, so only the presence of an action or a menu counts. Two
    // buttons that look alike but act differently are equal here, which is why refresh() takes
    // over the fresh content even when nothing needs repainting.
    return title == other.title && symbol == other.symbol && color == other.color && text == other.text &&
           tooltip == other.tooltip && accessibleValue == other.accessibleValue && enabled == other.enabled &&
           destructive == other.destructive && bool(action) == bool(other.action) && bool(menu) == bool(other.menu);
}

namespace {

bool sameButtons(const std::vector<RowButton>& a, const std::vector<RowButton>& b)
{
    // Order and number count too: the same buttons in another order are a different look.
    return std::ranges::equal(a, b, [](const RowButton& x, const RowButton& y) { return x.sameLook(y); });
}

} // namespace

// Decides in refresh() whether a row is announced as changed. A new field of RowContent that is
// painted has to be added here, or its changes stay invisible until something else repaints the
// row.
bool RowContent::sameLook(const RowContent& other) const
{
    return layout == other.layout && section == other.section && title == other.title &&
           titleAside == other.titleAside && lines == other.lines && dimmed == other.dimmed && badge == other.badge &&
           buttonSpacing == other.buttonSpacing && sameButtons(sideButtons, other.sideButtons) &&
           sameButtons(buttons, other.buttons);
}

// Joins the parts in a fixed order: title, aside, badge, lines. A network "web" with the driver
// "bridge" and nothing else reads "web, bridge".
QString accessibleRowText(const RowContent& content)
{
    QStringList parts{content.title};
    if (!content.titleAside.isEmpty())
        parts << content.titleAside;
    if (content.badge)
        parts << content.badge->title;
    for (const RowLine& line : content.lines)
        parts << line.text;
    return parts.join(QStringLiteral(", "));
}

namespace {

// The rows of a section that has none.
class NoRows : public ResourceRowKind {
public:
    std::vector<RuntimeProperty> runtimeDependencies() const override { return {}; }
    std::vector<std::string> identifiers() const override { return {}; }
    RowContent content(const std::string&) const override { return {}; }
    void fillContextMenu(QMenu&, const std::set<std::string>&) override {}
    void showDetails(const std::string&) override {}
};

std::unique_ptr<ResourceRowKind> makeNoRows(DashboardModel& /*model*/)
{
    return std::make_unique<NoRows>();
}

} // namespace

std::unique_ptr<ResourceRowKind> makeRowKind(std::string_view section, DashboardModel& model)
{
    // One line per resource section: the factory of its rows.
    static const std::pair<std::string_view, std::unique_ptr<ResourceRowKind> (*)(DashboardModel&)> kinds[] = {
        {"Container", makeContainerRows},
        {"Images", makeImageRows},
        {"Volumes", makeVolumeRows},
        {"Netzwerke", makeNetworkRows},
    };
    // The key must match exactly. A section that is not in the table gets the empty kind, so the
    // caller receives a usable object in every case and need not test for null.
    const auto* found = std::ranges::find(kinds, section, [](const auto& entry) { return entry.first; });
    return found == std::ranges::end(kinds) ? makeNoRows(model) : found->second(model);
}

// ---- The model of the rows ------------------------------------------------------------------------

void ResourceListModel::setKind(std::unique_ptr<ResourceRowKind> kind)
{
    beginResetModel();
    kind_ = std::move(kind);
    // The kind reads its snapshot before it is asked for identifiers. Both happen inside the
    // reset, so the view never sees the new kind with the old rows.
    kind_->prepare();
    setIdentifiers(kind_->identifiers());
    endResetModel();
}

// Brings the rows up to date with the runtime; first and last are the visible rows. Changed
// identifiers reset the whole model, otherwise only contents already cached are compared. The
// result tells the controller whether to restore its own state after a reset or to check the
// heights of single rows.
ResourceListModel::Refreshed ResourceListModel::refresh(int first, int last)
{
    kind_->prepare();
    auto ids = kind_->identifiers();
    // The order counts: going from a, b to b, a is a reset, because views address rows by number.
    if (ids != ids_) {
        beginResetModel();
        setIdentifiers(std::move(ids));
        endResetModel();
        return {.reset = true};
    }
    Refreshed refreshed;
    for (auto entry = cache_.begin(); entry != cache_.end();) {
        const int row = rowOf(entry->first);
        if (row < first || row > last) {
            // Contents out of sight are dropped rather than recomputed; content() makes them again
            // when the row is next needed. This bounds the work of a refresh to the visible rows.
            entry = cache_.erase(entry);
            continue;
        }
        RowContent fresh = kind_->content(entry->first);
        const bool same = fresh.sameLook(entry->second);
        entry->second = std::move(fresh); // its actions belong to the state just read
        if (!same) {
            refreshed.changed.push_back(row);
            emit dataChanged(index(row), index(row));
        }
        ++entry;
    }
    return refreshed;
}

// Reads a content without keeping it, so asking for many rows does not fill the cache that each
// refresh walks through. A row outside the list throws from at(), and so does -1, which becomes a
// huge index.
RowContent ResourceListModel::peek(int row) const
{
    const std::string& id = ids_.at(static_cast<std::size_t>(row));
    const auto found = cache_.find(id);
    return found == cache_.end() ? kind_->content(id) : found->second;
}

std::optional<int> ResourceListModel::height(int row, int width) const
{
    const auto found = heights_.find(ids_.at(static_cast<std::size_t>(row)));
    // A height counts only for the width it was measured at. One stored for 400 pixels is no
    // answer at 380, and the caller has to measure again.
    if (found == heights_.end() || found->second.first != width)
        return std::nullopt;
    return found->second.second;
}

void ResourceListModel::setHeight(int row, int width, int height)
{
    // Kept by identifier and not by row number, so a height survives a reset that moves the row.
    // There is one entry per identifier: measuring at a new width replaces the old value.
    heights_[ids_.at(static_cast<std::size_t>(row))] = {width, height};
}

// Makes the content on first use and keeps it, although the method is const. The reference holds
// until the next refresh or reset, which may overwrite or erase the entry; whoever runs code that
// can cause one must copy first what is needed afterwards.
const RowContent& ResourceListModel::content(int row) const
{
    const std::string& id = ids_.at(static_cast<std::size_t>(row));
    auto found = cache_.find(id);
    if (found == cache_.end())
        found = cache_.emplace(id, kind_->content(id)).first;
    return found->second;
}

int ResourceListModel::rowOf(const std::string& id) const
{
    const auto found = rows_.find(id);
    // -1 stands for an identifier that is not listed; callers test for it before they build an
    // index.
    return found == rows_.end() ? -1 : found->second;
}

int ResourceListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant ResourceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount({}))
        return {};
    // Only text goes through the roles; everything else about a row is read from content()
    // directly.
    switch (role) {
    case Qt::DisplayRole:
        return content(index.row()).title;
    case Qt::AccessibleTextRole:
        return accessibleRowText(content(index.row()));
    default:
        return {};
    }
}

void ResourceListModel::setIdentifiers(std::vector<std::string> ids)
{
    ids_ = std::move(ids);
    // Contents belong to the identifiers and the snapshot just replaced. The measured heights are
    // left alone.
    cache_.clear();
    rows_.clear();
    rows_.reserve(ids_.size());
    // With the identifiers a, b, a there are three rows, but the index maps a to 0 and b to 1, so
    // rowOf never answers 2.
    for (std::size_t row = 0; row < ids_.size(); ++row)
        rows_.emplace(ids_[row], static_cast<int>(row)); // the first of equal identifiers wins
}

// ---- The controller -------------------------------------------------------------------------------

ResourceListController::ResourceListController(ResourceListView& view, DashboardModel& model, QListView& list,
                                               ResourceListModel& rows, ResourceListDelegate& delegate)
    : QObject(&view)
    , view_(view)
    , model_(model)
    , list_(list)
    , rows_(rows)
    , delegate_(delegate)
{
    // The timer is only prepared here; checkSpinner() starts it when a visible badge is working.
    spinner_.setInterval(spinnerIntervalMs);
    connect(&spinner_, &QTimer::timeout, this, [this] { turnSpinner(); });
    connect(&model_, &DashboardModel::changed, this, [this](DashboardProperty property) { modelChanged(property); });
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (runtimeDependencies_.contains(property))
            refresh();
    });
    // The backup plan buttons of the rows show the backup engine's plans and state.
    connect(&model_.runtime().backups(), &BackupController::changed, this, [this] { refresh(); });
    // Scrolling can bring a working badge into view or take the last one out of it.
    connect(list_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkSpinner(); });
    // Both filters are needed: keys and focus changes arrive at the list, mouse and context menu
    // events at its viewport.
    list_.installEventFilter(this);
    list_.viewport()->installEventFilter(this);
    // Without tracking, moves arrive only while a mouse button is held, and hovering would not
    // show.
    list_.viewport()->setMouseTracking(true);
}

void ResourceListController::showSection(bool sectionChanged)
{
    shownSection_ = model_.section();
    // These hold row numbers of the previous kind, which mean nothing in the new one.
    delegate_.hovered = delegate_.pressed = delegate_.focused = {};
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the model owns the kind
    rows_.setKind(makeRowKind(model_.section(), model_));
    forgetAccessibleRows(list_);
    // The dependencies are read from the new kind, so this has to follow setKind().
    const auto runtime = rows_.kind().runtimeDependencies();
    runtimeDependencies_ = {runtime.begin(), runtime.end()};
    const auto dashboard = rows_.kind().modelDependencies();
    modelDependencies_ = {dashboard.begin(), dashboard.end()};
    // A change of section starts with nothing selected. The first display keeps the model's
    // selection as far as its identifiers are still listed. Storing comes after setKind(), because
    // modelChanged() looks a changed selection up in the current rows.
    if (sectionChanged)
        store(model_, {});
    else
        store(model_, pruned(selectionOf(model_), rows_.identifiers()));
    followCursor();
    updatePlaceholder();
    checkSpinner();
}

// Called while the view is being destroyed. The selection is cleared only if the model has moved
// on to another section; a view that is rebuilt for the same section finds its selection again.
void ResourceListController::leave()
{
    if (modelAlive_ && model_.section() != shownSection_)
        store(model_, {});
}

// Updates the rows after a change of the runtime, the model or the backups. The visible range and
// the scroll position are taken first, since a reset invalidates both.
void ResourceListController::refresh()
{
    const auto [first, last] = visibleRows();
    const int scrolled = list_.verticalScrollBar()->value();
    const auto refreshed = rows_.refresh(first, last);
    for (const int row : refreshed.changed) {
        const QModelIndex index = rows_.index(row);
        // A changed content may need another height, for example when a line has appeared. The
        // rectangle only passes the width in; the height is the result.
        delegate_.checkHeight(index, delegate_.geometry(row, QRect(0, 0, list_.viewport()->width(), 0)).height);
    }
    if (refreshed.reset) {
        forgetAccessibleRows(list_);
        // Restored before followCursor(), which then scrolls only if the cursor's row is not fully
        // visible.
        list_.verticalScrollBar()->setValue(scrolled);
        delegate_.hovered = delegate_.pressed = delegate_.focused = {};
        // Drops selected identifiers that are gone, so later actions do not aim at rows that no
        // longer exist.
        store(model_, pruned(selectionOf(model_), rows_.identifiers()));
        followCursor();
        updatePlaceholder();
    }
    checkSpinner();
}

// Returning true swallows the event before the list handles it. Key presses are swallowed when
// they had an effect here; focus changes are only mirrored into the model and pass on.
bool ResourceListController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &list_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPressed(*static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
            model_.setResourcesFocused(true);
            break;
        case QEvent::FocusOut:
            model_.setResourcesFocused(false);
            break;
        default:
            break;
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press. Treated as a press, two quick clicks
    // on a button act twice.
    case QEvent::MouseButtonDblClick:
        return pressedAt(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return releasedAt(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        hover(buttonAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        return false;
    case QEvent::Leave:
        hover({});
        return false;
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (menuEvent->reason() == QContextMenuEvent::Keyboard)
            return false; // the list's own key handling opens it at the cursor's row
        openMenu(buttonAt(menuEvent->pos()), list_.indexAt(menuEvent->pos()).row(), menuEvent->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void ResourceListController::click(int row, SelectionModifiers keys)
{
    // Also catches the -1 that currentRow() gives when there is no row.
    if (row < 0 || row >= rows_.rowCount({}))
        return;
    model_.setResourcesFocused(true);
    list_.setFocus(Qt::MouseFocusReason);
    // A click aims at the row itself, so the keyboard leaves the button it was on.
    delegate_.focused = {};
    store(model_, clicked(selectionOf(model_), rows_.identifiers(), rowID(row), keys));
    followCursor();
}

void ResourceListController::press(ButtonRef ref)
{
    if (!ref.valid() || !list_.isEnabled())
        return;
    // Looked up anew: the row may have changed since the button was pressed or focused.
    const RowButton* button = buttonOf(rows_.content(ref.row), ref.button);
    if (button == nullptr || !buttonActs(*button))
        return;
    // A copy: what the action changes may make the row anew.
    const std::function<void()> action = button->action;
    action();
}

void ResourceListController::openMenu(ButtonRef button, int row, QPoint globalPosition)
{
    if (row < 0 || row >= rows_.rowCount({}))
        return;
    // popup() returns at once, so the menu has to live on the heap; it deletes itself when closed,
    // and the list owns it until then.
    auto* menu = new QMenu(&list_);
    menu->setObjectName(QStringLiteral("resourceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const RowButton* own = button.valid() ? buttonOf(rows_.content(button.row), button.button) : nullptr;
    // A button with a menu of its own takes precedence over the row's context menu.
    if (own != nullptr && own->menu) {
        const std::function<void(QMenu&)> fill = own->menu;
        fill(*menu);
    } else {
        rows_.kind().fillContextMenu(*menu, contextTargets(model_.resourceSelection(), rowID(row)));
    }
    if (menu->isEmpty()) {
        // A menu that is never shown never closes either, so it would not delete itself. This is
        // the way out for kinds that add no entries.
        delete menu;
        return;
    }
    menu->popup(globalPosition);
}

// The cursor of the model comes first; without one the list's own current row serves, and -1 means
// neither exists.
int ResourceListController::currentRow() const
{
    const int cursor = cursorRow();
    return cursor >= 0 ? cursor : list_.currentIndex().row();
}

bool ResourceListController::isSelected(const std::string& id) const
{
    return model_.resourceSelection().contains(id);
}

QString ResourceListController::sectionTitle() const
{
    return QString::fromStdString(qb::sectionTitle(model_.section()));
}

int ResourceListController::cursorRow() const
{
    const auto& cursor = model_.selectionCursor();
    // -1 covers both a missing cursor and one whose identifier is no longer listed.
    return cursor ? rows_.rowOf(*cursor) : -1;
}

void ResourceListController::modelChanged(DashboardProperty property)
{
    switch (property) {
    case DashboardProperty::section:
        showSection(true);
        return;
    case DashboardProperty::resourceSelection: {
        // A new selection can change the look of several rows at once, so the whole viewport is
        // painted again.
        list_.viewport()->update();
        const auto& selected = model_.resourceSelection();
        // Details load for exactly one selected row, and only if it is listed; with none or
        // several selected nothing is loaded.
        if (selected.size() == 1 && rows_.rowOf(*selected.begin()) >= 0)
            rows_.kind().showDetails(*selected.begin());
        return;
    }
    case DashboardProperty::resourcesFocused:
        // Focus runs both ways: FocusIn sets the model's flag, and the flag sets the focus. The
        // hasFocus() test ends that circle.
        if (model_.resourcesFocused() && !list_.hasFocus())
            list_.setFocus(Qt::OtherFocusReason);
        return;
    default:
        if (modelDependencies_.contains(property))
            refresh();
        return;
    }
}

// Brings the list's current row in line with the model's cursor and into view. Without a listed
// cursor the list stays where it is.
void ResourceListController::followCursor()
{
    const int row = cursorRow();
    if (row < 0)
        return;
    const QModelIndex index = rows_.index(row);
    if (list_.currentIndex() != index)
        list_.setCurrentIndex(index);
    list_.scrollTo(index);
}

void ResourceListController::updatePlaceholder()
{
    const std::string& section = model_.section();
    // An empty network section shows no placeholder, and neither do sections that are not resource
    // sections.
    const bool empty = rows_.rowCount({}) == 0 && section != "Netzwerke" && isResourceSection(section);
    if (!empty) {
        if (placeholder_)
            placeholder_->hide();
        return;
    }
    // Built anew each time, because the icon depends on the section.
    delete placeholder_;
    placeholder_ = new Placeholder(
        sectionIcon(section), QString::fromStdString(localized("Noch keine Objekte")),
        QString::fromStdString(localized("Über + erstellen oder Docker CLI / Compose verwenden.")), &view_);
    placeholder_->setObjectName(QStringLiteral("emptyState"));
    // Shares the grid cell with the list and so lies over it. The cast relies on the grid layout
    // that the view installs before the first showSection().
    static_cast<QGridLayout*>(view_.layout())->addWidget(placeholder_, 0, 0);
    placeholder_->show();
}

// Finds the first and last visible row by probing a point just inside the top and bottom edges.
// Where no row lies at the bottom, the last row counts: three rows in a tall viewport give 0 and
// 2. An empty list gives 0 and -1, so loops over the range do not run.
std::pair<int, int> ResourceListController::visibleRows() const
{
    const QRect area = list_.viewport()->rect();
    const QModelIndex first = list_.indexAt(area.topLeft() + QPoint(rowInsetX + 1, 1));
    QModelIndex last = list_.indexAt(QPoint(rowInsetX + 1, area.bottom() - 1));
    const int count = rows_.rowCount({});
    return {first.isValid() ? first.row() : 0, last.isValid() ? last.row() : count - 1};
}

ButtonRef ResourceListController::buttonAt(QPoint point) const
{
    const QModelIndex index = list_.indexAt(point);
    if (!index.isValid())
        return {};
    const int button = delegate_.buttonAt(index.row(), list_.visualRect(index), point);
    // A negative answer means the point lies on the row but on none of its buttons.
    return button < 0 ? ButtonRef{} : ButtonRef{index.row(), button};
}

void ResourceListController::updateRow(int row)
{
    // Rows outside the list are ignored, so callers can pass the row of an empty or outdated
    // reference.
    if (row >= 0 && row < rows_.rowCount({}))
        list_.viewport()->update(list_.visualRect(rows_.index(row)));
}

void ResourceListController::hover(ButtonRef ref)
{
    // Moves within the same button end here; otherwise each one would repaint. A real change
    // repaints the row left and the row entered.
    if (delegate_.hovered == ref)
        return;
    updateRow(delegate_.hovered.row);
    delegate_.hovered = ref;
    updateRow(ref.row);
}

bool ResourceListController::pressedAt(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return event.button() == Qt::RightButton; // the context menu follows; the selection stays
    const QPoint point = event.position().toPoint();
    const QModelIndex index = list_.indexAt(point);
    // A click below the last row is swallowed and leaves the selection as it is.
    if (!index.isValid())
        return true;
    const ButtonRef button = buttonAt(point);
    // Pressing a button only marks it and does not select its row; the action waits for the
    // release.
    if (button.valid()) {
        delegate_.pressed = button;
        list_.setFocus(Qt::MouseFocusReason);
        updateRow(button.row);
        return true;
    }
    click(index.row(), selectionModifiers(event.modifiers()));
    return true;
}

bool ResourceListController::releasedAt(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return true;
    // Cleared before the action runs, since the action may refresh the rows or open something that
    // takes the mouse.
    const ButtonRef pressed = std::exchange(delegate_.pressed, {});
    updateRow(pressed.row);
    // The button acts only if the mouse is released over the one it was pressed on; moving away
    // first cancels the press.
    if (pressed.valid() && buttonAt(event.position().toPoint()) == pressed)
        press(pressed);
    return true;
}

bool ResourceListController::keyPressed(const QKeyEvent& event)
{
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    // On macOS Qt reports the Command key as ControlModifier.
    const bool command = event.modifiers().testFlag(Qt::ControlModifier);
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const auto moved =
            movedCursor(selectionOf(model_), rows_.identifiers(), event.key() == Qt::Key_Up ? -1 : 1, shift);
        // Without a move the key is left to the list's own handling.
        if (!moved)
            return false;
        // A focused button belongs to the row just left.
        delegate_.focused = {};
        store(model_, *moved);
        followCursor();
        return true;
    }
    case Qt::Key_A:
        if (!command)
            return false;
        store(model_, selectedAll(selectionOf(model_), rows_.identifiers()));
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return moveButtonFocus(event.key() == Qt::Key_Left ? -1 : 1);
    case Qt::Key_Space:
        click(currentRow(), {});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return acts on the focused button if there is one and otherwise selects the row; Space
        // selects the row in either case.
        if (delegate_.focused.valid())
            press(delegate_.focused);
        else
            click(currentRow(), {});
        return true;
    case Qt::Key_Menu:
        return openMenuAtCursor();
    case Qt::Key_F10:
        return shift && openMenuAtCursor();
    default:
        return false;
    }
}

bool ResourceListController::openMenuAtCursor()
{
    const int row = currentRow();
    if (row < 0)
        return false;
    // visualRect() is in viewport coordinates, so the viewport does the mapping to the screen. The
    // offset puts the menu a little inside the row's corner.
    const QRect rect = list_.visualRect(rows_.index(row));
    // Passing the focused button lets the keyboard open that button's own menu, if it has one.
    openMenu(delegate_.focused, row, list_.viewport()->mapToGlobal(rect.topLeft() + QPoint(rowInsetX + 24, 24)));
    return true;
}

// Moves the keyboard focus between the buttons of the current row, where -1 stands for the row
// itself. With buttons 0, 1 and 2, of which 1 does not act, a step right from 0 skips to 2, and
// another one stays there. A step left from 0 gives -1 and returns the focus to the row.
bool ResourceListController::moveButtonFocus(int step)
{
    const int row = currentRow();
    if (row < 0)
        return false;
    const RowContent& content = rows_.content(row);
    // A focus left on another row does not count; the walk then starts from the row itself.
    int flat = delegate_.focused.row == row ? delegate_.focused.button : -1;
    for (flat += step; flat >= 0 && flat < buttonCount(content); flat += step) {
        if (buttonActs(*buttonOf(content, flat)))
            break;
    }
    if (flat >= buttonCount(content))
        return true; // stays on the last one
    delegate_.focused = flat < 0 ? ButtonRef{} : ButtonRef{row, flat};
    updateRow(row);
    // Assistive tools are told only when a button has the focus; the child number of the event is
    // the row.
    if (auto* accessible = QAccessible::queryAccessibleInterface(&list_); accessible != nullptr && flat >= 0) {
        QAccessibleEvent focus(&list_, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
    return true;
}

// Starts or stops the timer according to the visible rows, and the search ends at the first
// working badge. A timer already running is not started again, because that would restart its
// interval and delay the next step.
void ResourceListController::checkSpinner()
{
    const auto [first, last] = visibleRows();
    bool working = false;
    for (int row = first; row <= last && row >= 0 && !working; ++row) {
        const auto& badge = rows_.content(row).badge;
        working = badge.has_value() && badge->working;
    }
    if (working && !spinner_.isActive())
        spinner_.start();
    else if (!working)
        spinner_.stop();
}

void ResourceListController::turnSpinner()
{
    // The phase wraps to 0 after spinnerSteps - 1. All badges share it, so they turn in step.
    delegate_.spinnerPhase = (delegate_.spinnerPhase + 1) % spinnerSteps;
    const auto [first, last] = visibleRows();
    bool working = false;
    for (int row = first; row <= last && row >= 0; ++row) {
        const RowContent& content = rows_.content(row);
        if (content.badge && content.badge->working) {
            working = true;
            // Only rows with a working badge are painted again; the rest of the list stays
            // untouched on each tick.
            updateRow(row);
        }
    }
    // The timer also ends itself here once no visible badge is working.
    if (!working)
        spinner_.stop();
}

// ---- The view ---------------------------------------------------------------------------------------

ResourceListView::ResourceListView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , list_(new QListView(this))
{
    list_->setObjectName(QStringLiteral("resourceList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection); // the selection is the model's
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that is always there keeps the viewport's width the same for few and many rows,
    // and with it the heights measured for that width.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    // A new width measures every row again: in batches, so that no turn holds the thread long.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(64);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: palette(window); border: none; }"));

    rows_ = new ResourceListModel(list_);
    delegate_ = new ResourceListDelegate(*rows_, model_, *list_);
    controller_ = new ResourceListController(*this, model_, *list_, *rows_, *delegate_);
    static std::once_flag once;
    // The factory is installed for the whole process, so a second view must not add it again.
    std::call_once(once, [] { QAccessible::installFactory(resourceListAccessible); });
    // Stored as an untyped pointer: a reader has to cast it back to exactly
    // ResourceListController.
    list_->setProperty("resourceListController", QVariant::fromValue(static_cast<void*>(controller_)));
    // Rows and delegate first: the list reads them from its first layout on.
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 0, 0);
    // Comes last because it needs the model set on the list and the grid layout for the
    // placeholder. False keeps a selection that the model already has.
    controller_->showSection(false);
}

ResourceListView::~ResourceListView()
{
    // leave() still compares sections, so it runs before the controller is deleted.
    controller_->leave();
    delete controller_; // before the list it works on: nothing may follow the model meanwhile
}

ResourceRowKind& ResourceListView::kind() const
{
    return rows_->kind();
}

} // namespace qb
