// The output box: its index of lines, the wrapping at a fixed number of characters, large texts
// indexed off the main thread with the last text winning, and selection and copying by mouse and
// keyboard.

#include "app/dashboard/details/output_box.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(OutputLines, LinesCharactersAndTheFinalLineFeed)
{
    const struct {
        std::string text;
        std::vector<std::size_t> lengths;
        std::vector<bool> ascii;
    } cases[] = {
        {"", {}, {}},
        {"a", {1}, {true}},
        {"a\n", {1}, {true}},
        {"\n", {0}, {true}},
        {"a\n\nbc", {1, 0, 2}, {true, true, true}},
        {"a\n\n", {1, 0}, {true, true}},
        {"grün\n", {4}, {false}},
        {"\xff\xfe", {2}, {false}}, // bytes that are no UTF-8 count one each
    };
    for (const auto& c : cases) {
        const OutputLines whole = OutputLines::of(c.text);
        EXPECT_EQ(whole.lengths, c.lengths) << c.text;
        EXPECT_EQ(whole.ascii, c.ascii) << c.text;
        // Indexed a byte at a time, a slice ending inside a line or a character, the same.
        OutputLines sliced;
        while (!sliced.complete)
            sliced.extend(c.text, 1);
        EXPECT_EQ(sliced.starts, whole.starts) << c.text;
        EXPECT_EQ(sliced.firstCharacters, whole.firstCharacters) << c.text;
        EXPECT_EQ(sliced.ends, whole.ends) << c.text;
        EXPECT_EQ(sliced.lengths, whole.lengths) << c.text;
        EXPECT_EQ(sliced.ascii, whole.ascii) << c.text;
    }
    const std::string text = "xx\nüöx\n";
    const OutputLines umlauts = OutputLines::of(text);
    EXPECT_EQ(umlauts.offsetOf(text, 1, 0), 3u);
    EXPECT_EQ(umlauts.offsetOf(text, 1, 1), 5u);
    EXPECT_EQ(umlauts.offsetOf(text, 1, 2), 7u);
    EXPECT_EQ(umlauts.offsetOf(text, 1, 9), 8u) << "past the end: the end of the line, before its line feed";
}

// A text that loses bytes at its front and grows at its end is indexed as if it were new.
TEST(OutputLines, ATextThatMovesOnIsIndexedAsAFreshOne)
{
    const struct {
        std::string before;
        std::size_t dropped;
        std::string added;
    } cases[] = {
        {"", 0, "a\nb"},
        {"ab", 0, "c\nd"},       // the line under way goes on
        {"ab\n", 0, "cd"},       // a new line after a line feed
        {"ab\ncd\n", 3, "ef\n"}, // a whole line goes
        {"ab\ncd\n", 2, "ef"},   // only the line feed of the first line stays
        {"abc\ndef", 1, "g"},    // the cut goes through the first line
        {"abcdef", 2, "g\nh"},   // through the line under way
        {"xü\nö\n", 2, "x"},     // through a character
        {"ab\ncd\n", 6, "e\n"},  // everything goes
        {"grün\n\nblau", 5, "\n\xff"},
    };
    for (const auto& c : cases) {
        for (const std::size_t slice : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            OutputLines lines;
            lines.extend(c.before, slice); // indexed in part, or whole
            const std::string after = c.before.substr(c.dropped) + c.added;
            lines.reopen();
            lines.dropFront(after, c.dropped);
            while (!lines.complete)
                lines.extend(after, slice);
            const OutputLines fresh = OutputLines::of(after);
            const std::string name = c.before + " | " + std::to_string(c.dropped) + " | " + c.added;
            EXPECT_EQ(lines.starts, fresh.starts) << name << " / " << slice;
            EXPECT_EQ(lines.ends, fresh.ends) << name << " / " << slice;
            EXPECT_EQ(lines.lengths, fresh.lengths) << name << " / " << slice;
            EXPECT_EQ(lines.firstCharacters, fresh.firstCharacters) << name << " / " << slice;
            EXPECT_EQ(lines.ascii, fresh.ascii) << name << " / " << slice;
            EXPECT_EQ(lines.indexed, after.size()) << name << " / " << slice;
        }
    }
}

class OutputBoxTest : public ::testing::Test {
protected:
    OutputBoxTest()
    {
        box.resize(400, 300);
        box.show();
        QApplication::setActiveWindow(&box);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    }

    // Just after the left edge of the `column`-th character of `row`, in the viewport.
    QPoint at(int row, int column) const
    {
        const QRect rect = box.boxRect();
        return {rect.left() + 12 + static_cast<int>(box.characterWidth() * column) + 1,
                rect.top() + 12 + box.rowHeight() * row + box.rowHeight() / 2 - box.verticalScrollBar()->value()};
    }

    OutputBox box;
};

TEST_F(OutputBoxTest, WrapsLinesAtTheColumnsThatFitAndFollowsTheWidth)
{
    const int columns = box.columns();
    ASSERT_GT(columns, 10);
    box.setText(std::string(static_cast<std::size_t>(columns) * 2 + 1, 'x') + "\n\nshort");
    EXPECT_EQ(box.rowCount(), 3u + 1u + 1u);
    EXPECT_EQ(box.boxRect().width(), box.viewport()->width() - 32);
    box.resize(800, 300);
    QApplication::processEvents();
    const auto wider = static_cast<std::uint64_t>(box.columns());
    EXPECT_GT(wider, static_cast<std::uint64_t>(columns));
    EXPECT_EQ(box.rowCount(), (static_cast<std::uint64_t>(columns) * 2 + 1 + wider - 1) / wider + 1u + 1u);
    // An empty text gives an empty box.
    box.setText("");
    EXPECT_EQ(box.rowCount(), 0u);
    EXPECT_EQ(box.boxRect().height(), 24);
}

TEST_F(OutputBoxTest, ALargeTextIsReadInPlaceAndIndexedInSlicesAndANewTextStartsOver)
{
    std::string large;
    for (int line = 0; large.size() <= 2 * OutputBox::sliceBytes; ++line)
        large += "line " + std::to_string(line) + "\n";
    QSignalSpy shown(&box, &OutputBox::textShown);
    box.showText(large);
    EXPECT_EQ(box.text().data(), large.data()) << "not copied";
    EXPECT_TRUE(box.loading());
    const std::uint64_t firstRows = box.rowCount();
    EXPECT_GT(firstRows, 0u) << "the first rows show at once";
    ASSERT_TRUE(waitUntil([&] { return !box.loading(); }));
    EXPECT_GT(box.rowCount(), firstRows);
    EXPECT_EQ(box.rowCount(), static_cast<std::uint64_t>(std::count(large.begin(), large.end(), '\n')));
    EXPECT_EQ(shown.count(), 1);

    // The owner changes its text and shows it again: the box starts over on the new one.
    large += "more\n";
    box.showText(large);
    const std::string small = "small";
    box.showText(small);
    EXPECT_FALSE(box.loading());
    EXPECT_EQ(box.text(), "small");
    EXPECT_EQ(box.rowCount(), 1u);
    QTest::qWait(50);
    EXPECT_EQ(box.rowCount(), 1u) << "nothing of the text before is indexed after";
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(OutputBoxTest, DraggingSelectsCharactersAndTheKeysCopyOrSelectAll)
{
    box.setText("erste Zeile\nzweite Größe\n\xff kaputt");
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, at(0, 6));
    QTest::mouseMove(box.viewport(), at(1, 10));
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, at(1, 10));
    // Characters count, not bytes: the umlauts take one column each.
    const QString selected = box.selectedText();
    EXPECT_EQ(selected, QStringLiteral("Zeile\nzweite Grö"));
    QApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), selected);

    // Shift-click extends from the same anchor.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2, 9));
    EXPECT_TRUE(box.selectedText().endsWith(QStringLiteral("\n\uFFFD kaputt"))) << box.selectedText().toStdString();

    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("erste Zeile\nzweite Größe\n\uFFFD kaputt"));
}

TEST_F(OutputBoxTest, AssistiveToolsReadTheTextInCharactersAndFollowTheSelection)
{
    const std::string text = "erste Zeile\nzweite Größe\n";
    box.showText(text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* reader = accessible->textInterface();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().multiLine);
    EXPECT_EQ(reader->characterCount(), 25);
    EXPECT_EQ(reader->text(12, 24), QStringLiteral("zweite Größe"));
    int start = 0;
    int end = 0;
    EXPECT_EQ(reader->textAtOffset(20, QAccessible::LineBoundary, &start, &end), QStringLiteral("zweite Größe\n"));
    EXPECT_EQ(std::pair(start, end), std::pair(12, 25));
    EXPECT_EQ(reader->textAtOffset(21, QAccessible::WordBoundary, &start, &end), QStringLiteral("Größe"));
    EXPECT_EQ(reader->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("erste Zeile\n"));
    EXPECT_EQ(reader->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), QStringLiteral("zweite Größe\n"));

    // A selection made by the tool is the box's, and one made with the mouse is the tool's.
    reader->setSelection(0, 19, 24);
    EXPECT_EQ(box.selectedText(), QStringLiteral("Größe"));
    QTest::mousePress(box.viewport(), Qt::LeftButton, {}, at(0, 0));
    QTest::mouseMove(box.viewport(), at(0, 5));
    QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, at(0, 5));
    reader->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 5));
    EXPECT_EQ(reader->offsetAtPoint(box.viewport()->mapToGlobal(at(1, 8))), 20);
    EXPECT_EQ(reader->characterRect(20).topLeft(),
              box.viewport()->mapToGlobal(at(1, 8)) - QPoint(1, box.rowHeight() / 2));
}

TEST_F(OutputBoxTest, ScrollsTheDetailViewsAboveTheBoxWithTheText)
{
    auto* top = new QLabel(QStringLiteral("Zusammenfassung"));
    top->setFixedHeight(120);
    box.setTopWidget(top);
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "Zeile " + std::to_string(line) + "\n";
    box.setText(text);
    EXPECT_EQ(top->geometry().top(), 16);
    EXPECT_EQ(box.boxRect().top(), 16 + 120 + 12);
    QTest::keyClick(&box, Qt::Key_End);
    EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
    EXPECT_EQ(top->geometry().top(), 16 - box.verticalScrollBar()->value());
    EXPECT_EQ(box.verticalScrollBar()->maximum(), box.boxRect().bottom() + 1 + 16 - box.viewport()->height());
}

// A text that runs on: the box indexes what came, keeps the selected bytes selected, and a view
// of the end stays at the end while one elsewhere keeps what it shows.
TEST_F(OutputBoxTest, ATextThatRunsOnIsFollowedPieceByPiece)
{
    std::string text = "first\nsecond\n";
    box.showText(text);
    box.selectBytes(6, 12); // "second"
    QSignalSpy shown(&box, &OutputBox::textShown);
    for (int line = 0; line < 200; ++line)
        text += "line " + std::to_string(line) + "\n";
    box.textAppended(0);
    EXPECT_EQ(box.text(), text);
    EXPECT_EQ(box.rowCount(), 202u);
    EXPECT_EQ(box.selectedText(), "second");
    EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum()) << "the end was in view";

    box.verticalScrollBar()->setValue(box.rowHeight() * 50);
    const std::size_t offsetInView = box.offsetAt(QPoint(40, box.viewport()->height() / 2));
    text.erase(0, 6); // "first\n"
    text += "last\n";
    box.textAppended(6);
    EXPECT_EQ(box.rowCount(), 202u);
    EXPECT_EQ(box.selectedText(), "second");
    EXPECT_EQ(box.offsetAt(QPoint(40, box.viewport()->height() / 2)), offsetInView - 6) << "the same line in view";

    text.erase(0, 10); // "second\nlin": the cut goes through the selection and a line
    box.textAppended(10);
    EXPECT_EQ(box.selectedText(), "");
    EXPECT_EQ(box.text().substr(0, 4), "e 0\n");
    EXPECT_EQ(box.rowCount(), 201u);
    EXPECT_GE(shown.count(), 3);
}

} // namespace
} // namespace qb::test
