/*
 * Shows the rows of one resource section in a QListView, but paints them, finds their buttons and
 * handles selection, keys, menus and assistive tools itself. A ResourceRowKind supplies
 * identifiers and contents, the list model caches them, and layoutRow() turns a content into
 * rectangles that painting, measuring, hit tests and accessibility share. The controller sits
 * between them: it refreshes the rows on changes and turns input into button actions or into a new
 * selection. Selection and cursor live in the DashboardModel, while the hovered, pressed and
 * focused buttons live in the delegate. Row numbers hold only until the next reset, so whatever
 * must last longer is kept by identifier.
 */
#include "app/dashboard/resource_list.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/backup/backup_controller.h"
#include "app/dashboard/container_rows.h"
#include "app/dashboard/image_rows.h"
#include "app/dashboard/network_rows.h"
#include "app/dashboard/resource_selection.h"
#include "app/dashboard/volume_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/surfaces.h"
#include "shared/texts.h"

namespace qb {

// Translates a section's color into a row color. `accent` leaves the switch by `break` and shares
// the final return, and the switch has no `default`, so a compiler can warn when a new section
// color is not handled.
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

// Turns the role into a color at the moment of painting. Contents store the role and not the
// color, so cached rows follow a change of the palette without being read again.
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

// Functions cannot be compared, so `action` and `menu` count only as present or absent. Two
// buttons can thus look the same and still act differently, which is why refresh() stores the
// fresh content even when nothing has to be repainted.
bool RowButton::sameLook(const RowButton& other) const
{
    return title == other.title && symbol == other.symbol && color == other.color && text == other.text &&
           tooltip == other.tooltip && accessibleValue == other.accessibleValue && enabled == other.enabled &&
           destructive == other.destructive && bool(action) == bool(other.action) && bool(menu) == bool(other.menu);
}

namespace {

bool sameButtons(const std::vector<RowButton>& a, const std::vector<RowButton>& b)
{
    return std::ranges::equal(a, b, [](const RowButton& x, const RowButton& y) { return x.sameLook(y); });
}

} // namespace

// Decides whether a refreshed row is repainted and measured again. A new field that affects
// painting or layout has to be added here, or its changes stay invisible until something else
// repaints the row.
bool RowContent::sameLook(const RowContent& other) const
{
    return layout == other.layout && section == other.section && title == other.title &&
           titleAside == other.titleAside && lines == other.lines && dimmed == other.dimmed && badge == other.badge &&
           buttonSpacing == other.buttonSpacing && sameButtons(sideButtons, other.sideButtons) &&
           sameButtons(buttons, other.buttons);
}

// Joins the parts in reading order with the badge ahead of the lines: title "web", aside "nginx",
// badge "läuft" and one line "Port 80" give "web, nginx, läuft, Port 80". Empty asides are left
// out, so that no double comma is read.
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

// Looks the section up by its exact key. An unknown section gets a kind without rows instead of
// null, so the callers can use the result unchecked.
std::unique_ptr<ResourceRowKind> makeRowKind(std::string_view section, DashboardModel& model)
{
    // One line per resource section: the factory of its rows.
    static const std::pair<std::string_view, std::unique_ptr<ResourceRowKind> (*)(DashboardModel&)> kinds[] = {
        {"Container", makeContainerRows},
        {"Images", makeImageRows},
        {"Volumes", makeVolumeRows},
        {"Netzwerke", makeNetworkRows},
    };
    const auto* found = std::ranges::find(kinds, section, [](const auto& entry) { return entry.first; });
    return found == std::ranges::end(kinds) ? makeNoRows(model) : found->second(model);
}

// ---- Geometry -------------------------------------------------------------------------------------
// Where the parts of one row go, for the width of the list. Painting, the size of a row and the
// hit test of its buttons all use it, so they cannot disagree.

namespace {

constexpr int rowInsetX = 16; // the list's margin at the left and right
constexpr int rowGap = 3;     // half the space between two rows
constexpr int paddingX = 12;  // inside a row's frame
constexpr int paddingY = 8;
constexpr int iconSize = 16;
constexpr int iconGap = 6;
constexpr int actionsGap = 12;      // between the information and the actions of a compact row
constexpr QSize iconButton{24, 20}; // an icon-only button
constexpr QSize cardIconButton{22, 17};
constexpr int badgeDot = 7;
constexpr int badgeSpacing = 5;

// The fonts of one row, derived from the list's font. `badge` is initialized from `caption`, so
// `caption` has to stay declared before it: members are initialized in the order of their
// declaration.
struct Fonts {
    QFont title;
    QFont caption;
    QFont badge;
    explicit Fonts(const QFont& base)
        : title(style::headlineFont(base))
        , caption(style::captionFont(base))
        , badge(caption)
    {
        badge.setWeight(QFont::Medium);
    }
};

// The rectangles of one row, in the coordinates of the item rectangle given to layoutRow().
// `lines`, `buttons` and `sideButtons` have the same order and length as the vectors of the
// content, so one index serves both. Parts that a row does not have keep an empty rectangle.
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

// Titles may break anywhere, so a long name without spaces still fits the width; the other texts
// break between words. Measuring and painting must use the same flags, or the text would outgrow
// its rectangle.
constexpr int titleFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
constexpr int lineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// A button without text has a fixed size. One with text grows with it: a symbol and a text 40 wide
// give 8 + 16 + 40 + 8 = 72, and a font 13 high gives max(18, 17) = 18. paintButton() relies on
// the same paddings.
QSize buttonSize(const RowButton& button, const Fonts& fonts, RowContent::Layout layout)
{
    if (button.text.isEmpty())
        return layout == RowContent::Layout::card ? cardIconButton : iconButton;
    const QFontMetrics metrics(fonts.caption);
    const int symbol = button.symbol.empty() ? 0 : 12 + 4;
    return {8 + symbol + metrics.horizontalAdvance(button.text) + 8, std::max(18, metrics.height() + 4)};
}

// Lays the buttons out from `origin` in rows no wider than `width` (at least one button a row).
std::vector<QRect> flow(const std::vector<RowButton>& buttons, const Fonts& fonts, RowContent::Layout layout,
                        QPoint origin, int width, int spacing, int& height)
{
    std::vector<QRect> rects;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (const RowButton& button : buttons) {
        const QSize size = buttonSize(button, fonts, layout);
        // The test for `x > 0` lets a button wider than the row stand alone instead of wrapping
        // forever. For width 100, spacing 8 and buttons 60 and 50 wide, the second would end at 68
        // + 50 = 118 and so moves to the next row, at y = 18 + 8 = 26 if the first is 18 high.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        rects.emplace_back(origin + QPoint(x, y), size);
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    // `y` is the top of the last row, so its height is added here. Without buttons the result is
    // 0, not the spacing.
    height = buttons.empty() ? 0 : y + lineHeight;
    return rects;
}

// The height of the text when wrapped at `width`. The box is far higher than a row's text, so the
// width alone shapes the result, and it is at least 1 wide because a very narrow list can leave
// nothing. Empty text takes no height.
int textHeight(const QFont& font, int width, int flags, const QString& text)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), flags, text).height();
}

// The measure that paintBadge() fills in: a title 50 wide gives 8 + 7 + 5 + 50 + 8 = 78, and a
// font 14 high gives 4 + 14 + 4 = 22.
QSize badgeSize(const RowBadge& badge, const Fonts& fonts)
{
    const QFontMetrics metrics(fonts.badge);
    return {8 + badgeDot + badgeSpacing + metrics.horizontalAdvance(badge.title) + 8,
            4 + std::max(metrics.height(), badgeDot) + 4};
}

// The identity: icon and title (with the aside beside it or below), then the lines. Returns the
// height used from `top`.
int layoutIdentity(const RowContent& content, const Fonts& fonts, int left, int top, int width, int spacing,
                   RowGeometry& geometry)
{
    const int textLeft = left + iconSize + iconGap;
    // Title and aside stand to the right of the icon; the lines further down start under the icon
    // and use the full width.
    const int textWidth = std::max(1, width - iconSize - iconGap);
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics captionMetrics(fonts.caption);
    const int asideWidth = content.titleAside.isEmpty() ? 0 : captionMetrics.horizontalAdvance(content.titleAside);
    const int titleWidth = titleMetrics.horizontalAdvance(content.title);

    int y = top;
    // The aside stays beside the title only if both fit unwrapped. With a text width of 200, a
    // title of 120 and an aside of 60 need 120 + 6 + 60 = 186 and share a line; an aside of 80
    // needs 206 and goes below.
    if (asideWidth > 0 && titleWidth + iconGap + asideWidth <= textWidth) {
        // One spare pixel beyond the measured width: the text is drawn with wrapping flags, and in
        // a rectangle too narrow for it, it would break into a second line that has no room here.
        geometry.title = QRect(textLeft, y, titleWidth + 1, titleMetrics.height());
        geometry.aside =
            QRect(textLeft + titleWidth + iconGap, y + (titleMetrics.height() - captionMetrics.height()) / 2,
                  asideWidth + 1, captionMetrics.height());
        y += titleMetrics.height();
    } else {
        // At least one line high, since textHeight() gives 0 for an empty title and the icon still
        // needs its place.
        const int height =
            std::max(titleMetrics.height(), textHeight(fonts.title, textWidth, titleFlags, content.title));
        geometry.title = QRect(textLeft, y, textWidth, height);
        y += height;
        if (asideWidth > 0) {
            y += 2;
            const int asideHeight = textHeight(fonts.caption, textWidth, lineFlags, content.titleAside);
            geometry.aside = QRect(textLeft, y, textWidth, asideHeight);
            y += asideHeight;
        }
    }
    // Centered on the first line of the title, so the icon stays at the top when the title wraps.
    geometry.icon = QRect(left, top + (titleMetrics.height() - iconSize) / 2, iconSize, iconSize);
    for (const RowLine& line : content.lines) {
        y += spacing;
        const int height = textHeight(fonts.caption, width, lineFlags, line.text);
        // An empty line also gets its rectangle, of height 0, because paint() and helpEvent() use
        // the index of the line for both vectors.
        geometry.lines.emplace_back(left, y, width, height);
        y += height;
    }
    return y - top;
}

// Computes the row from the item's left, top and width. The height of `item` is never read but is
// a result, so callers that only want to measure pass a rectangle of height 0.
RowGeometry layoutRow(const RowContent& content, const Fonts& fonts, const QRect& item)
{
    RowGeometry geometry;
    const int left = item.left() + rowInsetX + paddingX;
    const int top = item.top() + rowGap + paddingY;
    const int width = std::max(1, item.width() - 2 * (rowInsetX + paddingX));
    int innerHeight = 0;

    if (content.layout == RowContent::Layout::compact) {
        int buttonsHeight = 0;
        int buttonsWidth = 0;
        // Each button adds its width and one spacing, and the last spacing is taken off again: two
        // buttons 24 wide with spacing 4 give 28 + 28 - 4 = 52. Without buttons the subtraction
        // would go below zero, hence the maximum with 0.
        for (const RowButton& button : content.buttons)
            buttonsWidth += buttonSize(button, fonts, content.layout).width() + content.buttonSpacing;
        buttonsWidth = std::max(0, buttonsWidth - content.buttonSpacing);
        // The actions get their full width first and the information wraps in what is left, with
        // the gap counted only if there are actions.
        const int informationWidth = std::max(1, width - buttonsWidth - (buttonsWidth > 0 ? actionsGap : 0));
        const int informationHeight = layoutIdentity(content, fonts, left, top, informationWidth, 2, geometry);
        // Given the summed width of the buttons, flow() keeps them in one line. They start at the
        // top here and are moved down once the height of the row is known.
        geometry.buttons = flow(content.buttons, fonts, content.layout, {left + width - buttonsWidth, top},
                                buttonsWidth + 1, content.buttonSpacing, buttonsHeight);
        innerHeight = std::max(informationHeight, buttonsHeight);
        // The actions sit in the middle of the row's height.
        const int shift = (innerHeight - buttonsHeight) / 2;
        for (QRect& rect : geometry.buttons)
            rect.translate(0, shift);
    } else {
        // The badge and the side buttons form a column at the right, as wide as the widest of
        // them. The identity and the actions stay in the width that remains.
        int statusWidth = content.badge ? badgeSize(*content.badge, fonts).width() : 0;
        for (const RowButton& button : content.sideButtons)
            statusWidth = std::max(statusWidth, buttonSize(button, fonts, content.layout).width());
        const int identityWidth = std::max(1, width - statusWidth - (statusWidth > 0 ? actionsGap : 0));
        const int identityHeight = layoutIdentity(content, fonts, left, top, identityWidth, 4, geometry);
        int buttonsHeight = 0;
        // The gap of 6 above the actions exists only when there are actions; otherwise
        // `buttonsTop` is simply the bottom of the identity.
        const int buttonsTop = top + identityHeight + (content.buttons.empty() ? 0 : 6);
        geometry.buttons = flow(content.buttons, fonts, content.layout, {left, buttonsTop}, identityWidth,
                                content.buttonSpacing, buttonsHeight);
        int statusHeight = 0;
        if (content.badge) {
            const QSize size = badgeSize(*content.badge, fonts);
            geometry.badge = QRect(QPoint(left + width - size.width(), top), size);
            statusHeight = size.height();
        }
        // Stacked under the badge and aligned to the right edge. The gap of 4 goes between two
        // parts, so the first side button of a row without a badge starts right at the top.
        for (const RowButton& button : content.sideButtons) {
            const QSize size = buttonSize(button, fonts, content.layout);
            statusHeight += statusHeight > 0 ? 4 : 0;
            geometry.sideButtons.emplace_back(QPoint(left + width - size.width(), top + statusHeight), size);
            statusHeight += size.height();
        }
        // The taller of the two columns decides: identity with actions at the left, badge with
        // side buttons at the right.
        innerHeight = std::max(buttonsTop - top + buttonsHeight, statusHeight);
    }
    geometry.frame =
        QRect(item.left() + rowInsetX, item.top() + rowGap, item.width() - 2 * rowInsetX, innerHeight + 2 * paddingY);
    // An inner height of 40 gives a frame of 40 + 16 = 56 and an item of 56 + 6 = 62. The gap
    // belongs to the item, so neighboring rows show twice `rowGap` between their frames.
    geometry.height = geometry.frame.height() + 2 * rowGap;
    return geometry;
}

// Break opportunities are the painter's (wrap anywhere); what is read out stays the plain name.
void paintSymbol(QPainter& painter, const QRect& rect, std::string_view symbol, const QColor& color, bool enabled)
{
    if (symbol.empty())
        return;
    const QIcon icon = icons::symbol(symbol, color);
    icon.paint(&painter, rect, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
}

} // namespace

// ---- The model of the rows ------------------------------------------------------------------------

// The rows of the current kind: their identifiers, and the content of the rows that were on screen
// since the last change. A refresh compares only those and announces only the rows that look
// different, so that an unchanged poll repaints nothing.
class ResourceListModel : public QAbstractListModel {
public:
    explicit ResourceListModel(QObject* parent) : QAbstractListModel(parent) {}

    // Has to run before a row is read, as there is no kind until then. The swap and the new
    // identifiers lie within one reset, so a view never combines old rows with the new kind.
    // prepare() comes before the kind is read, here as in refresh().
    void setKind(std::unique_ptr<ResourceRowKind> kind)
    {
        beginResetModel();
        kind_ = std::move(kind);
        kind_->prepare();
        setIdentifiers(kind_->identifiers());
        endResetModel();
    }

    ResourceRowKind& kind() const { return *kind_; }
    const std::vector<std::string>& identifiers() const { return ids_; }

    struct Refreshed {
        bool reset = false;         // the identifiers changed: the rows were made anew
        std::vector<int> changed{}; // else the rows on screen that look different now
    };

    // Reads the kind again. Rows outside [first, last] are forgotten, so that only what is on
    // screen is compared; a row that comes back is read anew, and its height checked when painted.
    Refreshed refresh(int first, int last)
    {
        kind_->prepare();
        auto ids = kind_->identifiers();
        // Any difference, also in the order alone, resets the model; single insertions and
        // removals are not announced. The caller then has to restore what hangs on row numbers,
        // such as scroll position, hover and current index.
        if (ids != ids_) {
            beginResetModel();
            setIdentifiers(std::move(ids));
            endResetModel();
            return {.reset = true};
        }
        Refreshed refreshed;
        // Walks the cache and not the rows, so the cost depends on what was on screen and not on
        // the length of the list. The identifiers are unchanged at this point, so each cached
        // entry still has its row.
        for (auto entry = cache_.begin(); entry != cache_.end();) {
            const int row = rowOf(entry->first);
            if (row < first || row > last) {
                entry = cache_.erase(entry);
                continue;
            }
            RowContent fresh = kind_->content(entry->first);
            const bool same = fresh.sameLook(entry->second);
            entry->second = std::move(fresh); // its actions belong to the state just read
            if (!same) {
                // The signal repaints the row; the returned number lets the controller measure it
                // again, because a new content can have a new height.
                refreshed.changed.push_back(row);
                emit dataChanged(index(row), index(row));
            }
            ++entry;
        }
        return refreshed;
    }

    // What a row shows without keeping it: for the height of a row that is not on screen.
    RowContent peek(int row) const
    {
        const std::string& id = ids_.at(static_cast<std::size_t>(row));
        // Prefers the cached content, so measuring agrees with what is painted.
        const auto found = cache_.find(id);
        return found == cache_.end() ? kind_->content(id) : found->second;
    }

    // The height of a row at a width, as last measured; kept across changes of the rows, so that
    // laying out a thousand rows again costs a thousand look-ups.
    std::optional<int> height(int row, int width) const
    {
        const auto found = heights_.find(ids_.at(static_cast<std::size_t>(row)));
        // A height measured at another width counts as unknown. Resizing therefore needs no
        // clearing: the entry is overwritten when the row is measured at the new width.
        if (found == heights_.end() || found->second.first != width)
            return std::nullopt;
        return found->second.second;
    }
    void setHeight(int row, int width, int height)
    {
        heights_[ids_.at(static_cast<std::size_t>(row))] = {width, height};
    }

    // Reads the row from its kind on first use and keeps it. The reference survives further calls,
    // since an unordered_map does not move its elements when it grows, but it ends when refresh()
    // drops or replaces the entry or when the identifiers are set anew. Code that may trigger a
    // refresh has to copy what it needs first.
    const RowContent& content(int row) const
    {
        const std::string& id = ids_.at(static_cast<std::size_t>(row));
        auto found = cache_.find(id);
        if (found == cache_.end())
            found = cache_.emplace(id, kind_->content(id)).first;
        return found->second;
    }

    // The way back from an identifier to its current row. A result of -1 means that the row is
    // gone, and callers use it as the test for that.
    int rowOf(const std::string& id) const
    {
        const auto found = rows_.find(id);
        return found == rows_.end() ? -1 : found->second;
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(ids_.size());
    }

    // The delegate paints from content() directly, so only the texts that Qt itself asks for are
    // answered here.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount({}))
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return content(index.row()).title;
        case Qt::AccessibleTextRole:
            return accessibleRowText(content(index.row()));
        default:
            return {};
        }
    }

private:
    // Has to be called within a model reset. Contents are dropped because they belong to the old
    // state, while the measured heights stay, keyed by identifier. For {a, b, a} the map holds a =
    // 0 and b = 1, so rowOf("a") is 0 although row 2 exists.
    void setIdentifiers(std::vector<std::string> ids)
    {
        ids_ = std::move(ids);
        cache_.clear();
        rows_.clear();
        rows_.reserve(ids_.size());
        for (std::size_t row = 0; row < ids_.size(); ++row)
            rows_.emplace(ids_[row], static_cast<int>(row)); // the first of equal identifiers wins
    }

    std::unique_ptr<ResourceRowKind> kind_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, int> rows_;
    // Mutable because content() is const for its callers but fills the cache on first use.
    mutable std::unordered_map<std::string, RowContent> cache_;
    std::unordered_map<std::string, std::pair<int, int>> heights_; // width and height, by identifier
};

// ---- The delegate -----------------------------------------------------------------------------------

// Where the pointer and the keyboard are among a row's buttons: the flat index counts the actions
// first and then the side buttons.
struct ButtonRef {
    // With three actions and two side buttons, the indexes 0 to 2 are the actions, and 3 and 4 the
    // side buttons. The default value means "no button" and is not valid().
    int row = -1;
    int button = -1;
    bool operator==(const ButtonRef&) const = default;
    bool valid() const { return row >= 0 && button >= 0; }
};

// Gives null for an index outside both vectors, which happens when a refreshed row has fewer
// buttons than when the index was stored.
const RowButton* buttonOf(const RowContent& content, int flat)
{
    if (flat < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(flat);
    if (index < content.buttons.size())
        return &content.buttons[index];
    if (index - content.buttons.size() < content.sideButtons.size())
        return &content.sideButtons[index - content.buttons.size()];
    return nullptr;
}

int buttonCount(const RowContent& content)
{
    return static_cast<int>(content.buttons.size() + content.sideButtons.size());
}

// Unlike buttonOf(), this expects an index that the row has: beyond the side buttons `at` throws.
QRect buttonRect(const RowGeometry& geometry, int flat)
{
    const auto index = static_cast<std::size_t>(flat);
    if (index < geometry.buttons.size())
        return geometry.buttons[index];
    return geometry.sideButtons.at(index - geometry.buttons.size());
}

// The content of a row is `enabled` as a whole: a disabled page disables every button.
bool buttonActs(const RowButton& button)
{
    // A button without an action does not act even if it has a menu. It is painted as disabled and
    // skipped by the arrow keys, and its menu opens through the context menu.
    return button.enabled && button.action;
}

class ResourceListDelegate : public QAbstractItemDelegate {
public:
    ResourceListDelegate(ResourceListModel& rows, DashboardModel& model, QListView& view)
        : QAbstractItemDelegate(&view)
        , rows_(rows)
        , model_(model)
        , view_(view)
    {
    }

    // Written by the controller and read while painting. Changing one of them repaints nothing by
    // itself, so the affected rows have to be updated as well.
    ButtonRef hovered;
    ButtonRef pressed;
    ButtonRef focused; // the keyboard's button in the cursor's row
    int spinnerPhase = 0;

    RowGeometry geometry(int row, const QRect& item) const
    {
        return layoutRow(rows_.content(row), Fonts(view_.font()), item);
    }

    // The button of `row` under `point`, or -1.
    int buttonAt(int row, const QRect& item, QPoint point) const
    {
        // `item` and `point` must be in the same coordinates, those of the viewport. The layout is
        // computed anew, so the answer matches what paint() draws for the same rectangle.
        const RowContent& content = rows_.content(row);
        const RowGeometry shape = layoutRow(content, Fonts(view_.font()), item);
        for (int flat = 0; flat < buttonCount(content); ++flat) {
            if (buttonRect(shape, flat).contains(point))
                return flat;
        }
        return -1;
    }

    // The list asks this for each row it lays out, so the height comes from the store when it was
    // measured at this width. Otherwise the row is measured through peek(), which leaves the cache
    // alone and keeps rows off screen out of the next refresh.
    QSize sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const override
    {
        const int width = view_.viewport()->width();
        if (const auto known = rows_.height(index.row(), width))
            return {width, *known};
        const int height = layoutRow(rows_.peek(index.row()), Fonts(view_.font()), QRect(0, 0, width, 0)).height;
        rows_.setHeight(index.row(), width, height);
        return {width, height};
    }

    // A row measured anew: when its height changed, the list lays its rows out again.
    void checkHeight(const QModelIndex& index, int height)
    {
        const int width = view_.viewport()->width();
        const auto known = rows_.height(index.row(), width);
        // An unknown height compares unequal to any number, so it passes this test and is recorded
        // below.
        if (known == height)
            return;
        rows_.setHeight(index.row(), width, height);
        // Only a height that was known at this width can have shaped the present layout. A change
        // from 62 to 78 makes the list lay out again, while a first measurement is just stored.
        if (known)
            emit sizeHintChanged(index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const RowContent& content = rows_.content(row);
        const Fonts fonts(view_.font());
        const RowGeometry shape = layoutRow(content, fonts, option.rect);
        // Heights are stored for the full width of the viewport, so a row painted at another width
        // says nothing about them. The const_cast is needed because paint() is const and the check
        // may emit a signal. The view handles that signal through a queued connection, so the
        // layout does not change in the middle of painting.
        if (option.rect.width() == view_.viewport()->width())
            const_cast<ResourceListDelegate*>(this)->checkHeight(index, shape.height);
        const QPalette& palette = option.palette;
        const bool enabled = option.state.testFlag(QStyle::State_Enabled);
        // Asked from the dashboard's model, because the list itself runs without a selection and
        // the style option would never report one.
        const bool selected = model_.resourceSelection().contains(rows_.identifiers()[static_cast<std::size_t>(row)]);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor accentColor = palette.color(QPalette::Highlight);
        QColor fill = accentColor;
        fill.setAlphaF(0.10F);
        QColor stroke = selected ? accentColor : palette.color(QPalette::WindowText);
        stroke.setAlphaF(selected ? 0.35F : 0.08F);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? fill : style::tone(style::Tone::cardFill, palette));
        // Moved in by half a pixel, so that the border, one pixel wide, covers whole pixels
        // instead of blurring over two.
        const QRectF frame = QRectF(shape.frame).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(frame, 12, 12);
        painter->setPen(QPen(stroke, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame, 12, 12);
        // The row shows its focus ring only while no button has the keyboard. Otherwise
        // paintButton() draws the ring around the button, and there is one ring at a time.
        if (option.state.testFlag(QStyle::State_HasFocus) && view_.hasFocus() && !focused.valid()) {
            QColor ring = accentColor;
            ring.setAlphaF(0.6F);
            painter->setPen(QPen(ring, 1.5, Qt::DotLine));
            painter->drawRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
        }

        const QColor text = content.dimmed ? style::secondaryText(palette) : palette.color(QPalette::WindowText);
        paintSymbol(*painter, shape.icon, sectionIcon(content.section),
                    (content.dimmed ? RowColor::secondary() : RowColor::section(content.section)).resolve(palette),
                    enabled);
        painter->setPen(text);
        painter->setFont(fonts.title);
        painter->drawText(shape.title, titleFlags, content.title);
        painter->setFont(fonts.caption);
        painter->setPen(style::secondaryText(palette));
        if (!content.titleAside.isEmpty())
            painter->drawText(shape.aside, lineFlags, content.titleAside);
        for (std::size_t line = 0; line < content.lines.size(); ++line) {
            // A dimmed row paints all its lines in the secondary color, whatever the single line
            // says.
            painter->setPen(content.lines[line].secondary || content.dimmed ? style::secondaryText(palette) : text);
            painter->drawText(shape.lines[line], lineFlags, content.lines[line].text);
        }
        if (content.badge)
            paintBadge(*painter, shape.badge, *content.badge, fonts, palette);
        for (int flat = 0; flat < buttonCount(content); ++flat)
            paintButton(*painter, buttonRect(shape, flat), *buttonOf(content, flat), {row, flat}, fonts, palette,
                        enabled);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // Other help events and empty places are left to the caller.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return false;
        const RowContent& content = rows_.content(index.row());
        const RowGeometry shape = layoutRow(content, Fonts(view_.font()), option.rect);
        QString tip;
        // The first part under the pointer that has a tip wins, buttons before lines. A button
        // without a tooltip shows its title, which matters for buttons that are only an icon.
        for (int flat = 0; flat < buttonCount(content) && tip.isEmpty(); ++flat) {
            if (buttonRect(shape, flat).contains(event->pos())) {
                const RowButton& button = *buttonOf(content, flat);
                tip = button.tooltip.isEmpty() ? button.title : button.tooltip;
            }
        }
        for (std::size_t line = 0; line < content.lines.size() && tip.isEmpty(); ++line) {
            if (shape.lines[line].contains(event->pos()))
                tip = content.lines[line].tooltip;
        }
        // Hides a tip that is still open from the neighboring part, and reports the event as
        // handled.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        // A plain-text tooltip: names from outside are never read as markup.
        QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
        return true;
    }

private:
    void paintBadge(QPainter& painter, const QRect& rect, const RowBadge& badge, const Fonts& fonts,
                    const QPalette& palette) const
    {
        const QColor color = badge.color.resolve(palette);
        QColor fill = color;
        fill.setAlphaF(0.12F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
        // The offsets repeat those of badgeSize(): 8 to the mark, the mark itself, then the
        // spacing to the title. If they differ, the title is cut off or sits off center.
        const QRectF mark(rect.left() + 8, rect.top() + (rect.height() - badgeDot) / 2.0, badgeDot, badgeDot);
        if (badge.working) {
            // The spinner takes the place of the dot, enlarged by 1.5 on each side from 7 to 10
            // pixels. Its phase comes from the controller's timer.
            paintSpinner(painter, mark.adjusted(-1.5, -1.5, 1.5, 1.5), spinnerPhase,
                         palette.color(QPalette::WindowText));
        } else {
            painter.setBrush(color);
            painter.drawEllipse(mark);
        }
        painter.setFont(fonts.badge);
        painter.setPen(palette.color(QPalette::WindowText));
        painter.drawText(
            QRectF(mark.right() + badgeSpacing, rect.top(), rect.right() - mark.right() - badgeSpacing, rect.height()),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, badge.title);
    }

    void paintButton(QPainter& painter, const QRect& rect, const RowButton& button, ButtonRef ref, const Fonts& fonts,
                     const QPalette& palette, bool rowEnabled) const
    {
        // Both have to hold: the list is enabled, and the button has an action and is enabled
        // itself.
        const bool enabled = rowEnabled && buttonActs(button);
        QColor fill = style::tone(style::Tone::controlFill, palette);
        if (enabled && (hovered == ref || pressed == ref))
            fill = style::tone(style::Tone::controlHover, palette);
        if (!enabled)
            fill.setAlphaF(fill.alphaF() * 0.5F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect), 5, 5);
        if (focused == ref && view_.hasFocus()) {
            painter.setPen(QPen(palette.color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        }
        // Red for destructive buttons replaces the button's own color.
        const QColor color =
            button.destructive ? style::tone(style::Tone::red, palette) : button.color.resolve(palette);
        if (button.text.isEmpty()) {
            paintSymbol(painter, QRect(rect.center() - QPoint(6, 6), QSize(13, 13)), button.symbol, color, enabled);
            return;
        }
        int x = rect.left() + 8;
        if (!button.symbol.empty()) {
            paintSymbol(painter, QRect(x, rect.center().y() - 6, 12, 12), button.symbol, color, enabled);
            // The symbol's 12 pixels and a gap of 4, as counted in buttonSize().
            x += 16;
        }
        QColor textColor = palette.color(QPalette::WindowText);
        if (!enabled)
            textColor = style::secondaryText(palette);
        painter.setPen(textColor);
        painter.setFont(fonts.caption);
        painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, button.text);
    }

    ResourceListModel& rows_;
    DashboardModel& model_;
    QListView& view_;
};

// ---- The controller -------------------------------------------------------------------------------

class ResourceListController;
// Drops what assistive tools were told of rows that are gone.
void forgetAccessibleRows(QListView& list);

// Connects the list with the dashboard model, the runtime and the kind of rows. Model changes
// arrive as signals and lead to showSection(), refresh() or a repaint. Input arrives through the
// event filters, where returning true keeps the event from the list's own handling. Selection
// changes take one route: a function computes the new selection from the old one and the
// identifiers, store() writes it to the model, and followCursor() moves the list there.
class ResourceListController : public QObject {
public:
    ResourceListController(ResourceListView& view, DashboardModel& model, QListView& list, ResourceListModel& rows,
                           ResourceListDelegate& delegate)
        : QObject(&view)
        , view_(view)
        , model_(model)
        , list_(list)
        , rows_(rows)
        , delegate_(delegate)
    {
        spinner_.setInterval(spinnerIntervalMs);
        connect(&spinner_, &QTimer::timeout, this, [this] { turnSpinner(); });
        connect(&model_, &DashboardModel::changed, this,
                [this](DashboardProperty property) { modelChanged(property); });
        // Runtime properties that the current kind does not name are ignored, so that unrelated
        // changes do not read the rows again.
        connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
            if (runtimeDependencies_.contains(property))
                refresh();
        });
        // The backup plan buttons of the rows show the backup engine's plans and state.
        connect(&model_.runtime().backups(), &BackupController::changed, this, [this] { refresh(); });
        // Scrolling can bring a working badge into view or move the last one out.
        connect(list_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkSpinner(); });
        // Two filters, because keys and focus changes reach the list while mouse events go to its
        // viewport. Without mouse tracking, moves would arrive only while a button is held down,
        // and hovering would show nothing.
        list_.installEventFilter(this);
        list_.viewport()->installEventFilter(this);
        list_.viewport()->setMouseTracking(true);
    }

    // The rows of the model's section. On a change of section the selection is emptied; the first
    // rows only prune it.
    void showSection(bool sectionChanged)
    {
        // Remembered for leave(), which compares it with the model's section when the list goes
        // away.
        shownSection_ = model_.section();
        // These refer to row numbers of the previous section.
        delegate_.hovered = delegate_.pressed = delegate_.focused = {};
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the model owns the kind
        rows_.setKind(makeRowKind(model_.section(), model_));
        // After the new kind is set, since rows count as gone when the new identifiers do not
        // contain them.
        forgetAccessibleRows(list_);
        // Read from the kind just set. Until the next section change these sets decide which
        // signals cause a refresh.
        const auto runtime = rows_.kind().runtimeDependencies();
        runtimeDependencies_ = {runtime.begin(), runtime.end()};
        const auto dashboard = rows_.kind().modelDependencies();
        modelDependencies_ = {dashboard.begin(), dashboard.end()};
        if (sectionChanged)
            store(model_, {});
        else
            store(model_, pruned(selectionOf(model_), rows_.identifiers()));
        followCursor();
        updatePlaceholder();
        checkSpinner();
    }

    // The list goes because the section changed to a page of another kind: that change empties
    // the selection too. (When the window goes, the model may be gone before the list.)
    void leave()
    {
        // The pointer is tested first: `model_` is a plain reference and must not be touched once
        // the model is destroyed.
        if (modelAlive_ && model_.section() != shownSection_)
            store(model_, {});
    }

    // Reads the rows again after a change of the data. If the identifiers are the same, only the
    // rows on screen are compared; if not, the list is rebuilt, and scroll position, selection and
    // cursor are carried over.
    void refresh()
    {
        const auto [first, last] = visibleRows();
        // Taken before the refresh, because a reset can move the list away from the place the user
        // was reading.
        const int scrolled = list_.verticalScrollBar()->value();
        const auto refreshed = rows_.refresh(first, last);
        for (const int row : refreshed.changed) {
            const QModelIndex index = rows_.index(row);
            // Measured now instead of waiting for the repaint, so a row that grew is laid out
            // again right away. layoutRow() needs only the width here, hence the height of 0.
            delegate_.checkHeight(index, delegate_.geometry(row, QRect(0, 0, list_.viewport()->width(), 0)).height);
        }
        if (refreshed.reset) {
            forgetAccessibleRows(list_);
            list_.verticalScrollBar()->setValue(scrolled);
            delegate_.hovered = delegate_.pressed = delegate_.focused = {};
            // Identifiers that vanished leave the selection, so that later commands do not act on
            // objects that are gone.
            store(model_, pruned(selectionOf(model_), rows_.identifiers()));
            followCursor();
            updatePlaceholder();
        }
        checkSpinner();
    }

    // Handles the events of two objects: those of the list in the first block, those of its
    // viewport after it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &list_) {
            switch (event->type()) {
            case QEvent::KeyPress:
                return keyPressed(*static_cast<QKeyEvent*>(event));
            case QEvent::FocusIn:
                // The model mirrors the focus of the list, and the event still goes on to the list
                // itself.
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
        // A double click is handled as another press, so two quick clicks on a button trigger it
        // twice, as each release follows a press.
        case QEvent::MouseButtonPress:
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
            // Over empty space the row is -1, and openMenu() then does nothing.
            openMenu(buttonAt(menuEvent->pos()), list_.indexAt(menuEvent->pos()).row(), menuEvent->globalPos());
            return true;
        }
        default:
            return false;
        }
    }

    // A click on a row, or its "Auswählen" for assistive tools (no keys).
    void click(int row, SelectionModifiers keys)
    {
        if (row < 0 || row >= rows_.rowCount({}))
            return;
        model_.setResourcesFocused(true);
        list_.setFocus(Qt::MouseFocusReason);
        // A click on the row takes the keyboard back from a button inside it.
        delegate_.focused = {};
        store(model_, clicked(selectionOf(model_), rows_.identifiers(), rowID(row), keys));
        followCursor();
    }

    // Runs a button's action for the mouse, the keyboard and assistive tools alike. The button is
    // looked up and tested again here, because the reference may stem from before a refresh or the
    // list may have been disabled.
    void press(ButtonRef ref)
    {
        if (!ref.valid() || !list_.isEnabled())
            return;
        const RowButton* button = buttonOf(rows_.content(ref.row), ref.button);
        if (button == nullptr || !buttonActs(*button))
            return;
        // A copy: what the action changes may make the row anew.
        const std::function<void()> action = button->action;
        action();
    }

    void openMenu(ButtonRef button, int row, QPoint globalPosition)
    {
        if (row < 0 || row >= rows_.rowCount({}))
            return;
        auto* menu = new QMenu(&list_);
        menu->setObjectName(QStringLiteral("resourceMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu of the button under the pointer or with the keyboard focus takes precedence;
        // without one, the row's context menu is filled for the targets that result from the
        // selection and this row.
        const RowButton* own = button.valid() ? buttonOf(rows_.content(button.row), button.button) : nullptr;
        if (own != nullptr && own->menu) {
            const std::function<void(QMenu&)> fill = own->menu;
            fill(*menu);
        } else {
            rows_.kind().fillContextMenu(*menu, contextTargets(model_.resourceSelection(), rowID(row)));
        }
        if (menu->isEmpty()) {
            // A menu that is never shown is never closed either, so the attribute above would not
            // delete it.
            delete menu;
            return;
        }
        // Returns at once; the menu stays open while the event loop goes on.
        menu->popup(globalPosition);
    }

    ResourceListModel& rows() const { return rows_; }
    // The model's cursor decides. If there is none, or its row is gone, the list's own current
    // index stands in, which may be -1 as well.
    int currentRow() const
    {
        const int cursor = cursorRow();
        return cursor >= 0 ? cursor : list_.currentIndex().row();
    }
    bool isSelected(const std::string& id) const { return model_.resourceSelection().contains(id); }
    QString sectionTitle() const { return QString::fromStdString(qb::sectionTitle(model_.section())); }
    ResourceListDelegate& delegate() const { return delegate_; }
    int cursorRow() const
    {
        const auto& cursor = model_.selectionCursor();
        return cursor ? rows_.rowOf(*cursor) : -1;
    }

private:
    // Expects a valid row: the access is not checked.
    const std::string& rowID(int row) const { return rows_.identifiers()[static_cast<std::size_t>(row)]; }

    void modelChanged(DashboardProperty property)
    {
        switch (property) {
        case DashboardProperty::section:
            showSection(true);
            return;
        case DashboardProperty::resourceSelection: {
            // The selection is drawn from the model, and the list does not know which rows
            // changed, so the whole viewport is painted again.
            list_.viewport()->update();
            const auto& selected = model_.resourceSelection();
            // Details follow only when exactly one object is selected and it is among the rows
            // shown here.
            if (selected.size() == 1 && rows_.rowOf(*selected.begin()) >= 0)
                rows_.kind().showDetails(*selected.begin());
            return;
        }
        case DashboardProperty::resourcesFocused:
            // The test for the present focus ends the circle: taking the focus sets this property
            // again through the event filter.
            if (model_.resourcesFocused() && !list_.hasFocus())
                list_.setFocus(Qt::OtherFocusReason);
            return;
        default:
            if (modelDependencies_.contains(property))
                refresh();
            return;
        }
    }

    // The list's current index follows the cursor, so that the focus ring and assistive tools
    // are where the arrow keys move from.
    void followCursor()
    {
        // Without a cursor, or with one whose row is gone, the list stays where it is.
        const int row = cursorRow();
        if (row < 0)
            return;
        const QModelIndex index = rows_.index(row);
        if (list_.currentIndex() != index)
            list_.setCurrentIndex(index);
        list_.scrollTo(index);
    }

    void updatePlaceholder()
    {
        const std::string& section = model_.section();
        // Networks get no hint when empty, and neither do sections that are not resource sections.
        const bool empty = rows_.rowCount({}) == 0 && section != "Netzwerke" && isResourceSection(section);
        if (!empty) {
            if (placeholder_)
                placeholder_->hide();
            return;
        }
        // Made anew each time, because its icon belongs to the section. Deleting a null pointer
        // does nothing, so the first call needs no test.
        delete placeholder_;
        placeholder_ = new Placeholder(
            sectionIcon(section), QString::fromStdString(localized("Noch keine Objekte")),
            QString::fromStdString(localized("Über + erstellen oder Docker CLI / Compose verwenden.")), &view_);
        placeholder_->setObjectName(QStringLiteral("emptyState"));
        // The same grid cell as the list, so the hint lies over the empty list instead of beside
        // it.
        static_cast<QGridLayout*>(view_.layout())->addWidget(placeholder_, 0, 0);
        placeholder_->show();
    }

    // First and last row on screen, both included, found by probing a point near the top and one
    // near the bottom. If the rows end above the bottom, the lower probe hits nothing and the last
    // row counts: three rows in a high window give {0, 2}. An empty list gives {0, -1}, and loops
    // over the range do not run.
    std::pair<int, int> visibleRows() const
    {
        const QRect area = list_.viewport()->rect();
        const QModelIndex first = list_.indexAt(area.topLeft() + QPoint(rowInsetX + 1, 1));
        QModelIndex last = list_.indexAt(QPoint(rowInsetX + 1, area.bottom() - 1));
        const int count = rows_.rowCount({});
        return {first.isValid() ? first.row() : 0, last.isValid() ? last.row() : count - 1};
    }

    ButtonRef buttonAt(QPoint point) const
    {
        const QModelIndex index = list_.indexAt(point);
        if (!index.isValid())
            return {};
        const int button = delegate_.buttonAt(index.row(), list_.visualRect(index), point);
        return button < 0 ? ButtonRef{} : ButtonRef{index.row(), button};
    }

    void updateRow(int row)
    {
        // The test lets callers pass the row of an empty ButtonRef, which is -1, without asking
        // first.
        if (row >= 0 && row < rows_.rowCount({}))
            list_.viewport()->update(list_.visualRect(rows_.index(row)));
    }

    void hover(ButtonRef ref)
    {
        if (delegate_.hovered == ref)
            return;
        // Repaints the row the pointer left and the one it reached; within the same button nothing
        // happens, so mouse moves stay cheap.
        updateRow(delegate_.hovered.row);
        delegate_.hovered = ref;
        updateRow(ref.row);
    }

    bool pressedAt(const QMouseEvent& event)
    {
        if (event.button() != Qt::LeftButton)
            return event.button() == Qt::RightButton; // the context menu follows; the selection stays
        const QPoint point = event.position().toPoint();
        const QModelIndex index = list_.indexAt(point);
        // A press on empty space is consumed and leaves the selection as it is.
        if (!index.isValid())
            return true;
        const ButtonRef button = buttonAt(point);
        if (button.valid()) {
            // Only remembered here. The action runs on release, and only over the same button, so
            // a press can be called off by moving away.
            delegate_.pressed = button;
            list_.setFocus(Qt::MouseFocusReason);
            updateRow(button.row);
            return true;
        }
        click(index.row(), selectionModifiers(event.modifiers()));
        return true;
    }

    bool releasedAt(const QMouseEvent& event)
    {
        if (event.button() != Qt::LeftButton)
            return true;
        // Cleared before the action runs, because the action may rebuild the rows, after which the
        // row number would point elsewhere.
        const ButtonRef pressed = std::exchange(delegate_.pressed, {});
        updateRow(pressed.row);
        if (pressed.valid() && buttonAt(event.position().toPoint()) == pressed)
            press(pressed);
        return true;
    }

    bool keyPressed(const QKeyEvent& event)
    {
        const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
        // On macOS Qt reports the Command key as ControlModifier, so this is Command-A there.
        const bool command = event.modifiers().testFlag(Qt::ControlModifier);
        switch (event.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const auto moved =
                movedCursor(selectionOf(model_), rows_.identifiers(), event.key() == Qt::Key_Up ? -1 : 1, shift);
            // No move was possible, so the key goes on to the list.
            if (!moved)
                return false;
            delegate_.focused = {};
            store(model_, *moved);
            followCursor();
            return true;
        }
        case Qt::Key_A:
            // A plain "a" belongs to the list's own handling.
            if (!command)
                return false;
            store(model_, selectedAll(selectionOf(model_), rows_.identifiers()));
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            return moveButtonFocus(event.key() == Qt::Key_Left ? -1 : 1);
        case Qt::Key_Space:
            // Selects the current row as a click without modifiers does, which also takes the
            // focus off a button.
            click(currentRow(), {});
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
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

    bool openMenuAtCursor()
    {
        const int row = currentRow();
        if (row < 0)
            return false;
        const QRect rect = list_.visualRect(rows_.index(row));
        // Opens a little inside the row's frame, as there is no pointer position. The focused
        // button is passed on, so its own menu comes up if it has one.
        openMenu(delegate_.focused, row, list_.viewport()->mapToGlobal(rect.topLeft() + QPoint(rowInsetX + 24, 24)));
        return true;
    }

    // Left and Right move among the buttons of the current row that can act; Left on the first
    // one goes back to the row.
    bool moveButtonFocus(int step)
    {
        const int row = currentRow();
        if (row < 0)
            return false;
        const RowContent& content = rows_.content(row);
        // A focus left in another row does not count: the search then starts before the first
        // button.
        int flat = delegate_.focused.row == row ? delegate_.focused.button : -1;
        // Skips buttons that cannot act. If 0 and 2 act and 1 does not, Right goes from 0 to 2, a
        // further Right stays on 2, and Left from 0 reaches -1, which gives the focus back to the
        // row.
        for (flat += step; flat >= 0 && flat < buttonCount(content); flat += step) {
            if (buttonActs(*buttonOf(content, flat)))
                break;
        }
        if (flat >= buttonCount(content))
            return true; // stays on the last one
        delegate_.focused = flat < 0 ? ButtonRef{} : ButtonRef{row, flat};
        updateRow(row);
        // Tells assistive tools of the new focus, which Qt cannot notice because the buttons are
        // painted and not widgets. The event names the row, and the row's focusChild() leads on to
        // the button.
        if (auto* accessible = QAccessible::queryAccessibleInterface(&list_); accessible != nullptr && flat >= 0) {
            QAccessibleEvent focus(&list_, QAccessible::Focus);
            focus.setChild(row);
            QAccessible::updateAccessibility(&focus);
        }
        return true;
    }

    void checkSpinner()
    {
        const auto [first, last] = visibleRows();
        bool working = false;
        // Looks at visible rows only and stops at the first working badge, which is enough to need
        // the timer.
        for (int row = first; row <= last && row >= 0 && !working; ++row) {
            const auto& badge = rows_.content(row).badge;
            working = badge.has_value() && badge->working;
        }
        // Started only when idle, since start() on a running timer begins its interval again, and
        // frequent refreshes could keep putting off the next step.
        if (working && !spinner_.isActive())
            spinner_.start();
        else if (!working)
            spinner_.stop();
    }

    // Moves the shared phase on by one step and repaints just the rows with a working badge. When
    // none is on screen, the timer stops until checkSpinner() finds one again.
    void turnSpinner()
    {
        delegate_.spinnerPhase = (delegate_.spinnerPhase + 1) % spinnerSteps;
        const auto [first, last] = visibleRows();
        bool working = false;
        for (int row = first; row <= last && row >= 0; ++row) {
            const RowContent& content = rows_.content(row);
            if (content.badge && content.badge->working) {
                working = true;
                updateRow(row);
            }
        }
        if (!working)
            spinner_.stop();
    }

    ResourceListView& view_;
    DashboardModel& model_;
    QListView& list_;
    ResourceListModel& rows_;
    ResourceListDelegate& delegate_;
    std::set<RuntimeProperty> runtimeDependencies_;
    std::set<DashboardProperty> modelDependencies_;
    // A QPointer, because the placeholder is a child of the view and may be deleted from there.
    QPointer<Placeholder> placeholder_;
    QTimer spinner_;
    std::string shownSection_;
    QPointer<DashboardModel> modelAlive_{&model_};
};

// ---- Assistive tools ----------------------------------------------------------------------------
// The list reads out as a list of rows, each row with its buttons as children; a row offers the
// action "Auswählen" and each button a press. Rows and buttons are named by identifier, not by
// position, so that an interface kept across a poll still means the same object or is invalid.

namespace {

// One source for the name that is offered and the name that doAction() compares, so the two agree.
QString selectActionName()
{
    return uiText("Auswählen");
}

// One button as assistive tools see it. It stores the row's identifier and the button's flat index
// and finds the button again in each call, so it holds no pointer into contents that a refresh
// replaces. When the row or the button is gone it becomes invalid, answers with empty texts and
// reports itself as disabled.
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
    // A painted button has no QObject of its own, so window() has to name the window explicitly.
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
        const RowButton* own = button();
        if (own == nullptr)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return own->title;
        case QAccessible::Description:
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
        state.disabled = own == nullptr || !buttonActs(*own) || !list_.isEnabled();
        state.focusable = !state.disabled;
        // The keyboard focus counts only while the list has it; the delegate keeps the focused
        // button when the list loses the focus.
        state.focused = controller_.delegate().focused == ButtonRef{row(), button_} && list_.hasFocus();
        return state;
    }

    QRect rect() const override;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks here for the action interface. The cast matters: the result travels as void*,
        // and with two base classes the address of the second differs from `this`.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // If the row is gone, row() is -1, the reference is not valid and press() does nothing.
        if (name == pressAction())
            controller_.press({row(), button_});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int row() const { return controller_.rows().rowOf(id_); }
    const RowButton* button() const
    {
        const int at = row();
        return at < 0 ? nullptr : buttonOf(controller_.rows().content(at), button_);
    }

    ResourceListController& controller_;
    QListView& list_;
    std::string id_;
    int button_;
};

// One row as assistive tools see it, with its buttons as children. It is found by identifier like
// its buttons, creates their interfaces when asked for them and removes them again in its
// destructor.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(ResourceListController& controller, QListView& list, std::string id)
        : controller_(controller)
        , list_(list)
        , id_(std::move(id))
    {
    }
    ~RowAccessible() override
    {
        for (const QAccessible::Id child : buttons_)
            QAccessible::deleteAccessibleInterface(child);
    }
    RowAccessible(const RowAccessible&) = delete;
    RowAccessible& operator=(const RowAccessible&) = delete;

    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_.window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(&list_); }
    QAccessibleInterface* focusChild() const override
    {
        // The delegate holds one focused button for the whole list, so it has to be checked that
        // it belongs to this row.
        const ButtonRef focused = controller_.delegate().focused;
        return focused.row == row() && focused.valid() ? child(focused.button) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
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
        return at < 0 ? 0 : buttonCount(controller_.rows().content(at));
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The vector grows as far as the index needs, and 0 marks a button without an interface
        // yet: if child 2 is asked for first, there are three slots and the first two stay 0.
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
        // Only children that were made can be found, since an interface that exists was handed out
        // by child().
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
        // Row and button never report the focus at the same time: a valid focused button takes it
        // from the row.
        state.focused =
            list_.hasFocus() && controller_.currentRow() == row() && !controller_.delegate().focused.valid();
        return state;
    }
    QRect rect() const override
    {
        const int at = row();
        if (at < 0)
            return {};
        const QRect item = list_.visualRect(controller_.rows().index(at));
        // Assistive tools expect screen coordinates, while the list's rectangles are relative to
        // its viewport.
        return QRect(list_.viewport()->mapToGlobal(item.topLeft()), item.size());
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {selectActionName()}; }
    void doAction(const QString& name) override
    {
        // The same way as a mouse click without modifier keys.
        if (name == selectActionName())
            controller_.click(row(), {});
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const std::string& id() const { return id_; }

private:
    int row() const { return controller_.rows().rowOf(id_); }

    ResourceListController& controller_;
    QListView& list_;
    std::string id_;
    // Ids of Qt's cache and not pointers. Mutable, because child() is const but creates the
    // interfaces on demand.
    mutable std::vector<QAccessible::Id> buttons_;
};

// Goes through the list's interface, which hands out the one interface kept for this row's
// identifier, so parent and child refer to the same objects.
QAccessibleInterface* RowButtonAccessible::parent() const
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&list_);
    const int at = row();
    return list == nullptr || at < 0 ? nullptr : list->child(at);
}

QRect RowButtonAccessible::rect() const
{
    const int at = row();
    if (at < 0)
        return {};
    const QRect item = list_.visualRect(controller_.rows().index(at));
    // The same layout as in paint(), so the reported area is where the button is drawn.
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
    ~ResourceListAccessible() override
    {
        // Each row interface in turn deletes those of its buttons.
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
        // Kept by identifier: after a refresh that moves a row, the same interface is found at its
        // new index.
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
        // The cast gives null for an interface that is not a row of this kind, which then has no
        // index.
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row == nullptr ? -1 : controller_.rows().rowOf(row->id());
    }
    QAccessibleInterface* focusChild() const override
    {
        const int row = controller_.currentRow();
        if (row < 0)
            return nullptr;
        QAccessibleInterface* focused = child(row);
        // The deepest object with the focus is reported: the button if one has it, otherwise the
        // row.
        QAccessibleInterface* button = focused->focusChild();
        return button != nullptr ? button : focused;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The coordinates come from the screen and are brought into the viewport before the row is
        // looked up.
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
        // Rows that merely moved keep their interface. The iterator is taken from erase(), since
        // the erased one is no longer usable.
        for (auto entry = rows_.begin(); entry != rows_.end();) {
            if (controller_.rows().rowOf(entry->first) < 0) {
                QAccessible::deleteAccessibleInterface(entry->second);
                entry = rows_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

private:
    QListView& list_;
    ResourceListController& controller_;
    mutable std::unordered_map<std::string, QAccessible::Id> rows_;
};

// The factory that Qt asks for the interface of an object. For anything but the list of this view
// it gives null, so that Qt goes on to its other factories. The controller comes through a
// property, as the factory is a plain function and gets nothing but the object.
QAccessibleInterface* resourceListAccessible(const QString& /*className*/, QObject* object)
{
    auto* list = qobject_cast<QListView*>(object);
    if (list == nullptr || list->objectName() != QLatin1String("resourceList"))
        return nullptr;
    auto* controller = static_cast<ResourceListController*>(list->property("resourceListController").value<void*>());
    return controller == nullptr ? nullptr : new ResourceListAccessible(*list, *controller);
}

} // namespace

void forgetAccessibleRows(QListView& list)
{
    // The cast covers the case that there is no interface for the list, or one of another type.
    if (auto* accessible = dynamic_cast<ResourceListAccessible*>(QAccessible::queryAccessibleInterface(&list)))
        accessible->forgetRows();
}

// ---- The view ---------------------------------------------------------------------------------------

ResourceListView::ResourceListView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , list_(new QListView(this))
{
    // Also the name by which the accessibility factory recognizes this list.
    list_->setObjectName(QStringLiteral("resourceList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection); // the selection is the model's
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that came and went would change the width of the viewport and with it the
    // height of each row, so it stays visible.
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

    // The order follows the references: the delegate needs the rows, and the controller needs
    // both.
    rows_ = new ResourceListModel(list_);
    delegate_ = new ResourceListDelegate(*rows_, model_, *list_);
    controller_ = new ResourceListController(*this, model_, *list_, *rows_, *delegate_);
    // The factory serves the whole process, so it is installed once, however many views are
    // created.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(resourceListAccessible); });
    // Set before showSection(), which already asks for the list's interface through this property.
    list_->setProperty("resourceListController", QVariant::fromValue(static_cast<void*>(controller_)));
    // Rows and delegate first: the list reads them from its first layout on.
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_, 0, 0);
    // Gives the rows their first kind. With `false` a selection that the model already holds is
    // only pruned, not emptied.
    controller_->showSection(false);
}

ResourceListView::~ResourceListView()
{
    // While the controller still exists, as it holds the section that was shown.
    controller_->leave();
    delete controller_; // before the list it works on: nothing may follow the model meanwhile
}

// The reference holds until the next section change, which replaces the kind.
ResourceRowKind& ResourceListView::kind() const
{
    return rows_->kind();
}

} // namespace qb
