#pragma once

// The dashboard's two layouts. Each is a pure computation over measured sizes, so that its rules
// can be read and tested apart from widgets, and a QLayout that measures its items and applies it.
//
// ActionButtonLayout flows its items into rows, left to right, wrapping before an item that does
// not fit; the first item of a row stays on it however wide it is, and the order never changes.
// ContainerCardLayout arranges a container card: a name block (item 0) and the action buttons
// (item 2) in the leading column, the status block (item 1) against the trailing edge.

#include <functional>
#include <optional>
#include <vector>

#include <QLayout>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace qb {

// How a layout asks an item for its size: with no width proposed (its ideal size), or for a width.
struct LayoutMeasure {
    std::function<QSizeF()> ideal;
    std::function<QSizeF(qreal width)> forWidth;
    std::function<qreal()> compactWidth; // its size for a zero proposal
};

// The measure of a QLayoutItem: the ideal is its size hint; for a width it takes that width, but
// no less than its minimum, and the height it needs there.
LayoutMeasure measureOf(const QLayoutItem& item);

namespace flow {

struct Row {
    std::vector<QSizeF> items;
    qreal width = 0;
    qreal height = 0;
};

// No width means no limit; a negative width (or not a number) counts as 0.
std::vector<Row> rows(std::optional<qreal> width, qreal spacing, const std::vector<LayoutMeasure>& items);

QSizeF size(const std::vector<Row>& rows, qreal spacing);

// The frames of the items, in order: left-aligned, vertically centred in their row, each with its
// own recorded size. The rows come from the proposal, the origin from the bounds.
std::vector<QRectF> frames(const std::vector<Row>& rows, qreal spacing, QPointF origin);

} // namespace flow

namespace card {

constexpr qreal columnGap = 12;
constexpr qreal lineGap = 4;

struct Columns {
    qreal leading = 0;
    qreal trailing = 0;
};

// For items {name block, status block, action buttons} and the card's width.
Columns columnWidths(const std::vector<LayoutMeasure>& items, qreal width);

QSizeF size(const std::vector<LayoutMeasure>& items, std::optional<qreal> width);

// Frames of the three items in bounds.
std::vector<QRectF> frames(const std::vector<LayoutMeasure>& items, const QRectF& bounds);

} // namespace card

// The flow as a QLayout; `spacing` is both between the items of a row and between rows.
class ActionButtonLayout : public QLayout {
public:
    explicit ActionButtonLayout(qreal spacing, QWidget* parent = nullptr);
    ~ActionButtonLayout() override;
    ActionButtonLayout(const ActionButtonLayout&) = delete;
    ActionButtonLayout& operator=(const ActionButtonLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<LayoutMeasure> measures() const;

    qreal spacing_;
    QList<QLayoutItem*> items_;
};

// A row of buttons that wraps onto further lines, keeping their order.
class ActionButtons : public QWidget {
public:
    explicit ActionButtons(qreal spacing = 8, QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
};

// The container card's layout, defined for exactly three items; it neither measures nor places
// a fourth.
class ContainerCardLayout : public QLayout {
public:
    explicit ContainerCardLayout(QWidget* parent = nullptr);
    ~ContainerCardLayout() override;
    ContainerCardLayout(const ContainerCardLayout&) = delete;
    ContainerCardLayout& operator=(const ContainerCardLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return items_.size() >= 3; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<LayoutMeasure> measures() const;

    QList<QLayoutItem*> items_;
};

} // namespace qb
