// The geometry of a row and the delegate of the resource list. One layout says where the parts of
// a row go for the list's width; the delegate measures rows with it, paints them (frame, symbol,
// texts, badge and buttons in the hover, press and keyboard state the controller keeps in it),
// hit-tests their buttons and shows the tooltips of buttons and lines.

#include "app/dashboard/resources/resource_list_internal.h"

#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QToolTip>

#include <algorithm>

#include "app/views/controls.h"
#include "app/views/icons.h"

namespace qb {

// ---- Geometry -------------------------------------------------------------------------------------
// Where the parts of one row go, for the width of the list. Painting, the size of a row and the
// hit test of its buttons all use it, so they cannot disagree.

struct Fonts {
    QFont title;
    QFont caption;
    // Must stay declared after `caption`: members are initialised in order of declaration, and
    // this one is copied from it.
    QFont badge;
    explicit Fonts(const QFont& base)
        : title(style::headlineFont(base))
        , caption(style::captionFont(base))
        , badge(caption)
    {
        // The heavier weight can change text widths, so a badge is measured with this font and not
        // with the caption font.
        badge.setWeight(QFont::Medium);
    }
};

namespace {

constexpr int rowGap = 3;    // half the space between two rows
constexpr int paddingX = 12; // inside a row's frame
constexpr int paddingY = 8;
constexpr int iconSize = 16;
constexpr int iconGap = 6;
constexpr int actionsGap = 12;      // between the information and the actions of a compact row
constexpr QSize iconButton{24, 20}; // an icon-only button
constexpr QSize cardIconButton{22, 17};
constexpr int badgeDot = 7;
constexpr int badgeSpacing = 5;

// Texts are measured and drawn with the same flags; if the two differed, a text could break into
// more lines than its rectangle has room for. Titles wrap anywhere because a name may have no
// spaces.
constexpr int titleFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
constexpr int lineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The ideal size. An icon-only button has a fixed size for its layout; one with text grows with
// it: a symbol and a text 30 wide give 8 + 16 + 30 + 8 = 62.
QSize buttonSize(const RowButton& button, const Fonts& fonts, RowContent::Layout layout)
{
    if (button.text.isEmpty())
        return layout == RowContent::Layout::card ? cardIconButton : iconButton;
    const QFontMetrics metrics(fonts.caption);
    // Symbol and the gap after it; paintButton() moves on by the same 16, so both must change
    // together.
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
        // With width 80, spacing 8 and three buttons 24 wide, the second ends at 56 and stays,
        // while the third would end at 88 and starts a new row. The test for x > 0 keeps a button
        // that is wider than the whole width from leaving an empty row before it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            // Uses the height of the row being left, so it has to come before the reset.
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        rects.emplace_back(origin + QPoint(x, y), size);
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    // Ends at the last row's lower edge, without spacing after it.
    height = buttons.empty() ? 0 : y + lineHeight;
    return rects;
}

int textHeight(const QFont& font, int width, int flags, const QString& text)
{
    if (text.isEmpty())
        return 0;
    // The rectangle's great height leaves the text room to wrap; only the width limits it, and
    // that is kept at 1 or more.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 100000), flags, text).height();
}

QSize badgeSize(const RowBadge& badge, const Fonts& fonts)
{
    const QFontMetrics metrics(fonts.badge);
    // For a title 40 wide: 8 + 7 + 5 + 40 + 8 = 68. paintBadge() places the dot and the title by
    // the same distances.
    return {8 + badgeDot + badgeSpacing + metrics.horizontalAdvance(badge.title) + 8,
            4 + std::max(metrics.height(), badgeDot) + 4};
}

// The identity: icon and title (with the aside beside it or below), then the lines. Returns the
// height used from `top`.
int layoutIdentity(const RowContent& content, const Fonts& fonts, int left, int top, int width, int spacing,
                   RowGeometry& geometry)
{
    const int textLeft = left + iconSize + iconGap;
    // Icon and gap take 22, so a width of 200 leaves 178 for the title. At least 1, however narrow
    // the list is.
    const int textWidth = std::max(1, width - iconSize - iconGap);
    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics captionMetrics(fonts.caption);
    const int asideWidth = content.titleAside.isEmpty() ? 0 : captionMetrics.horizontalAdvance(content.titleAside);
    const int titleWidth = titleMetrics.horizontalAdvance(content.title);

    int y = top;
    // Beside the title only if both fit on one line: in 178, a title of 100 and an aside of 50
    // need 156 and fit; a title of 130 needs 186, and the aside moves below.
    if (asideWidth > 0 && titleWidth + iconGap + asideWidth <= textWidth) {
        // The spare pixel keeps rounding from breaking a title that is drawn with wrapping flags
        // into its own measured width.
        geometry.title = QRect(textLeft, y, titleWidth + 1, titleMetrics.height());
        geometry.aside =
            QRect(textLeft + titleWidth + iconGap, y + (titleMetrics.height() - captionMetrics.height()) / 2,
                  asideWidth + 1, captionMetrics.height());
        y += titleMetrics.height();
    } else {
        // An empty title still takes the height of one line, which leaves room for the icon;
        // textHeight() alone would give 0.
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
    // Centred on the first line of the title, so the icon stays at the top when a long name wraps.
    geometry.icon = QRect(left, top + (titleMetrics.height() - iconSize) / 2, iconSize, iconSize);
    // Lines start under the icon and use the full width, not the title's text column. Each gets a
    // rectangle, even an empty one, because painting and tooltips pair texts and rectangles by
    // index.
    for (const RowLine& line : content.lines) {
        y += spacing;
        const int height = textHeight(fonts.caption, width, lineFlags, line.text);
        geometry.lines.emplace_back(left, y, width, height);
        y += height;
    }
    return y - top;
}

// Reads only the position and width of `item`, never its height; this is what lets sizeHint() call
// it before a height is known.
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
        for (const RowButton& button : content.buttons)
            buttonsWidth += buttonSize(button, fonts, content.layout).width() + content.buttonSpacing;
        // The loop adds a spacing after each button, so one is taken off again: two buttons of 24
        // with spacing 8 give 32 + 32 - 8 = 56. Without buttons the result would be -8, hence the
        // lower bound of 0.
        buttonsWidth = std::max(0, buttonsWidth - content.buttonSpacing);
        // The buttons get their width first and the information the rest: of 300, buttons 56 wide
        // leave 300 - 56 - 12 = 232.
        const int informationWidth = std::max(1, width - buttonsWidth - (buttonsWidth > 0 ? actionsGap : 0));
        const int informationHeight = layoutIdentity(content, fonts, left, top, informationWidth, 2, geometry);
        // The width passed is the buttons' own total, so in this layout they stay on a single row.
        geometry.buttons = flow(content.buttons, fonts, content.layout, {left + width - buttonsWidth, top},
                                buttonsWidth + 1, content.buttonSpacing, buttonsHeight);
        innerHeight = std::max(informationHeight, buttonsHeight);
        // The actions sit in the middle of the row's height.
        const int shift = (innerHeight - buttonsHeight) / 2;
        for (QRect& rect : geometry.buttons)
            rect.translate(0, shift);
    } else {
        // The status column is as wide as the widest of the badge and the side buttons. With
        // neither it is 0 and the identity takes the whole width.
        int statusWidth = content.badge ? badgeSize(*content.badge, fonts).width() : 0;
        for (const RowButton& button : content.sideButtons)
            statusWidth = std::max(statusWidth, buttonSize(button, fonts, content.layout).width());
        const int identityWidth = std::max(1, width - statusWidth - (statusWidth > 0 ? actionsGap : 0));
        const int identityHeight = layoutIdentity(content, fonts, left, top, identityWidth, 4, geometry);
        int buttonsHeight = 0;
        const int buttonsTop = top + identityHeight + (content.buttons.empty() ? 0 : 6);
        // Wrapped within the identity's width, so that the buttons do not run under the status
        // column.
        geometry.buttons = flow(content.buttons, fonts, content.layout, {left, buttonsTop}, identityWidth,
                                content.buttonSpacing, buttonsHeight);
        int statusHeight = 0;
        if (content.badge) {
            const QSize size = badgeSize(*content.badge, fonts);
            geometry.badge = QRect(QPoint(left + width - size.width(), top), size);
            statusHeight = size.height();
        }
        for (const RowButton& button : content.sideButtons) {
            const QSize size = buttonSize(button, fonts, content.layout);
            // The gap goes between parts only: below a badge 22 high the first side button starts
            // at 26, without a badge at 0.
            statusHeight += statusHeight > 0 ? 4 : 0;
            geometry.sideButtons.emplace_back(QPoint(left + width - size.width(), top + statusHeight), size);
            statusHeight += size.height();
        }
        // The two columns are independent; the taller one sets the height of the card.
        innerHeight = std::max(buttonsTop - top + buttonsHeight, statusHeight);
    }
    // The frame's height comes from the content: an inner height of 40 gives a frame of 56 and,
    // with the gap of 3 above and below, a row height of 62.
    geometry.frame =
        QRect(item.left() + rowInsetX, item.top() + rowGap, item.width() - 2 * rowInsetX, innerHeight + 2 * paddingY);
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

// ---- The buttons of a row -------------------------------------------------------------------------

const RowButton* buttonOf(const RowContent& content, int flat)
{
    // A flat number runs through `buttons` first and then `sideButtons`: with 3 and 2 of them, 0
    // to 2 are actions, 3 and 4 side buttons, and 5 gives null. buttonCount() and buttonRect() use
    // the same numbering.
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

// The number must be below buttonCount() of the content the geometry was made from. There is no
// null result here: at() throws for a number beyond the side buttons.
QRect buttonRect(const RowGeometry& geometry, int flat)
{
    const auto index = static_cast<std::size_t>(flat);
    if (index < geometry.buttons.size())
        return geometry.buttons[index];
    return geometry.sideButtons.at(index - geometry.buttons.size());
}

bool buttonActs(const RowButton& button)
{
    // An empty std::function converts to false, so a button without an action never acts.
    return button.enabled && button.action;
}

// ---- The delegate -----------------------------------------------------------------------------------

ResourceListDelegate::ResourceListDelegate(ResourceListModel& rows, DashboardModel& model, QListView& view)
    : QAbstractItemDelegate(&view)
    , rows_(rows)
    , model_(model)
    , view_(view)
{
}

// The rectangles are in the coordinates of `item`; callers pass the row's visualRect() to get
// viewport coordinates.
RowGeometry ResourceListDelegate::geometry(int row, const QRect& item) const
{
    return layoutRow(rows_.content(row), Fonts(view_.font()), item);
}

// Also finds buttons that are disabled, since their context menu is still offered; whether a
// button acts is for buttonActs() to say. A point between buttons gives -1.
int ResourceListDelegate::buttonAt(int row, const QRect& item, QPoint point) const
{
    const RowContent& content = rows_.content(row);
    const RowGeometry shape = layoutRow(content, Fonts(view_.font()), item);
    for (int flat = 0; flat < buttonCount(content); ++flat) {
        if (buttonRect(shape, flat).contains(point))
            return flat;
    }
    return -1;
}

QSize ResourceListDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const
{
    const int width = view_.viewport()->width();
    // Heights are kept together with the width they were measured for, because another width wraps
    // the texts differently.
    if (const auto known = rows_.height(index.row(), width))
        return {width, *known};
    // Measured from peek(), whereas paint() lays out content(); checkHeight() brings the stored
    // height into line when the two differ.
    const int height = layoutRow(rows_.peek(index.row()), Fonts(view_.font()), QRect(0, 0, width, 0)).height;
    rows_.setHeight(index.row(), width, height);
    return {width, height};
}

// Called from paint() with the height just laid out. Once it is stored, the next paint finds it
// equal and returns, so the correction does not go round in circles.
void ResourceListDelegate::checkHeight(const QModelIndex& index, int height)
{
    const int width = view_.viewport()->width();
    const auto known = rows_.height(index.row(), width);
    if (known == height)
        return;
    // Store before the signal: the view answers by asking sizeHint() again, which must already
    // find the new height.
    rows_.setHeight(index.row(), width, height);
    if (known)
        emit sizeHintChanged(index);
}

void ResourceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const RowContent& content = rows_.content(row);
    const Fonts fonts(view_.font());
    const RowGeometry shape = layoutRow(content, fonts, option.rect);
    // A layout for any other width must not be stored, as checkHeight() files the height under the
    // viewport's width. The cast is needed because Qt declares paint() const while the check emits
    // a signal.
    if (option.rect.width() == view_.viewport()->width())
        const_cast<ResourceListDelegate*>(this)->checkHeight(index, shape.height);
    const QPalette& palette = option.palette;
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    // Read from the dashboard model by identifier, not from the view's own selection state.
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
    // Half a pixel inwards puts the one-pixel outline on pixel centres, inside the frame.
    const QRectF frame = QRectF(shape.frame).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(frame, 12, 12);
    painter->setPen(QPen(stroke, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(frame, 12, 12);
    // The dotted ring marks the row only while none of its buttons has the keyboard focus;
    // otherwise paintButton() draws the ring around that button.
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
        // A dimmed row overrides the line's own flag: all its lines are drawn in the secondary
        // colour.
        painter->setPen(content.lines[line].secondary || content.dimmed ? style::secondaryText(palette) : text);
        painter->drawText(shape.lines[line], lineFlags, content.lines[line].text);
    }
    if (content.badge)
        paintBadge(*painter, shape.badge, *content.badge, fonts, palette);
    // The pair of row and flat number is what paintButton() compares with the hovered, pressed and
    // focused button.
    for (int flat = 0; flat < buttonCount(content); ++flat)
        paintButton(*painter, buttonRect(shape, flat), *buttonOf(content, flat), {row, flat}, fonts, palette, enabled);
    painter->restore();
}

bool ResourceListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // False leaves other help events, and points outside the rows, unhandled here.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    const RowContent& content = rows_.content(index.row());
    const RowGeometry shape = layoutRow(content, Fonts(view_.font()), option.rect);
    QString tip;
    // Buttons come before lines, and the first tip that is not empty ends both searches.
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
    if (tip.isEmpty()) {
        // Removes a tooltip still showing from a neighbouring button or line.
        QToolTip::hideText();
        return true;
    }
    // A plain-text tooltip: names from outside are never read as markup.
    QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
    return true;
}

void ResourceListDelegate::paintBadge(QPainter& painter, const QRect& rect, const RowBadge& badge, const Fonts& fonts,
                                      const QPalette& palette) const
{
    const QColor color = badge.color.resolve(palette);
    QColor fill = color;
    fill.setAlphaF(0.12F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
    // In a badge 20 high the dot starts 6.5 below the top, which centres it.
    const QRectF mark(rect.left() + 8, rect.top() + (rect.height() - badgeDot) / 2.0, badgeDot, badgeDot);
    if (badge.working) {
        // The spinner is 1.5 larger than the dot on each side, 10 in all, around the same centre,
        // so the title does not move when the state changes. Painting only reads the phase;
        // turning the spinner takes a new phase and a repaint.
        paintSpinner(painter, mark.adjusted(-1.5, -1.5, 1.5, 1.5), spinnerPhase, palette.color(QPalette::WindowText));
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

void ResourceListDelegate::paintButton(QPainter& painter, const QRect& rect, const RowButton& button, ButtonRef ref,
                                       const Fonts& fonts, const QPalette& palette, bool rowEnabled) const
{
    // A button looks active only if its row is enabled too; hover and press then show the same
    // fill.
    const bool enabled = rowEnabled && buttonActs(button);
    QColor fill = style::tone(style::Tone::controlFill, palette);
    if (enabled && (hovered == ref || pressed == ref))
        fill = style::tone(style::Tone::controlHover, palette);
    // Halves the fill's own opacity instead of setting a fixed one, so a fill that is already
    // translucent gets fainter still.
    if (!enabled)
        fill.setAlphaF(fill.alphaF() * 0.5F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect), 5, 5);
    // Does not ask whether the button is enabled: the keyboard focus stays visible on a disabled
    // button as well.
    if (focused == ref && view_.hasFocus()) {
        painter.setPen(QPen(palette.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
    const QColor color = button.destructive ? style::tone(style::Tone::red, palette) : button.color.resolve(palette);
    if (button.text.isEmpty()) {
        // 13 pixels are 6 on either side of the centre pixel, so the symbol sits exactly in the
        // middle.
        paintSymbol(painter, QRect(rect.center() - QPoint(6, 6), QSize(13, 13)), button.symbol, color, enabled);
        return;
    }
    int x = rect.left() + 8;
    if (!button.symbol.empty()) {
        paintSymbol(painter, QRect(x, rect.center().y() - 6, 12, 12), button.symbol, color, enabled);
        // Together with the 8 at the left, the text starts at 24 after a symbol and at 8 without
        // one, as buttonSize() has reckoned.
        x += 16;
    }
    QColor textColor = palette.color(QPalette::WindowText);
    if (!enabled)
        textColor = style::secondaryText(palette);
    painter.setPen(textColor);
    painter.setFont(fonts.caption);
    // Reaches to the button's right edge, padding included, so the text has more room than its
    // measured width.
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, button.text);
}

} // namespace qb
