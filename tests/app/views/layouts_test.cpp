/*
 * Checks two layout rules as plain arithmetic, then the wrapping of real buttons in a shown
 * window. FakeItem stands in for a widget and hands its sizes to the layout functions as
 * callbacks. In the flow tests, rows() decides the breaks and the item sizes, and size() and
 * frames() work from those rows without measuring again. In the card tests the items go in a fixed
 * order: first line, status block, second line. The widget test needs an exposed window and waits
 * for the new layout after a resize.
 */
#include "app/views/layouts.h"

#include <cmath>
#include <limits>

#include <QPushButton>
#include <QtTest/QTest>

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// An item with an ideal size that, for a narrower width, takes that width and grows taller; and
// that counts how often it is measured.
struct FakeItem {
    QSizeF ideal;
    // The narrowest width of a status block; only the card tests set it, and 0 asks for no
    // reserved room.
    qreal compact = 0;
    // Raised by both the ideal and the forWidth callback, but not by compactWidth.
    int measured = 0;

    // The callbacks hold a pointer to this item, so it must neither move nor die while they are in
    // use. A vector of items must not grow after its measures are taken.
    LayoutMeasure measure()
    {
        return {
            .ideal =
                [this] {
                    ++measured;
                    return ideal;
                },
            .forWidth =
                [this](qreal width) {
                    ++measured;
                    if (width >= ideal.width())
                        return ideal;
                    // Twice the height, like text that wraps to two lines, makes it visible in the
                    // result that the item was measured at the narrower width.
                    return QSizeF(width, ideal.height() * 2);
                },
            .compactWidth = [this] { return compact; },
        };
    }
};

// Takes the items by reference, so that the counts raised by the callbacks land in the caller's
// items and can be checked afterwards.
std::vector<LayoutMeasure> measures(std::vector<FakeItem>& items)
{
    std::vector<LayoutMeasure> result;
    for (FakeItem& item : items)
        result.push_back(item.measure());
    return result;
}

std::vector<std::size_t> rowLengths(const std::vector<flow::Row>& rows)
{
    std::vector<std::size_t> lengths;
    for (const auto& row : rows)
        lengths.push_back(row.items.size());
    return lengths;
}

TEST(ActionButtonLayout, RowsBreakWhereTheNextItemWouldPassTheWidth)
{
    struct Case {
        const char* name;
        std::optional<qreal> width;
        std::vector<std::size_t> rows;
    };
    // Three items of 40 with spacing 10: 140 in one row.
    const Case cases[] = {
        {"no width: one row", std::nullopt, {3}},
        {"exactly the width stays in one row", 140, {3}},
        {"one point less moves the last item on", 139, {2, 1}},
        {"room for one", 89, {1, 1, 1}},
        {"narrower than an item: each its own row", 30, {1, 1, 1}},
        {"negative counts as zero", -5, {1, 1, 1}},
        {"not a number counts as zero", std::numeric_limits<qreal>::quiet_NaN(), {1, 1, 1}},
    };
    // Two items and their gap take 40 + 10 + 40 = 90, so 89 leaves one per row. The third brings
    // it to 140, which still fits 140 but not 139. An item wider than the row gets its own row and
    // is not dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeItem> items(3, FakeItem{.ideal = {40, 20}});
        EXPECT_EQ(rowLengths(flow::rows(c.width, 10, measures(items))), c.rows);
    }
}

TEST(ActionButtonLayout, AnItemWiderThanTheWidthIsMeasuredAgainAtThatWidthAndKeepsThatSize)
{
    std::vector<FakeItem> items{{.ideal = {30, 20}}, {.ideal = {120, 20}}, {.ideal = {30, 20}}};
    // The middle item would need 30 + 10 + 120 = 160, so it starts a row, and there it is cut to
    // 100. The last would need 100 + 10 + 30 = 140 and moves on as well.
    const auto rows = flow::rows(100, 10, measures(items));
    ASSERT_EQ(rowLengths(rows), (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(rows[1].items[0], QSizeF(100, 40)); // measured at 100, and taller there
    // An item that fits is measured once, for its ideal size. Only the one that is too wide costs
    // a second call.
    EXPECT_EQ(items[0].measured, 1);
    EXPECT_EQ(items[1].measured, 2);

    // At width 0 the item cannot shrink, so it stays wider than the proposal, first on its row.
    std::vector<FakeItem> stubborn{{.ideal = {50, 20}}};
    // Only forWidth is replaced: it ignores the width offered and answers 44, which the row has to
    // accept as it is.
    auto fixed = stubborn[0].measure();
    fixed.forWidth = [](qreal) { return QSizeF(44, 20); };
    const auto zero = flow::rows(0, 10, {fixed});
    EXPECT_EQ(zero.at(0).items.at(0), QSizeF(44, 20));
}

TEST(ActionButtonLayout, SizeAndFramesFollowTheRows)
{
    // No items give no rows, and that must come out as a zero size and no frames, without a stray
    // gap.
    std::vector<FakeItem> none;
    EXPECT_EQ(flow::size(flow::rows(100, 8, measures(none)), 8), QSizeF(0, 0));
    EXPECT_TRUE(flow::frames(flow::rows(100, 8, measures(none)), 8, {}).empty());

    std::vector<FakeItem> items{{.ideal = {40, 20}}, {.ideal = {40, 30}}, {.ideal = {60, 10}}};
    // 40 + 10 + 40 = 90 fits into 95, and the third item would bring it to 160. The total is the
    // widest row by the sum of the row heights and one gap.
    const auto rows = flow::rows(95, 10, measures(items));
    // Rows: [40, 40] width 90 height 30, [60] width 60 height 10.
    EXPECT_EQ(flow::size(rows, 10), QSizeF(90, 30 + 10 + 10));
    const auto frames = flow::frames(rows, 10, QPointF(5, 7));
    ASSERT_EQ(frames.size(), 3U);
    // An item keeps its own height and is centred in its row: (30 − 20) / 2 = 5 below the row's
    // top.
    EXPECT_EQ(frames[0], QRectF(5, 7 + 5, 40, 20)); // centred in a row of 30
    EXPECT_EQ(frames[1], QRectF(55, 7, 40, 30));
    EXPECT_EQ(frames[2], QRectF(5, 7 + 30 + 10, 60, 10));
}

TEST(ActionButtonLayout, PlacementWrapsByTheProposalNotByTheBounds)
{
    std::vector<FakeItem> items(3, FakeItem{.ideal = {40, 20}});
    // A proposal of 100 in bounds that are wider: the rows are those of 100.
    const auto frames = flow::frames(flow::rows(100, 10, measures(items)), 10, QPointF(0, 0));
    // frames() is given no width, only the finished rows, so it cannot wrap differently. The third
    // item lies below a row of 20 and a gap of 10.
    EXPECT_EQ(frames[2].topLeft(), QPointF(0, 30));
}

TEST(ActionButtons, ButtonsWrapInTheirOrderWhenTheRowNarrows)
{
    ActionButtons row(8);
    std::vector<QPushButton*> buttons;
    for (int index = 0; index < 4; ++index) {
        auto* button = new QPushButton(QStringLiteral("Aktion %1").arg(index));
        button->setObjectName(QStringLiteral("action-%1").arg(index));
        row.addWidget(button);
        buttons.push_back(button);
    }
    const int one = buttons[0]->sizeHint().width();
    // The size hint is that of a single row, so at this size all four buttons must share one y.
    row.resize(row.sizeHint());
    row.show();
    // Positions mean nothing until the window has been shown and laid out, so they are read only
    // after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    for (int index = 1; index < 4; ++index)
        EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("action-%1").arg(index))->y(), buttons[0]->y());

    // The third button would need another gap and a full width, but only about half a width is
    // left. The titles differ in one digit, so one button's width serves for all.
    const int narrow = 2 + one * 2 + 8 + one / 2 + 2; // room for two and a half
    row.resize(narrow, row.heightForWidth(narrow));
    // The new layout may arrive with a later event, so the test waits for the third button to drop
    // instead of reading at once.
    ASSERT_TRUE(test::waitUntil([&] { return buttons[2]->y() > buttons[0]->y(); }));
    EXPECT_EQ(buttons[1]->y(), buttons[0]->y());
    EXPECT_EQ(buttons[2]->x(), buttons[0]->x()); // back at the start
    EXPECT_EQ(buttons[3]->y(), buttons[2]->y());
    EXPECT_GT(buttons[3]->x(), buttons[2]->x());
    // Two rows also have a gap between them, which makes them taller than two buttons.
    EXPECT_GT(row.heightForWidth(narrow), buttons[0]->height() * 2);
}

TEST(ContainerCardLayout, TheColumnsShareTheWidthByTheRule)
{
    struct Case {
        const char* name;
        qreal width;
        qreal secondLine;
        qreal compactStatus;
        qreal leading;
        qreal trailing;
    };
    // The gap of 12 comes off first: 412 leaves 400, 212 leaves 200, and 10 leaves nothing. The
    // status is sure of its compact width, but of no more than half. The second line takes what it
    // needs of the rest, and the status gets the remainder: 512 leaves 500, so 300 and 200.
    const Case cases[] = {
        {"width 10: nothing available", 10, 200, 80, 0, 0},
        {"second line narrower than half: leading shrinks to it", 412, 150, 80, 150, 250},
        {"compact status wider than half: trailing gets half", 212, 300, 150, 100, 100},
        {"room for both: leading up to the second line, the rest trails", 512, 300, 80, 300, 200},
        {"not a number counts as zero", std::numeric_limits<qreal>::quiet_NaN(), 100, 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first line's 120 appears in no expected value: the leading column follows the second
        // line alone.
        std::vector<FakeItem> items{
            {.ideal = {120, 20}}, {.ideal = {90, 24}, .compact = c.compactStatus}, {.ideal = {c.secondLine, 22}}};
        const auto columns = card::columnWidths(measures(items), c.width);
        EXPECT_DOUBLE_EQ(columns.leading, c.leading);
        EXPECT_DOUBLE_EQ(columns.trailing, c.trailing);
    }
}

TEST(ContainerCardLayout, HeightIsTheTallerOfTheLeftStackAndTheStatusBlock)
{
    // The left stack is 20 + 4 + 22 = 46 high, which beats a status block of 30 but not the one of
    // 80 below.
    std::vector<FakeItem> shortStatus{{.ideal = {100, 20}}, {.ideal = {60, 30}}, {.ideal = {100, 22}}};
    EXPECT_EQ(card::size(measures(shortStatus), 400), QSizeF(400, 20 + 4 + 22));
    std::vector<FakeItem> tallStatus{{.ideal = {100, 20}}, {.ideal = {60, 80}}, {.ideal = {100, 22}}};
    EXPECT_EQ(card::size(measures(tallStatus), 400), QSizeF(400, 80));
    // Without a width: the second line, the gap and the status block side by side.
    EXPECT_EQ(card::size(measures(tallStatus), std::nullopt).width(), 100 + 12 + 60);
}

TEST(ContainerCardLayout, FramesPutTheStatusAgainstTheTrailingEdge)
{
    std::vector<FakeItem> items{{.ideal = {100, 20}}, {.ideal = {60, 30}, .compact = 40}, {.ideal = {150, 22}}};
    // The leading column is 150, the width of the second line, and the first line is stretched to
    // it from 100. The status keeps its ideal 60 although its column has 250, and ends at 10 + 412
    // = 422.
    const auto frames = card::frames(measures(items), QRectF(10, 5, 412, 100));
    ASSERT_EQ(frames.size(), 3U);
    EXPECT_EQ(frames[0], QRectF(10, 5, 150, 20));
    EXPECT_EQ(frames[1], QRectF(422 - 60, 5, 60, 30));
    EXPECT_EQ(frames[2], QRectF(10, 5 + 20 + 4, 150, 22));

    // Width 10: both columns are empty, and the status block still sits at the right edge.
    const auto tight = card::frames(measures(items), QRectF(0, 0, 10, 100));
    EXPECT_EQ(tight[0].width(), 0);
    // QRectF's right edge is x plus width, so an empty block with its right edge at 10 also starts
    // at 10.
    EXPECT_EQ(tight[1].right(), 10);
    EXPECT_EQ(tight[1].width(), 0);
}

} // namespace
} // namespace qb
