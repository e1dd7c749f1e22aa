#pragma once

// The parts of the resource list that its files share, and no one else uses: the model of the
// rows (resource_list.cpp), the geometry of a row and the delegate that paints rows and hit-tests
// their buttons (resource_list_delegate.cpp), the controller that turns input into selections and
// presses (resource_list.cpp), and the hooks of the interfaces for assistive tools
// (resource_list_accessible.cpp).

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/dashboard/resources/resource_list.h"
#include "app/views/blocks.h"

class QAccessibleInterface;
class QHelpEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace qb {

class Placeholder;

// ---- The model of the rows ------------------------------------------------------------------------

// The rows of the current kind: their identifiers, and the content of the rows that were on screen
// since the last change. A refresh compares only those and announces only the rows that look
// different, so that an unchanged poll repaints nothing.
class ResourceListModel : public QAbstractListModel {
public:
    explicit ResourceListModel(QObject* parent) : QAbstractListModel(parent) {}

    void setKind(std::unique_ptr<ResourceRowKind> kind);

    ResourceRowKind& kind() const { return *kind_; }
    const std::vector<std::string>& identifiers() const { return ids_; }

    struct Refreshed {
        bool reset = false;         // the identifiers changed: the rows were made anew
        std::vector<int> changed{}; // else the rows on screen that look different now
    };

    // Reads the kind again. Rows outside [first, last] are forgotten, so that only what is on
    // screen is compared; a row that comes back is read anew, and its height checked when painted.
    Refreshed refresh(int first, int last);

    // What a row shows without keeping it: for the height of a row that is not on screen.
    RowContent peek(int row) const;

    // The height of a row at a width, as last measured; kept across changes of the rows, so that
    // laying out a thousand rows again costs a thousand look-ups.
    std::optional<int> height(int row, int width) const;
    void setHeight(int row, int width, int height);

    const RowContent& content(int row) const;
    int rowOf(const std::string& id) const;

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void setIdentifiers(std::vector<std::string> ids);

    std::unique_ptr<ResourceRowKind> kind_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, int> rows_;
    mutable std::unordered_map<std::string, RowContent> cache_;
    std::unordered_map<std::string, std::pair<int, int>> heights_; // width and height, by identifier
};

// ---- The geometry of a row ------------------------------------------------------------------------

constexpr int rowInsetX = 16; // the list's margin at the left and right

// Where the parts of one row go (resource_list_delegate.cpp lays them out).
struct RowGeometry {
    QRect frame;
    QRect icon;
    QRect title;
    QRect aside;
    std::vector<QRect> lines;
    QRect badge;
    std::vector<QRect> buttons;     // the actions, in order
    std::vector<QRect> sideButtons; // the card's side buttons, in order
    int height = 0;                 // of the whole item, gaps included
};

// Where the pointer and the keyboard are among a row's buttons: the flat index counts the actions
// first and then the side buttons.
struct ButtonRef {
    int row = -1;
    int button = -1;
    bool operator==(const ButtonRef&) const = default;
    bool valid() const { return row >= 0 && button >= 0; }
};

const RowButton* buttonOf(const RowContent& content, int flat);
int buttonCount(const RowContent& content);
QRect buttonRect(const RowGeometry& geometry, int flat);

// The content of a row is `enabled` as a whole: a disabled page disables every button.
bool buttonActs(const RowButton& button);

// ---- The delegate -----------------------------------------------------------------------------------

struct Fonts;

class ResourceListDelegate : public QAbstractItemDelegate {
public:
    ResourceListDelegate(ResourceListModel& rows, DashboardModel& model, QListView& view);

    ButtonRef hovered;
    ButtonRef pressed;
    ButtonRef focused; // the keyboard's button in the cursor's row
    int spinnerPhase = 0;

    RowGeometry geometry(int row, const QRect& item) const;

    // The button of `row` under `point`, or -1.
    int buttonAt(int row, const QRect& item, QPoint point) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A row measured anew: when its height changed, the list lays its rows out again.
    void checkHeight(const QModelIndex& index, int height);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    void paintBadge(QPainter& painter, const QRect& rect, const RowBadge& badge, const Fonts& fonts,
                    const QPalette& palette) const;
    void paintButton(QPainter& painter, const QRect& rect, const RowButton& button, ButtonRef ref, const Fonts& fonts,
                     const QPalette& palette, bool rowEnabled) const;

    ResourceListModel& rows_;
    DashboardModel& model_;
    QListView& view_;
};

// ---- The controller -------------------------------------------------------------------------------

class ResourceListController : public QObject {
public:
    ResourceListController(ResourceListView& view, DashboardModel& model, QListView& list, ResourceListModel& rows,
                           ResourceListDelegate& delegate);

    // The rows of the model's section. On a change of section the selection is emptied; the first
    // rows only prune it.
    void showSection(bool sectionChanged);

    // The list goes because the section changed to a page of another kind: that change empties
    // the selection too. (When the window goes, the model may be gone before the list.)
    void leave();

    void refresh();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A click on a row, or its "Auswählen" for assistive tools (no keys).
    void click(int row, SelectionModifiers keys);

    void press(ButtonRef ref);
    void openMenu(ButtonRef button, int row, QPoint globalPosition);

    ResourceListModel& rows() const { return rows_; }
    int currentRow() const;
    bool isSelected(const std::string& id) const;
    QString sectionTitle() const;
    ResourceListDelegate& delegate() const { return delegate_; }
    int cursorRow() const;

private:
    const std::string& rowID(int row) const { return rows_.identifiers()[static_cast<std::size_t>(row)]; }

    void modelChanged(DashboardProperty property);

    // The list's current index follows the cursor, so that the focus ring and assistive tools
    // are where the arrow keys move from.
    void followCursor();

    void updatePlaceholder();
    std::pair<int, int> visibleRows() const;
    ButtonRef buttonAt(QPoint point) const;
    void updateRow(int row);
    void hover(ButtonRef ref);
    bool pressedAt(const QMouseEvent& event);
    bool releasedAt(const QMouseEvent& event);
    bool keyPressed(const QKeyEvent& event);
    bool openMenuAtCursor();

    // Left and Right move among the buttons of the current row that can act; Left on the first
    // one goes back to the row.
    bool moveButtonFocus(int step);

    void checkSpinner();
    void turnSpinner();

    ResourceListView& view_;
    DashboardModel& model_;
    QListView& list_;
    ResourceListModel& rows_;
    ResourceListDelegate& delegate_;
    std::set<RuntimeProperty> runtimeDependencies_;
    std::set<DashboardProperty> modelDependencies_;
    QPointer<Placeholder> placeholder_;
    QTimer spinner_;
    std::string shownSection_;
    QPointer<DashboardModel> modelAlive_{&model_};
};

// ---- Assistive tools ----------------------------------------------------------------------------

// Drops what assistive tools were told of rows that are gone.
void forgetAccessibleRows(QListView& list);

// The factory of the list's interface, installed once: it answers for a list named
// "resourceList" whose property "resourceListController" holds its controller.
QAccessibleInterface* resourceListAccessible(const QString& className, QObject* object);

} // namespace qb
