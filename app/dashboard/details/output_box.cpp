/*
 * Shows a UTF-8 text, possibly a very large one, in a rounded box that scrolls together with an
 * optional widget above it. OutputLines finds the lines slice by slice; OutputBox turns their
 * lengths into running totals of wrapped rows, in which painting and hit testing find a line by
 * binary search. Positions are byte offsets inside the box and characters, one per code point,
 * towards assistive tools. A text given to showText is not copied: its owner keeps the string
 * alive and calls textAppended after changing it.
 */
#include "app/dashboard/details/output_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/views/style.h"

namespace qb {
namespace {

constexpr int outerPadding = 16; // around the scrolled content
constexpr int partSpacing = 12;  // between the detail views and the box
constexpr int boxPadding = 12;   // inside the box
constexpr qreal boxRadius = 12;

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Counting the other
// bytes counts characters: the two bytes C3 BC of "ü" count as one.
bool isLead(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

// Goes on from where the last call stopped and reads at most the given number of bytes. What it
// has counted of a line whose end it has not reached stays in lineCharacters_ and lineASCII_, so
// no byte is read twice.
void OutputLines::extend(std::string_view text, std::size_t budget)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    // At least one byte is allowed, so a budget of zero still makes progress.
    const std::size_t stop = std::min(size, indexed + std::max<std::size_t>(budget, 1));
    while (indexed < stop) {
        const void* feed = std::memchr(data + indexed, '\n', stop - indexed);
        const std::size_t end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - data) : stop;
        // Adds to what earlier slices counted of the same line. A slice may end inside a
        // character, because its first byte alone is counted.
        for (std::size_t at = indexed; at < end; ++at) {
            const char byte = data[at];
            lineCharacters_ += isLead(byte) ? 1 : 0;
            lineASCII_ = lineASCII_ && (static_cast<unsigned char>(byte) & 0x80) == 0;
        }
        // The line goes on past this slice; it is not stored until its line feed or the end of the
        // text is found.
        if (!feed) {
            indexed = end;
            break;
        }
        // The back entries still describe the previous line here, so starts has to be filled
        // before ends, and firstCharacters before lengths. The 1 added is the previous line feed.
        // For "ab\nü\n" the second line gets first character 3, start 3, end 5 and length 1.
        firstCharacters.push_back(count() == 0 ? 0 : firstCharacters.back() + lengths.back() + 1);
        starts.push_back(count() == 0 ? 0 : ends.back() + 1);
        ends.push_back(end);
        lengths.push_back(lineCharacters_);
        ascii.push_back(lineASCII_);
        lineCharacters_ = 0;
        lineASCII_ = true;
        indexed = end + 1;
    }
    if (indexed < size)
        return;
    const std::size_t start = count() == 0 ? 0 : ends.back() + 1;
    // A last line without a line feed is stored here. After a final line feed nothing is left, so
    // "a\n" has one line and "a\nb" has two; an empty text has none and is complete all the same.
    if (start < size) {
        firstCharacters.push_back(count() == 0 ? 0 : firstCharacters.back() + lengths.back() + 1);
        starts.push_back(start);
        ends.push_back(size);
        lengths.push_back(lineCharacters_);
        ascii.push_back(lineASCII_);
    }
    complete = true;
}

// Lets extend go on after the text has grown. It has to run while the index still describes the
// old text.
void OutputLines::reopen()
{
    if (!complete)
        return;
    complete = false;
    // The last line ends at the end of the text only when no line feed ended it.
    if (count() != 0 && ends.back() == indexed) {
        // Storing the unfinished last line left its counts in lineCharacters_ and lineASCII_, so
        // removing the entry is enough to resume in the middle of it. "ab" followed by "c\n"
        // becomes one line of length 3.
        firstCharacters.pop_back();
        starts.pop_back();
        ends.pop_back();
        lengths.pop_back();
        ascii.pop_back();
    }
}

// Adapts the index to a text that lost bytes at its front. The text passed in is what remains,
// while the stored offsets still count from the old start.
void OutputLines::dropFront(std::string_view text, std::size_t bytes)
{
    if (bytes == 0)
        return;
    // The cut reaches past what was indexed, so nothing stored is of use and indexing starts again
    // at the new front.
    if (bytes > indexed) {
        *this = OutputLines();
        return;
    }
    // A line whose line feed went is gone; the first that keeps its feed may be cut.
    const auto gone = std::lower_bound(ends.begin(), ends.end(), bytes) - ends.begin();
    // With ends 2 and 5 for "ab\ncd\n", dropping 3 bytes removes the first line. Dropping 2 keeps
    // it as an empty line, since its line feed at 2 is still there.
    const auto drop = [gone](auto& list) { list.erase(list.begin(), list.begin() + gone); };
    drop(firstCharacters);
    drop(starts);
    drop(ends);
    drop(lengths);
    drop(ascii);
    indexed -= bytes;
    for (std::size_t line = 0; line < count(); ++line) {
        // The start of a cut line lies before the cut and becomes 0; a plain subtraction would
        // wrap around. The ends that are left are not below the cut and need no such limit.
        starts[line] -= std::min(starts[line], bytes);
        ends[line] -= bytes;
    }
    // Only the front line can have lost bytes, so it alone is counted again. If no stored line is
    // left, that is the unfinished one, up to indexed.
    std::size_t characters = 0;
    bool plain = true;
    for (std::size_t at = 0; at < (count() == 0 ? indexed : ends[0]); ++at) {
        characters += isLead(text[at]) ? 1 : 0;
        plain = plain && (static_cast<unsigned char>(text[at]) & 0x80) == 0;
    }
    // With stored lines left, the unfinished line lies behind them untouched and its running
    // counts stay valid.
    if (count() == 0) {
        lineCharacters_ = characters;
        lineASCII_ = plain;
        return;
    }
    lengths[0] = characters;
    ascii[0] = plain;
    // These are totals over all lines before, so a shorter front line shifts every one of them.
    for (std::size_t line = 0; line < count(); ++line)
        firstCharacters[line] = line == 0 ? 0 : firstCharacters[line - 1] + lengths[line - 1] + 1;
}

void OutputLines::reserve(std::size_t lines)
{
    firstCharacters.reserve(lines);
    starts.reserve(lines);
    ends.reserve(lines);
    lengths.reserve(lines);
    ascii.reserve(lines);
}

OutputLines OutputLines::of(std::string_view text)
{
    OutputLines lines;
    // With the whole size as the budget one call reaches the end, so the result is complete.
    lines.extend(text, text.size());
    return lines;
}

std::size_t OutputLines::lineOfOffset(std::size_t offset) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
}

std::size_t OutputLines::characterCount(std::string_view text) const
{
    if (count() == 0)
        return 0;
    // The last line's feed counts when there is one. While indexing goes on, the result covers the
    // stored lines only.
    return firstCharacters.back() + lengths.back() + (ends.back() < text.size() ? 1 : 0);
}

std::size_t OutputLines::characterOf(std::string_view text, std::size_t offset) const
{
    if (count() == 0)
        return 0;
    const std::size_t line = lineOfOffset(offset);
    // Past the line feed and still in this line: this happens in the last line alone, as any other
    // offset there would belong to the next one. In "a\n" offset 2 is character 2.
    if (offset > ends[line])
        return firstCharacters[line] + lengths[line] + 1;
    // In a line of plain ASCII bytes and characters agree, which saves the count below.
    if (ascii[line])
        return firstCharacters[line] + (offset - starts[line]);
    std::size_t characters = 0;
    for (std::size_t at = starts[line]; at < offset; ++at)
        characters += isLead(text[at]) ? 1 : 0;
    return firstCharacters[line] + characters;
}

std::size_t OutputLines::offsetOfCharacter(std::string_view text, std::size_t character) const
{
    // Without lines there are two places to name: the start for character 0 and the end of the
    // text for any other.
    if (count() == 0)
        return character == 0 ? 0 : text.size();
    const auto after = std::upper_bound(firstCharacters.begin(), firstCharacters.end(), character);
    const std::size_t line =
        after == firstCharacters.begin() ? 0 : static_cast<std::size_t>(after - firstCharacters.begin()) - 1;
    // A column equal to the length means the line feed: in "a\n" character 1 is the byte at 1, and
    // character 2 is the end of the text at 2.
    const std::size_t column = character - firstCharacters[line];
    // Past the last character of the line: its line feed, then the end of the text.
    if (column > lengths[line])
        return std::min(text.size(), ends[line] + 1);
    return offsetOf(text, line, column);
}

std::size_t OutputLines::offsetOf(std::string_view text, std::size_t line, std::size_t column) const
{
    const std::size_t start = starts[line];
    // Columns past the end stop at the line's end, which lets callers ask for a full row of a
    // shorter line.
    if (column >= lengths[line])
        return ends[line];
    if (ascii[line])
        return start + column;
    std::size_t at = start;
    // Needs no limit, because the column is below the length and so its first byte is sure to
    // come. In "aüb" column 2 is found at byte 3.
    for (std::size_t seen = 0;; ++at) {
        if (isLead(text[at])) {
            if (seen == column)
                return at;
            ++seen;
        }
    }
}

namespace {

// What assistive tools read of the box: a read-only, multi-line, selectable text, its offsets in
// characters. Lines and words are found in the line that holds an offset, never in the whole
// text, which may be very large.
class OutputBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit OutputBoxAccessible(OutputBox* box) : QAccessibleWidget(box, QAccessible::StaticText) {}
    using QAccessibleWidget::text;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a bare pointer, so the cast to the text interface has to come first: as a
        // second base class it lies at another address than the object's first base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const auto [from, to] = box().selection();
        // There is at most one selection, index 0; a mere cursor position is no selection.
        if (selectionIndex != 0 || from == to) {
            *startOffset = *endOffset = 0;
            return;
        }
        *startOffset = character(from);
        *endOffset = character(to);
    }
    int selectionCount() const override
    {
        const auto [from, to] = box().selection();
        return from == to ? 0 : 1;
    }
    // With a single selection, adding one replaces it, and removing it draws both ends together at
    // the cursor.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { box().selectBytes(box().cursor(), box().cursor()); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        box().selectBytes(offset(startOffset), offset(endOffset));
    }
    int cursorPosition() const override { return character(box().cursor()); }
    void setCursorPosition(int position) override { box().selectBytes(offset(position), offset(position)); }
    QString text(int startOffset, int endOffset) const override
    {
        const std::size_t from = offset(startOffset);
        // A reversed range gives an empty text; without the limit the unsigned difference would
        // wrap to a huge length.
        const std::size_t to = std::max(from, offset(endOffset));
        return QString::fromUtf8(box().text().data() + from, static_cast<qsizetype>(to - from));
    }
    int characterCount() const override { return count(); }
    QRect characterRect(int characterOffset) const override
    {
        // The box answers in viewport coordinates, while assistive tools work in those of the
        // screen.
        const QRect rect = box().characterRect(offset(characterOffset));
        return QRect(box().viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return character(box().offsetAt(box().viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override { box().scrollToOffset(offset(startIndex)); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        return around(offset, boundary, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        int start = 0;
        int end = 0;
        // Finds the piece around the offset first, then the one that holds the character before
        // its start. Offsets of -1 tell that there is none.
        around(offset, boundary, &start, &end);
        if (start <= 0) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return around(start - 1, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        int start = 0;
        int end = 0;
        // The mirror of textBeforeOffset: the end of a piece is the first character of the next
        // one.
        around(offset, boundary, &start, &end);
        if (end >= count()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return around(end, boundary, startOffset, endOffset);
    }

private:
    OutputBox& box() const { return *static_cast<OutputBox*>(widget()); }
    // The interface counts in int, so characters past INT_MAX are out of reach for assistive
    // tools.
    int count() const { return static_cast<int>(std::min<std::size_t>(box().characterCount(), INT_MAX)); }
    int character(std::size_t byte) const
    {
        return static_cast<int>(std::min<std::size_t>(box().characterOfOffset(byte), INT_MAX));
    }
    std::size_t offset(int character) const
    {
        // A negative position becomes the start and one past the end becomes the end.
        return box().offsetOfCharacter(static_cast<std::size_t>(std::clamp(character, 0, count())));
    }

    // The piece of `boundary` around `offset`: its line for lines, sentences and paragraphs, the
    // character or word within that line, the whole text without a boundary.
    QString around(int offset, QAccessible::TextBoundaryType boundary, int* startOffset, int* endOffset) const
    {
        const int total = count();
        if (boundary == QAccessible::NoBoundary || total == 0) {
            *startOffset = 0;
            *endOffset = total;
            return text(0, total);
        }
        // The position after the last character is a valid cursor place but holds no character; it
        // is answered with the piece of the last one.
        offset = std::clamp(offset, 0, total - 1);
        const auto [lineStart, lineEnd] = box().lineAround(this->offset(offset));
        const int first = character(lineStart);
        // The limit matters for a last line without a line feed, where there is no further
        // character to include.
        const int last = std::min(total, character(lineEnd) + 1); // with its line feed
        QString line = text(first, last);
        if (boundary == QAccessible::LineBoundary || boundary == QAccessible::SentenceBoundary ||
            boundary == QAccessible::ParagraphBoundary) {
            *startOffset = first;
            *endOffset = last;
            return line;
        }
        // Any boundary that is neither a word nor one of those above is answered by grapheme, so a
        // letter and its combining accent stay together.
        const auto kind =
            boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme;
        QTextBoundaryFinder finder(kind, line);
        finder.setPosition(std::clamp<qsizetype>(offset - first, 0, line.size()));
        // The finder moves as it is asked, so the start has to be settled before the next boundary
        // is sought from there. Either call gives -1 when it finds none, and the line's own start
        // or end is used instead.
        qsizetype from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        qsizetype to = finder.toNextBoundary();
        if (from < 0)
            from = 0;
        if (to < 0)
            to = line.size();
        *startOffset = first + static_cast<int>(from);
        *endOffset = first + static_cast<int>(to);
        return line.mid(from, to - from);
    }
};

QAccessibleInterface* accessibleOutputBox(const QString& className, QObject* object)
{
    // The class name Qt passes includes the namespace. Only when it matches is the cast to
    // OutputBox valid; null leaves the object to other factories.
    if (className == QLatin1String("qb::OutputBox") && object && object->isWidgetType())
        return new OutputBoxAccessible(static_cast<OutputBox*>(object));
    return nullptr;
}

} // namespace

OutputBox::OutputBox(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("outputBox");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A static local is initialised once, so the first box installs the factory and later ones do
    // not install it again.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleOutputBox);
        return true;
    }();
    (void)accessible;
    // Has to come before begin, whose layout divides the width by charWidth_ and multiplies rows
    // by lineHeight_.
    measureFont();
    begin({});
}

OutputBox::~OutputBox() = default;

void OutputBox::showText(const std::string& text)
{
    // Lets go of the text that an earlier setText left in the box.
    owned_.clear();
    owned_.shrink_to_fit();
    // Only the address is kept, and text_ refers to the string's bytes. The string must stay alive
    // until another text is set.
    source_ = &text;
    begin(text);
}

void OutputBox::setText(std::string text)
{
    owned_ = std::move(text);
    // The source is the member, not the parameter, which ends with this call.
    source_ = &owned_;
    begin(owned_);
}

// Called after the source string has changed: dropped bytes were removed at its front and any
// number were added at its end.
void OutputBox::textAppended(std::size_t dropped)
{
    if (source_ == nullptr)
        return;
    QScrollBar* scroll = verticalScrollBar();
    // Asked before the layout changes, since the scroll bar's maximum moves with the new rows.
    const bool followsEnd = scroll->value() >= scroll->maximum();
    const std::uint64_t rowsBefore = rowCount();
    // The order counts: the last line is reopened by the old offsets, then the view is taken
    // again, as a grown string may have moved in memory, and then the front is dropped by reading
    // the new text.
    lines_.reopen();
    text_ = *source_;
    lines_.dropFront(text_, dropped);
    // An end of the selection that lay in the dropped part moves to the start of what remains.
    anchor_ -= std::min(anchor_, dropped);
    cursor_ -= std::min(cursor_, dropped);
    // Done before the new text is indexed, so that appended rows do not enter the comparison with
    // rowsBefore.
    countRows(0);
    // What stays in view keeps its place, unless the view shows the end.
    const std::uint64_t rowsGone = rowsBefore - std::min(rowsBefore, rowCount());
    const auto shift = static_cast<qint64>(std::min<std::uint64_t>(rowsGone, INT_MAX / 2)) * lineHeight_;
    // Sets the new scroll range. The scroll bar limits its value to the range, so it is moved
    // afterwards.
    indexSlice();
    scroll->setValue(followsEnd ? scroll->maximum() : static_cast<int>(std::max<qint64>(0, scroll->value() - shift)));
    viewport()->update();
}

// The first slice at once, the others one per turn of the event loop.
void OutputBox::begin(std::string_view text)
{
    text_ = text;
    lines_ = OutputLines();
    rows_.clear();
    anchor_ = cursor_ = 0;
    selecting_ = false;
    // Stops the timer of the previous text; indexSlice starts it again if the first slice is not
    // enough.
    indexing_.stop();
    indexSlice();
}

void OutputBox::indexSlice()
{
    // This and the position of the box's end are taken before the new lines arrive: the first
    // tells from where rows have to be counted, the second whether the added rows show.
    const std::size_t first = lines_.count();
    // Rows below the view need no repaint.
    const bool endInView = boxRect().bottom() - verticalScrollBar()->value() < viewport()->height();
    lines_.extend(text_, sliceBytes);
    // Only after the first slice of an unfinished text, when there is something to estimate from,
    // and before countRows fills rows_.
    if (first == 0 && !lines_.complete)
        reserveFor(lines_.count());
    countRows(first);
    relayout(first == 0 || endInView);
    if (lines_.complete) {
        indexing_.stop();
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
            QAccessible::updateAccessibility(&event);
        }
        // A text that fits into one slice gets here before showText, setText or textAppended
        // returns, so a receiver has to be connected before that call.
        emit textShown();
    } else if (!indexing_.isActive()) {
        // The timer repeats by itself, so one start serves all remaining slices until the text is
        // complete.
        indexing_.start(0, this);
    }
}

// Room for the lines that a text like its first slice holds, so that the lists do not grow (and
// copy themselves) in the middle of the indexing.
void OutputBox::reserveFor(std::size_t firstLines)
{
    // Scales the lines of the first slice up to the whole text and adds a tenth: 99 lines in 1000
    // of 10000 bytes reserve about 1100 entries. The lower limit of 1 keeps the division from
    // having a zero below it.
    const double scale =
        static_cast<double>(text_.size()) / static_cast<double>(std::max<std::size_t>(lines_.indexed, 1));
    const auto expected = static_cast<std::size_t>(static_cast<double>(firstLines + 1) * scale * 1.1);
    lines_.reserve(expected);
    rows_.reserve(expected);
}

void OutputBox::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == indexing_.timerId())
        indexSlice();
    else
        QAbstractScrollArea::timerEvent(event);
}

void OutputBox::setTopWidget(QWidget* widget)
{
    // Without this test, setting the same widget again would delete it just before use.
    if (top_ == widget)
        return;
    // The box owns the widget: it deletes the old one and makes the viewport the parent of the new
    // one. Null just removes it.
    delete top_;
    top_ = widget;
    if (top_) {
        top_->setParent(viewport());
        // The filter sees the widget's layout requests, so the box below moves when the widget's
        // height changes.
        top_->installEventFilter(this);
        top_->show();
    }
    relayout();
}

int OutputBox::contentWidth() const
{
    return std::max(0, viewport()->width() - 2 * outerPadding);
}

int OutputBox::topHeight() const
{
    if (!top_)
        return 0;
    const int width = contentWidth();
    // Wrapped content is asked for its height at the given width; a size hint may be -1 when there
    // is none, which becomes 0 below.
    const int height = top_->hasHeightForWidth() ? top_->heightForWidth(width) : top_->sizeHint().height();
    return std::max(0, height);
}

// In content coordinates, as if nothing were scrolled; callers that paint or hit test shift it by
// the scroll value. The gap above the box exists only with a visible top widget: a height of 100
// puts the box at 16 + 100 + 12 = 128, none at 16.
QRect OutputBox::boxRect() const
{
    const int top = topHeight();
    const int y = outerPadding + (top > 0 ? top + partSpacing : 0);
    // Worked out in 64 bits and capped below the largest int, because a rectangle and the scroll
    // bar hold ints.
    const auto height = static_cast<qint64>(rowCount()) * lineHeight_ + qint64{2} * boxPadding;
    return {outerPadding, y, contentWidth(), static_cast<int>(std::min<qint64>(height, 1'900'000'000))};
}

// Fills rows_ with running totals, each counting the rows up to and including its line. At 80
// columns the lengths 100, 0 and 160 give 2, 3 and 5. The totals before firstLine must still be
// right, as counting builds on them.
void OutputBox::countRows(std::size_t firstLine)
{
    rows_.resize(lines_.count());
    std::uint64_t total = firstLine == 0 ? 0 : rows_[firstLine - 1];
    const auto columns = static_cast<std::uint64_t>(columns_);
    for (std::size_t line = firstLine; line < lines_.count(); ++line) {
        const std::uint64_t length = lines_.lengths[line];
        // Rounds up to whole rows; an empty line still takes one.
        total += length == 0 ? 1 : (length + columns - 1) / columns;
        rows_[line] = total;
    }
}

void OutputBox::relayout(bool repaint)
{
    const int textWidth = std::max(0, contentWidth() - 2 * boxPadding);
    // At least one column, even in a view narrower than a character, because the row count divides
    // by it.
    const int columns = std::max(1, static_cast<int>(std::floor(textWidth / charWidth_)));
    // All rows are counted again only when the number of columns changes, not for each pixel of a
    // new width.
    if (columns != columns_) {
        columns_ = columns;
        countRows(0);
    }
    const QRect box = boxRect();
    // The bottom of a QRect is its last pixel row, hence the 1.
    const qint64 content = static_cast<qint64>(box.bottom()) + 1 + outerPadding;
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, content - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight_ * 3);
    // Comes after the range is set, since a smaller range can change the scroll value that
    // placeTop reads.
    placeTop();
    if (repaint)
        viewport()->update();
}

void OutputBox::placeTop()
{
    if (top_)
        top_->setGeometry(outerPadding, outerPadding - verticalScrollBar()->value(), contentWidth(), topHeight());
}

std::size_t OutputBox::lineOfRow(std::uint64_t row) const
{
    const auto found = std::upper_bound(rows_.begin(), rows_.end(), row);
    return static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(found - rows_.begin(), static_cast<std::ptrdiff_t>(rows_.size()) - 1));
}

void OutputBox::paintEvent(QPaintEvent* event)
{

    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const QRect box = boxRect().translated(0, -scroll);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Moved in by half a pixel so that the outline, one pixel wide, lies wholly inside the box.
    const QRectF panel = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    outline.addRoundedRect(panel, boxRadius, boxRadius);
    painter.fillPath(outline, palette().color(QPalette::Base));
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.08f);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(outline);
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (rows_.empty())
        return;
    const int textTop = box.top() + boxPadding;
    // Only rows touched by the area to repaint are drawn, so the cost follows the view and not the
    // size of the text.
    const QRect dirty = event->rect().intersected(box.adjusted(0, boxPadding, 0, -boxPadding));
    if (dirty.isEmpty())
        return;
    const std::uint64_t total = rowCount();
    const auto first = static_cast<std::uint64_t>(std::max(0, (dirty.top() - textTop) / lineHeight_));
    const auto last = std::min<std::uint64_t>(
        total - 1, static_cast<std::uint64_t>(std::max(0, (dirty.bottom() - textTop) / lineHeight_)));
    if (first >= total)
        return;

    painter.setFont(font_);
    const QFontMetricsF metrics(font_);
    const auto [selectionStart, selectionEnd] = selection();
    const QColor textColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const QColor highlight = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor highlightedText =
        palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const qreal left = box.left() + boxPadding;
    const auto columns = static_cast<std::size_t>(columns_);
    // One binary search for the first row; from there the loop steps from line to line.
    std::size_t line = lineOfRow(first);
    for (std::uint64_t row = first; row <= last; ++row) {
        while (row >= rows_[line])
            ++line;
        const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
        const auto part = static_cast<std::size_t>(row - lineFirstRow);
        // Each part is one row of the wrapped line. At 80 columns, part 1 of a line of 100
        // characters runs from column 80 to 160, which offsetOf cuts to the line's end.
        const std::size_t from = lines_.offsetOf(text_, line, part * columns);
        const std::size_t to = lines_.offsetOf(text_, line, (part + 1) * columns);
        const int y = textTop + static_cast<int>(row * static_cast<std::uint64_t>(lineHeight_));
        const QString shown = QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(to - from));
        const qreal baseline = y + metrics.ascent() + (lineHeight_ - metrics.height()) / 2;
        // The selected part of the row, in characters from its start; a selected line feed shows
        // as one character's width at the end.
        const std::size_t lineEnd = lines_.ends[line];
        const bool lastPart = to == lineEnd;
        // A selection that starts right at the row's end is let in, since it may hold just the
        // line feed, which needs its mark. The conditions also keep a from exceeding b.
        if (selectionEnd > from && selectionStart <= to && selectionStart < selectionEnd) {
            const std::size_t a = std::max(selectionStart, from);
            const std::size_t b = std::min(selectionEnd, to);
            // QString counts in UTF-16 units, not bytes, so both lengths are measured by
            // converting the pieces.
            const qsizetype before = QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(a - from)).size();
            const qsizetype inside = QString::fromUtf8(text_.data() + a, static_cast<qsizetype>(b - a)).size();
            const bool feed = lastPart && selectionEnd > lineEnd;
            const qreal x = left + metrics.horizontalAdvance(shown.left(before));
            const qreal width = metrics.horizontalAdvance(shown.mid(before, inside)) + (feed ? charWidth_ : 0);
            // The highlight is filled before the text is drawn over it; the text follows in three
            // pieces because the middle one has its own colour.
            painter.fillRect(QRectF(x, y, width, lineHeight_), highlight);
            painter.setPen(textColor);
            painter.drawText(QPointF(left, baseline), shown.left(before));
            painter.setPen(highlightedText);
            painter.drawText(QPointF(x, baseline), shown.mid(before, inside));
            painter.setPen(textColor);
            painter.drawText(QPointF(x + metrics.horizontalAdvance(shown.mid(before, inside)), baseline),
                             shown.mid(before + inside));
        } else {
            painter.setPen(textColor);
            painter.drawText(QPointF(left, baseline), shown);
        }
    }
}

void OutputBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Scrolling the viewport moves the detail views with it.
void OutputBox::scrollContentsBy(int, int dy)
{
    // Shifts the painted pixels and the viewport's child widgets, so placeTop is not needed here
    // and only the uncovered strip is painted.
    viewport()->scroll(0, dy);
}

void OutputBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Both sizes are needed for the layout: the width of a character sets the columns, the
        // line height the height of the box.
        measureFont();
        relayout();
    }
}

// The monospaced font of the caption size, and what one character and one row take in it.
void OutputBox::measureFont()
{
    font_ = style::monospaceFont(style::captionFont(font()).pointSizeF());
    const QFontMetricsF metrics(font_);
    // In a monospaced font one letter can stand for all. The lower limits here and below keep
    // later divisions from meeting zero.
    charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
}

bool OutputBox::eventFilter(QObject* watched, QEvent* event)
{
    // Returns the base class's answer and not true, so the widget still handles these events
    // itself.
    if (watched == top_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent))
        relayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

std::size_t OutputBox::offsetAt(QPoint point) const
{
    if (rows_.empty())
        return 0;
    const QRect box = boxRect().translated(0, -verticalScrollBar()->value());
    const int textTop = box.top() + boxPadding;
    // Above the text counts as its start. It also keeps the difference below from being negative
    // before it turns unsigned.
    if (point.y() < textTop)
        return 0;
    // A point below the text is taken to be on the last row.
    const auto row =
        std::min<std::uint64_t>(rowCount() - 1, static_cast<std::uint64_t>((point.y() - textTop) / lineHeight_));
    const std::size_t line = lineOfRow(row);
    const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
    const auto columns = static_cast<std::size_t>(columns_);
    const auto part = static_cast<std::size_t>(row - lineFirstRow);
    const qreal x = point.x() - box.left() - boxPadding;
    // Rounding picks the nearest gap between characters: at a width of 8, x = 11 gives column 1
    // and x = 13 gives column 2. A column past the end of the line becomes its end in offsetOf.
    const auto column = static_cast<std::size_t>(std::clamp<qreal>(std::round(x / charWidth_), 0, columns_));
    return lines_.offsetOf(text_, line, part * columns + column);
}

std::size_t OutputBox::characterCount() const
{
    return lines_.characterCount(text_);
}

std::size_t OutputBox::characterOfOffset(std::size_t offset) const
{
    return lines_.characterOf(text_, offset);
}

std::size_t OutputBox::offsetOfCharacter(std::size_t character) const
{
    return lines_.offsetOfCharacter(text_, character);
}

std::pair<std::size_t, std::size_t> OutputBox::lineAround(std::size_t offset) const
{
    if (lines_.count() == 0)
        return {0, 0};
    const std::size_t line = lines_.lineOfOffset(offset);
    // The end is that of the line's text; the line feed is not included.
    return {lines_.starts[line], lines_.ends[line]};
}

// The row of the wrapped text that holds the character at `offset`, and its column there.
std::pair<std::uint64_t, std::size_t> OutputBox::rowAndColumnOf(std::size_t offset) const
{
    if (lines_.count() == 0)
        return {0, 0};
    const std::size_t line = lines_.lineOfOffset(offset);
    // An offset past the line's text is pulled back to its end, so the line feed gets the column
    // after the last character.
    const std::size_t column = characterOfOffset(std::min(offset, lines_.ends[line])) - lines_.firstCharacters[line];
    const auto columns = static_cast<std::size_t>(columns_);
    const std::uint64_t firstRow = line == 0 ? 0 : rows_[line - 1];
    // The end of a line that fills its last row stays on that row.
    const std::size_t part =
        std::min<std::size_t>(column / columns, static_cast<std::size_t>(rows_[line] - firstRow - 1));
    // At 80 columns the end of a line of 160 characters is column 160, which would be part 2 of a
    // line with two rows. Held to part 1, it comes out as column 80.
    return {firstRow + part, column - part * columns};
}

QRect OutputBox::characterRect(std::size_t offset) const
{
    // The result is in viewport coordinates and may lie outside the view, which scrollToOffset
    // relies on.
    const auto [row, column] = rowAndColumnOf(offset);
    const QRect box = boxRect().translated(0, -verticalScrollBar()->value());
    return QRect(box.left() + boxPadding + static_cast<int>(static_cast<qreal>(column) * charWidth_),
                 box.top() + boxPadding + static_cast<int>(row) * lineHeight_, static_cast<int>(std::ceil(charWidth_)),
                 lineHeight_);
}

void OutputBox::scrollToOffset(std::size_t offset)
{
    const QRect rect = characterRect(offset);
    // Moves only when the row is not fully in view, and then places it a third of the way down, so
    // that some text before it shows.
    if (rect.top() < 0 || rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rect.top() - viewport()->height() / 3);
}

void OutputBox::selectBytes(std::size_t anchor, std::size_t cursor)
{
    // Offsets past the end are cut to it. The anchor is the fixed end and the cursor the moving
    // one, and the anchor may lie behind the cursor.
    anchor_ = std::min(anchor, text_.size());
    cursor_ = std::min(cursor, text_.size());
    selectionChanged();
}

void OutputBox::selectionChanged()
{
    viewport()->update();
    // Turning offsets into characters can mean reading through a line, so it is done only while an
    // assistive tool is listening.
    if (QAccessible::isActive()) {
        const auto [from, to] = selection();
        QAccessibleTextSelectionEvent event(this, static_cast<int>(characterOfOffset(from)),
                                            static_cast<int>(characterOfOffset(to)));
        event.setCursorPosition(static_cast<int>(characterOfOffset(cursor_)));
        QAccessible::updateAccessibility(&event);
    }
}

std::pair<std::size_t, std::size_t> OutputBox::selection() const
{
    // Puts the two ends in order, whichever way the selection was drawn; the second is not part of
    // it.
    return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

QString OutputBox::selectedText() const
{
    const auto [from, to] = selection();
    return QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(to - from));
}

void OutputBox::selectAll()
{
    selectBytes(0, text_.size());
}

void OutputBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    cursor_ = offsetAt(event->position().toPoint());
    // With Shift the old anchor stays, which extends the selection to the clicked place. The
    // anchor copies the cursor, so the cursor has to be set first.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    selecting_ = true;
    selectionChanged();
}

void OutputBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + point.y());
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + point.y() - viewport()->height());
    // Comes after the scrolling, so that the point is matched with the text now under it.
    cursor_ = offsetAt(point);
    selectionChanged();
}

void OutputBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // Some platforms, such as X11, keep a separate selection for pasting with the middle
        // button. The ordinary clipboard is left alone here.
        if (anchor_ != cursor_ && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void OutputBox::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        // Without a selection the key is still consumed, but the clipboard keeps what it holds.
        if (anchor_ != cursor_)
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    // Home and End scroll the view and leave the cursor and the selection where they are.
    if (event == QKeySequence::MoveToStartOfDocument || event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (event == QKeySequence::MoveToEndOfDocument || event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace qb
