/*
 * Works out two arrangements as plain geometry and applies them through two QLayout classes: flow
 * wraps items into rows, card sets three items in two columns. The arithmetic sees an item through
 * its LayoutMeasure and keeps fractions; the layouts round to whole pixels at the end. Asking for
 * a height and placing the items go through the same functions, rows() or columnWidths(), so the
 * frames fit the height that was reported for that width.
 */
#include "app/views/layouts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

// The functions hold a pointer to the item, not a copy, so a measure must not outlive its item.
// They ask the item when called, so they give its current sizes.
LayoutMeasure measureOf(const QLayoutItem& item)
{
    const QLayoutItem* source = &item;
    return {
        .ideal = [source] { return QSizeF(source->sizeHint()); },
        .forWidth =
            [source](qreal width) {
                // Rounds up and never goes below the item's minimum: 80.2 becomes 81, or 90 if
                // that is the minimum. The size returned can therefore be wider than the width
                // asked for.
                const int w =
                    std::max(static_cast<int>(std::ceil(std::max(width, 0.0))), source->minimumSize().width());
                const int h = source->hasHeightForWidth() ? source->heightForWidth(w) : source->sizeHint().height();
                return QSizeF(w, h);
            },
        .compactWidth = [source] { return static_cast<qreal>(source->minimumSize().width()); },
    };
}

namespace flow {

// Fills rows from the front, in order. With a limit of 100, spacing 8 and widths 40, 40 and 30,
// the first two take 88; the third would make 126 and opens a second row.
std::vector<Row> rows(std::optional<qreal> width, qreal spacing, const std::vector<LayoutMeasure>& items)
{
    qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    // No width means no limit, hence one row. NaN has to be caught here, as comparisons with it
    // are false and nothing would ever wrap.
    if (std::isnan(limit) || limit < 0)
        limit = 0;
    std::vector<Row> result;
    Row current;
    for (const LayoutMeasure& item : items) {
        QSizeF size = item.ideal();
        // An item wider than a whole row is measured again at the row's width, where it may grow
        // taller.
        if (size.width() > limit)
            size = item.forWidth(limit);
        // The first item of a row is taken whatever its width, so no row is empty. Spacing is
        // added between two items, not before the first or after a wrap.
        if (!current.items.empty()) {
            if (spacing + current.width + size.width() > limit) {
                result.push_back(std::move(current));
                current = Row{};
            } else {
                current.width += spacing;
            }
        }
        current.items.push_back(size);
        current.width += size.width();
        current.height = std::max(current.height, size.height());
    }
    if (!current.items.empty())
        result.push_back(std::move(current));
    return result;
}

QSizeF size(const std::vector<Row>& rows, qreal spacing)
{
    // Without this, the unsigned rows.size() - 1 below would wrap round to a huge number.
    if (rows.empty())
        return {0, 0};
    qreal width = 0;
    // Gaps lie between rows: heights 20 and 30 with spacing 8 give 58.
    qreal height = spacing * static_cast<qreal>(rows.size() - 1);
    for (const Row& row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    return {width, height};
}

std::vector<QRectF> frames(const std::vector<Row>& rows, qreal spacing, QPointF origin)
{
    // The frames come out in the order of the items across all rows; setGeometry relies on that to
    // match them up. An item 20 high in a row of 30 starts 5 below the row's top.
    std::vector<QRectF> result;
    qreal y = origin.y();
    for (const Row& row : rows) {
        qreal x = origin.x();
        for (const QSizeF& item : row.items) {
            // Anchored at its leading centre on the row's middle line.
            result.emplace_back(QPointF(x, y + row.height * 0.5 - item.height() * 0.5), item);
            x += item.width() + spacing;
        }
        y += row.height + spacing;
    }
    return result;
}

} // namespace flow

namespace card {

// Items 0 and 2 stand one above the other in the leading column, item 1 in the trailing one; at()
// throws if one of them is missing.
Columns columnWidths(const std::vector<LayoutMeasure>& items, qreal width)
{
    const qreal secondLineIdeal = items.at(2).ideal().width();
    const qreal trailingMinimum = items.at(1).compactWidth();
    qreal available = width - columnGap;
    if (std::isnan(available) || available < 0)
        available = 0;
    // The trailing column first gets its minimum, up to half; the leading one takes what its
    // second line wants, and the rest goes back to the trailing one. With 300 available, a minimum
    // of 80 and a second line of 200, this gives 200 and 100; with a minimum of 180 it gives 150
    // and 150.
    const qreal trailing = std::min(available * 0.5, trailingMinimum);
    const qreal leading = std::min(available - trailing, secondLineIdeal);
    return {.leading = leading, .trailing = available - leading};
}

namespace {

// The status block keeps to its ideal width within its column, against the trailing edge.
QSizeF trailingSize(const LayoutMeasure& item, qreal column)
{
    const QSizeF ideal = item.ideal();
    if (ideal.width() <= column)
        return ideal;
    return {column, item.forWidth(column).height()};
}

} // namespace

QSizeF size(const std::vector<LayoutMeasure>& items, std::optional<qreal> width)
{
    // Without a given width, the second line and the status block decide it; item 0 has no say and
    // is measured at the width that results.
    const qreal w = width ? *width : items.at(2).ideal().width() + columnGap + items.at(1).ideal().width();
    const Columns columns = columnWidths(items, w);
    const qreal h0 = items.at(0).forWidth(columns.leading).height();
    const qreal h1 = trailingSize(items.at(1), columns.trailing).height();
    const qreal h2 = items.at(2).forWidth(columns.leading).height();
    // The card is as high as the taller column: the two stacked lines with their gap, or the
    // status block.
    return {w, std::max(h0 + lineGap + h2, h1)};
}

std::vector<QRectF> frames(const std::vector<LayoutMeasure>& items, const QRectF& bounds)
{
    // Repeats the steps of size() for the width actually given, so both agree on columns and
    // heights.
    const Columns columns = columnWidths(items, bounds.width());
    const qreal h0 = items.at(0).forWidth(columns.leading).height();
    const qreal h2 = items.at(2).forWidth(columns.leading).height();
    const QSizeF status = trailingSize(items.at(1), columns.trailing);
    return {
        QRectF(bounds.topLeft(), QSizeF(columns.leading, h0)),
        QRectF(QPointF(bounds.right() - status.width(), bounds.top()), status),
        QRectF(QPointF(bounds.left(), bounds.top() + h0 + lineGap), QSizeF(columns.leading, h2)),
    };
}

} // namespace card

namespace {

// Widgets sit on whole pixels: the computation above keeps fractions, the frame rounds once.
QRect pixelFrame(const QRectF& frame)
{
    return {qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())};
}

QSize pixelSize(const QSizeF& size)
{
    // Sizes round up, so that a fraction is not cut off: 58.2 asks for 59.
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

} // namespace

ActionButtonLayout::ActionButtonLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ActionButtonLayout::~ActionButtonLayout()
{
    // The layout owns the items it was given, and QLayout does not delete them for a subclass.
    qDeleteAll(items_);
}

void ActionButtonLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int ActionButtonLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* ActionButtonLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how Qt's loops over a layout find the
    // end.
    return items_.value(index);
}

QLayoutItem* ActionButtonLayout::takeAt(int index)
{
    // The item leaves the list, so the destructor no longer deletes it; from here on it belongs to
    // the caller.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<LayoutMeasure> ActionButtonLayout::measures() const
{
    std::vector<LayoutMeasure> result;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) // hidden widgets take no place
            result.push_back(measureOf(*item));
    return result;
}

int ActionButtonLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The rows get the width inside the margins, and the margins are added back to the height:
    // with 2 on each side, a width of 104 leaves 100 to fill.
    const int inner = width - margins.left() - margins.right();
    return pixelSize(flow::size(flow::rows(inner, spacing_, measures()), spacing_)).height() + margins.top() +
           margins.bottom();
}

QSize ActionButtonLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The preferred size is that of a single row without wrapping.
    return pixelSize(flow::size(flow::rows(std::nullopt, spacing_, measures()), spacing_)) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ActionButtonLayout::minimumSize() const
{
    // As narrow as the widest item allows; every further item may wrap.
    QSize minimum(0, 0);
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            minimum = minimum.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return minimum + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ActionButtonLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const auto frames = flow::frames(flow::rows(inner.width(), spacing_, measures()), spacing_, inner.topLeft());
    // Counts visible items only. The test below must stay the same as in measures(), or frames
    // would go to the wrong items or run out.
    std::size_t next = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            item->setGeometry(pixelFrame(frames.at(next++)));
}

ActionButtons::ActionButtons(qreal spacing, QWidget* parent) : QWidget(parent)
{
    // Two pixels all round leave the hover of a button room to grow.
    auto* layout = new ActionButtonLayout(spacing, this);
    layout->setContentsMargins(2, 2, 2, 2);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the surrounding layout that the height depends on the width, since a narrower widget
    // wraps into more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActionButtons::addWidget(QWidget* widget)
{
    // The layout makes the widget a child of this one and stores it through addItem.
    layout()->addWidget(widget);
}

ContainerCardLayout::ContainerCardLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ContainerCardLayout::~ContainerCardLayout()
{
    qDeleteAll(items_);
}

void ContainerCardLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int ContainerCardLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* ContainerCardLayout::itemAt(int index) const
{
    return items_.value(index);
}

QLayoutItem* ContainerCardLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<LayoutMeasure> ContainerCardLayout::measures() const
{
    std::vector<LayoutMeasure> result;
    // Takes the first three items, hidden ones included, because the position decides an item's
    // place in the card; skipping one would shift the others.
    for (qsizetype index = 0; index < std::min<qsizetype>(items_.size(), 3); ++index)
        result.push_back(measureOf(*items_.at(index)));
    return result;
}

int ContainerCardLayout::heightForWidth(int width) const
{
    return pixelSize(card::size(measures(), width)).height();
}

QSize ContainerCardLayout::sizeHint() const
{
    // A card still being filled reports no size, since card::size needs all three items.
    if (items_.size() < 3)
        return {0, 0};
    return pixelSize(card::size(measures(), std::nullopt));
}

QSize ContainerCardLayout::minimumSize() const
{
    if (items_.size() < 3)
        return {0, 0};
    // The width may shrink to nothing. At width 0 both columns are 0 and the items are measured at
    // their own minimum widths, which gives the height.
    return {0, heightForWidth(0)};
}

void ContainerCardLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // With fewer than three items nothing is placed, and the items keep the geometry they had.
    if (items_.size() < 3)
        return;
    const auto frames = card::frames(measures(), QRectF(rect));
    for (std::size_t index = 0; index < 3; ++index)
        items_.at(static_cast<qsizetype>(index))->setGeometry(pixelFrame(frames.at(index)));
}

} // namespace qb
