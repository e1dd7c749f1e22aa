// What assistive tools read of the resource list: the list, its rows and their buttons, as
// interfaces made when a tool asks for them and named by the row's identifier, with the actions
// that select a row and press a button through the controller.

#include "app/dashboard/resources/resource_list_internal.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QListView>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/views/localized_text.h"

namespace qb {

// ---- Assistive tools ----------------------------------------------------------------------------
// The list reads out as a list of rows, each row with its buttons as children; a row offers the
// action "Auswählen" and each button a press. Rows and buttons are named by identifier, not by
// position, so that an interface kept across a poll still means the same object or is invalid.

namespace {

// One source for the name that actionNames() offers and doAction() compares with, so the two match
// for as long as the text stays the same.
QString selectActionName()
{
    return uiText("Auswählen");
}

// Holds the row's identifier and the button's number within the row, no pointer to the button.
// Each query finds the row and the button again through the list model, so a row that has moved is
// followed, and one that has gone makes the interface invalid.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButtonAccessible(ResourceListController& controller, QListView& list, std::string id, int button)
        : controller_(controller)
        , list_(list)
        , id_(std::move(id))
        , button_(button)
    {
    }

    bool isValid() const override { return button() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_.window()->windowHandle(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        // The button may have gone since the tool obtained this interface; every kind of text is
        // empty then.
        const RowButton* own = button();
        if (own == nullptr)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return own->title;
        case QAccessible::Description:
            // The raw tooltip, without the fallback to the title that the on-screen tooltip has,
            // so that the name is not given a second time as the description.
            return own->tooltip;
        case QAccessible::Value:
            return own->accessibleValue;
        default:
            return {};
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const RowButton* own = button();
        // The same buttonActs() test that painting uses: a button without an action reads as
        // disabled even if its `enabled` flag is set. A vanished button also counts as disabled.
        state.disabled = own == nullptr || !buttonActs(*own) || !list_.isEnabled();
        state.focusable = !state.disabled;
        state.focused = controller_.delegate().focused == ButtonRef{row(), button_} && list_.hasFocus();
        return state;
    }

    QRect rect() const override;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is a second base class with its own address
        // inside the object, and a void pointer made straight from `this` would lead to the wrong
        // base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // The row is looked up when the press arrives: if the poll has moved it from position 3 to
        // 5 since, the press goes to 5.
        if (name == pressAction())
            controller_.press({row(), button_});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int row() const { return controller_.rows().rowOf(id_); }
    const RowButton* button() const
    {
        // The pointer leads into the row's content, so callers read it at once and do not keep it.
        const int at = row();
        return at < 0 ? nullptr : buttonOf(controller_.rows().content(at), button_);
    }

    ResourceListController& controller_;
    QListView& list_;
    std::string id_;
    int button_;
};

class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(ResourceListController& controller, QListView& list, std::string id)
        : controller_(controller)
        , list_(list)
        , id_(std::move(id))
    {
    }
    // Deletes the button interfaces registered by child(). They refer to the controller and the
    // list and would otherwise stay in Qt's cache after their row has gone.
    ~RowAccessible() override
    {
        for (const QAccessible::Id child : buttons_)
            QAccessible::deleteAccessibleInterface(child);
    }
    // A copy would hold the same ids and delete the same button interfaces a second time.
    RowAccessible(const RowAccessible&) = delete;
    RowAccessible& operator=(const RowAccessible&) = delete;

    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_.window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(&list_); }
    QAccessibleInterface* focusChild() const override
    {
        // Null when the keyboard focus is on the row itself or in another row; the list's
        // focusChild() then reports the current row.
        const ButtonRef focused = controller_.delegate().focused;
        return focused.row == row() && focused.valid() ? child(focused.button) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The coordinates are screen coordinates, as are the rectangles of RowButtonAccessible.
        // The search makes the interfaces of the buttons it passes over.
        for (int index = 0; index < childCount(); ++index) {
            QAccessibleInterface* button = child(index);
            if (button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    int childCount() const override
    {
        const int at = row();
        // Counts the side buttons too. A vanished row has no children, which also makes child()
        // return null for every index.
        return at < 0 ? 0 : buttonCount(controller_.rows().content(at));
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Slots are added as far as needed: if button 2 is asked for first, the vector becomes {0,
        // 0, id}, and the zeros are filled when their buttons are asked for.
        if (buttons_.size() <= static_cast<std::size_t>(index))
            buttons_.resize(static_cast<std::size_t>(index) + 1, 0);
        QAccessible::Id& id = buttons_[static_cast<std::size_t>(index)];
        if (id == 0)
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): Qt's cache owns it, this row deletes it
            id = QAccessible::registerAccessibleInterface(new RowButtonAccessible(controller_, list_, id_, index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares only with interfaces already made; no new one is registered for the search.
        for (std::size_t index = 0; index < buttons_.size(); ++index) {
            if (buttons_[index] != 0 && QAccessible::accessibleInterface(buttons_[index]) == child)
                return static_cast<int>(index);
        }
        return -1;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text kind) const override
    {
        const int at = row();
        if (at < 0 || kind != QAccessible::Name)
            return {};
        return accessibleRowText(controller_.rows().content(at));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.multiSelectable = true;
        state.focusable = true;
        state.selected = controller_.isSelected(id_);
        // The row gives up the focused state as soon as one of its buttons holds the keyboard
        // focus, so that a row and its button do not both claim it.
        state.focused =
            list_.hasFocus() && controller_.currentRow() == row() && !controller_.delegate().focused.valid();
        return state;
    }
    QRect rect() const override
    {
        const int at = row();
        if (at < 0)
            return {};
        // visualRect() is in viewport coordinates, so it is the viewport, not the list widget,
        // that maps it to the screen.
        const QRect item = list_.visualRect(controller_.rows().index(at));
        return QRect(list_.viewport()->mapToGlobal(item.topLeft()), item.size());
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {selectActionName()}; }
    void doAction(const QString& name) override
    {
        if (name == selectActionName())
            controller_.click(row(), {});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Lets the list find the row's present position in its indexOfChild().
    const std::string& id() const { return id_; }

private:
    int row() const { return controller_.rows().rowOf(id_); }

    ResourceListController& controller_;
    QListView& list_;
    std::string id_;
    // Indexed by button number; 0 marks a button whose interface has not been made yet. Mutable
    // because the const child() fills it.
    mutable std::vector<QAccessible::Id> buttons_;
};

// Goes through the list's child(), so the tool gets the very row interface kept for this
// identifier, not a second one. Null once the row has gone.
QAccessibleInterface* RowButtonAccessible::parent() const
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&list_);
    const int at = row();
    return list == nullptr || at < 0 ? nullptr : list->child(at);
}

// Lays the row out again with the delegate's geometry, so the rectangle read out is the one
// painted and hit-tested, then maps it from the viewport to the screen.
QRect RowButtonAccessible::rect() const
{
    const int at = row();
    if (at < 0)
        return {};
    const QRect item = list_.visualRect(controller_.rows().index(at));
    const RowGeometry shape = controller_.delegate().geometry(at, item);
    const QRect local = buttonRect(shape, button_);
    return QRect(list_.viewport()->mapToGlobal(local.topLeft()), local.size());
}

// The list: its rows as children, made when asked for and kept by identifier.
class ResourceListAccessible : public QAccessibleWidget {
public:
    ResourceListAccessible(QListView& list, ResourceListController& controller)
        : QAccessibleWidget(&list, QAccessible::List)
        , list_(list)
        , controller_(controller)
    {
    }
    // Deleting a row interface runs its destructor, which in turn removes the row's buttons.
    ~ResourceListAccessible() override
    {
        for (const auto& [id, row] : rows_)
            QAccessible::deleteAccessibleInterface(row);
    }
    ResourceListAccessible(const ResourceListAccessible&) = delete;
    ResourceListAccessible& operator=(const ResourceListAccessible&) = delete;

    int childCount() const override { return controller_.rows().rowCount({}); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The index is turned into an identifier before the lookup: a row that moves from position
        // 0 to 4 is found under the same key and keeps its interface.
        const std::string& id = controller_.rows().identifiers()[static_cast<std::size_t>(index)];
        auto found = rows_.find(id);
        if (found == rows_.end()) {
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): Qt's cache owns it, the list deletes it
            const QAccessible::Id made =
                QAccessible::registerAccessibleInterface(new RowAccessible(controller_, list_, id));
            found = rows_.emplace(id, made).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Anything that is not a row, such as one of the buttons or null, fails the cast and gives
        // -1.
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row == nullptr ? -1 : controller_.rows().rowOf(row->id());
    }
    QAccessibleInterface* focusChild() const override
    {
        // Returns the innermost focused element: the focused button of the current row, else the
        // row itself, and null without a current row.
        const int row = controller_.currentRow();
        if (row < 0)
            return nullptr;
        QAccessibleInterface* focused = child(row);
        QAccessibleInterface* button = focused->focusChild();
        return button != nullptr ? button : focused;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Translates the screen point to the viewport, which indexAt() expects. A point on a row
        // but beside its buttons yields the row.
        const QModelIndex index = list_.indexAt(list_.viewport()->mapFromGlobal(QPoint(x, y)));
        if (!index.isValid())
            return nullptr;
        QAccessibleInterface* row = child(index.row());
        QAccessibleInterface* button = row->childAt(x, y);
        return button != nullptr ? button : row;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return controller_.sectionTitle();
        return QAccessibleWidget::text(kind);
    }

    // After the rows were made anew: interfaces of vanished rows are dropped.
    void forgetRows()
    {
        for (auto entry = rows_.begin(); entry != rows_.end();) {
            if (controller_.rows().rowOf(entry->first) < 0) {
                QAccessible::deleteAccessibleInterface(entry->second);
                // erase() returns the next entry; advancing the erased iterator instead would be
                // undefined.
                entry = rows_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

private:
    QListView& list_;
    ResourceListController& controller_;
    // From row identifier to the id in Qt's cache; filled by the const child(), hence mutable.
    mutable std::unordered_map<std::string, QAccessible::Id> rows_;
};

} // namespace

// A factory in the form Qt's accessibility expects. Null means that this factory does not serve
// the object, which holds for every object but the list view with this name.
QAccessibleInterface* resourceListAccessible(const QString& /*className*/, QObject* object)
{
    auto* list = qobject_cast<QListView*>(object);
    if (list == nullptr || list->objectName() != QLatin1String("resourceList"))
        return nullptr;
    // The pointer travels as void*, so the property must have been set from exactly a
    // ResourceListController pointer, and before the interface is first asked for.
    auto* controller = static_cast<ResourceListController*>(list->property("resourceListController").value<void*>());
    return controller == nullptr ? nullptr : new ResourceListAccessible(*list, *controller);
}

void forgetAccessibleRows(QListView& list)
{
    // The cast leaves null both when the list has no interface and when it has one of another
    // class; nothing is to be dropped then.
    if (auto* accessible = dynamic_cast<ResourceListAccessible*>(QAccessible::queryAccessibleInterface(&list)))
        accessible->forgetRows();
}

} // namespace qb
