#pragma once

// The one list of the four resource sections. Each section's rows are one row kind: it names its
// rows in display order and says, for one row at a time, what the row shows, which buttons it has
// and what they do. The list asks only for the rows that are on screen, paints every kind with one
// delegate, keeps the selection in the dashboard model (resource_selection.h) and follows the
// runtime's published state, so that an unchanged poll repaints no row.
//
// Texts in a row's content are shown as plain text, as given: a kind localises its own texts and
// passes outside names verbatim.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_state.h"
#include "app/views/style.h"

class QListView;
class QMenu;
class QPalette;

namespace qb {

// A colour of a row's symbols and badge, resolved against the palette when painted, so that one
// content serves light and dark.
struct RowColor {
    enum class Role { primary, secondary, accent, tone };
    Role role = Role::primary;
    style::Tone tone = style::Tone::gray; // for Role::tone

    static RowColor primary() { return {}; }
    static RowColor secondary() { return {.role = Role::secondary}; }
    static RowColor accent() { return {.role = Role::accent}; }
    static RowColor of(style::Tone tone) { return {.role = Role::tone, .tone = tone}; }
    // The colour of a section key (sectionColor).
    static RowColor section(std::string_view key);

    QColor resolve(const QPalette& palette) const;
    bool operator==(const RowColor&) const = default;
};

// One button of a row. Without `text` it is icon-only: `title` is its tooltip (unless `tooltip`
// says otherwise) and its accessible name.
struct RowButton {
    QString title{};
    std::string symbol{};      // a symbol of app/views/icons.h; empty: none
    RowColor color{};          // of the symbol; destructive buttons are red whatever this says
    QString text{};            // shown beside the symbol (a port's label); empty: icon only
    QString tooltip{};         // empty: the title
    QString accessibleValue{}; // a state read out after the name ("Ein", "Aus")
    bool enabled = true;
    bool destructive = false;
    // Runs on a click, or on Return while the button has the row's keyboard focus. None: the
    // button never acts and is shown disabled.
    std::function<void()> action{};
    // The button's own context menu, offered also while the button is disabled. None: no menu.
    std::function<void(QMenu&)> menu{};

    // Everything but the two functions, which a kind derives from the same row.
    bool sameLook(const RowButton& other) const;
};

// A line under the title, in the caption font.
struct RowLine {
    QString text{};
    bool secondary = true; // in the secondary colour
    QString tooltip{};     // empty: none
    bool operator==(const RowLine&) const = default;
};

// The status badge of a container card (DashboardStatus).
struct RowBadge {
    QString title{};
    RowColor color{};
    bool working = false; // a spinner in place of the dot
    bool operator==(const RowBadge&) const = default;
};

// What one row shows.
struct RowContent {
    enum class Layout {
        compact, // information at the left, the buttons at their ideal width at the right
        card,    // identity at the top left, badge and side buttons at the right, buttons below
    };
    Layout layout = Layout::compact;

    std::string section{}; // the title's icon and its colour: sectionIcon and sectionColor of the key
    QString title{};       // the plain name; painted so that a long name wraps at any character
    QString titleAside{};  // beside the title when it fits, else below it (a network's driver)
    std::vector<RowLine> lines{};
    bool dimmed = false; // information in the secondary colour

    std::optional<RowBadge> badge{};      // card layout only
    std::vector<RowButton> sideButtons{}; // card layout: stacked under the badge (port buttons)
    std::vector<RowButton> buttons{};     // the row's actions, wrapping onto further rows
    int buttonSpacing = 8;

    // Everything that is painted or read out; the buttons' functions are not compared.
    bool sameLook(const RowContent& other) const;
};

// What assistive tools read for a row: the title, the aside, the lines and the badge.
QString accessibleRowText(const RowContent& content);

// The rows of one resource section. One kind exists per section while the list shows it; it reads
// the runtime and the dashboard model given to its factory and changes them only through its
// buttons, its menu and its detail load.
class ResourceRowKind {
public:
    virtual ~ResourceRowKind() = default;

    // The published runtime state and the dashboard state that the rows are made of. The list
    // refreshes when one of them changes, and only then.
    virtual std::vector<RuntimeProperty> runtimeDependencies() const = 0;
    virtual std::vector<DashboardProperty> modelDependencies() const { return {}; }

    // Called once after such a change (and before the first rows), before identifiers() and
    // content(): the place to build the lookups that content() uses, so that it stays cheap.
    virtual void prepare() {}

    // The identifiers of the rows in display order (the section's visible identifiers).
    virtual std::vector<std::string> identifiers() const = 0;

    // What the row `id` shows now. Called only for rows that are on screen.
    virtual RowContent content(const std::string& id) const = 0;

    // Fills the context menu of a row for `targets`, the identifiers it acts on
    // (contextTargets). The menu is built anew each time it opens; its actions look their
    // objects up when they run, since the poll may remove a row while its menu is open.
    virtual void fillContextMenu(QMenu& menu, const std::set<std::string>& targets) = 0;

    // The detail load of one row: a single selection, or the menu's "Details".
    virtual void showDetails(const std::string& id) = 0;
};

using RowKindFactory = std::function<std::unique_ptr<ResourceRowKind>(DashboardModel&)>;

// The row kind of a resource section; an empty kind for any other key.
std::unique_ptr<ResourceRowKind> makeRowKind(std::string_view section, DashboardModel& model);

class ResourceListModel;
class ResourceListDelegate;

// The list of the current resource section: rows of the section's kind, the click and keyboard
// selection, the context menus, and "Noch keine Objekte" over an empty "Container", "Images" or
// "Volumes". It follows `section` of the model while it lives: a change of section shows the new
// section's rows and clears the selection.
//
// Keyboard: the arrow keys up and down move the selection (with Shift they extend it), Ctrl+A
// selects all, Space selects the current row, Left and Right move the keyboard focus among the
// current row's buttons and Return presses the focused one; the menu key opens the context menu.
class ResourceListView : public QWidget {
    Q_OBJECT
public:
    ResourceListView(DashboardModel& model, QWidget* parent = nullptr);
    ~ResourceListView() override;
    ResourceListView(const ResourceListView&) = delete;
    ResourceListView& operator=(const ResourceListView&) = delete;

    // The list itself, for focus and tests; named "resourceList".
    QListView* listView() const { return list_; }
    // The row kind on screen.
    ResourceRowKind& kind() const;

private:
    DashboardModel& model_;
    QListView* list_ = nullptr;
    ResourceListModel* rows_ = nullptr;
    ResourceListDelegate* delegate_ = nullptr;
    class ResourceListController* controller_ = nullptr;
};

} // namespace qb
