/*
 * Shows a long UTF-8 text as wrapped monospaced rows under an optional widget, with selection and
 * copying, and draws only the rows that need it. The text is indexed in slices, the first at once
 * and the rest from a timer; each slice adds line offsets and lengths, from which running row
 * totals are counted. Painting and mouse handling search these totals to get from a row to a line
 * and then to a byte. The totals depend on the column count, so a changed width recounts them.
 * Selection ends are byte offsets into the text, whose bytes must stay in place while it is shown.
 */
#include "app/dashboard/output_box.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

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

// True for each byte that begins a UTF-8 character, false for continuation bytes of the form
// 10xxxxxx. In ü, the bytes C3 BC, C3 counts and BC does not, so counting leads counts characters.
bool isLead(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

void OutputLines::extend(std::string_view text, std::size_t budget)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    // A budget of 0 is raised to 1, so that each call makes progress until the text ends.
    const std::size_t stop = std::min(size, indexed + std::max<std::size_t>(budget, 1));
    while (indexed < stop) {
        const void* feed = std::memchr(data + indexed, '\n', stop - indexed);
        const std::size_t end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - data) : stop;
        for (std::size_t at = indexed; at < end; ++at) {
            const char byte = data[at];
            lineCharacters_ += isLead(byte) ? 1 : 0;
            lineASCII_ = lineASCII_ && (static_cast<unsigned char>(byte) & 0x80) == 0;
        }
        if (!feed) {
            indexed = end;
            break;
        }
        // The start comes from the previous line's end and not from `indexed`, since the line may
        // have begun in an earlier slice.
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
    // The last line has no line feed to close it and is added here. After a final feed `start`
    // equals `size`, so "a\n" is one line, and an empty text has none.
    const std::size_t start = count() == 0 ? 0 : ends.back() + 1;
    if (start < size) {
        starts.push_back(start);
        ends.push_back(size);
        lengths.push_back(lineCharacters_);
        ascii.push_back(lineASCII_);
    }
    complete = true;
}

void OutputLines::reserve(std::size_t lines)
{
    starts.reserve(lines);
    ends.reserve(lines);
    lengths.reserve(lines);
    ascii.reserve(lines);
}

OutputLines OutputLines::of(std::string_view text)
{
    OutputLines lines;
    lines.extend(text, text.size());
    return lines;
}

// Gives the byte offset of a character column; a column at or past the line's length gives the
// line's end. An ASCII line needs only an addition, any other is walked from its start: in "aüb"
// column 2 is byte 3, because ü takes two bytes.
std::size_t OutputLines::offsetOf(std::string_view text, std::size_t line, std::size_t column) const
{
    const std::size_t start = starts[line];
    if (column >= lengths[line])
        return ends[line];
    if (ascii[line])
        return start + column;
    std::size_t at = start;
    // The loop needs no bound, as the column is below the line's length and its lead byte must
    // therefore come.
    for (std::size_t seen = 0;; ++at) {
        if (isLead(text[at])) {
            if (seen == column)
                return at;
            ++seen;
        }
    }
}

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
    // The font is measured first, because begin lays out and divides by the character width.
    measureFont();
    begin({});
}

OutputBox::~OutputBox() = default;

void OutputBox::showText(const std::string& text)
{
    // Clearing alone would keep the capacity of a long earlier text. The new one is not copied
    // into owned_, so the caller's string has to outlive its display.
    owned_.clear();
    owned_.shrink_to_fit();
    begin(text);
}

void OutputBox::setText(std::string text)
{
    owned_ = std::move(text);
    // The view must be taken of owned_, since `text` has been moved from.
    begin(owned_);
}

// The first slice at once, the others one per turn of the event loop.
void OutputBox::begin(std::string_view text)
{
    text_ = text;
    lines_ = OutputLines();
    rows_.clear();
    // The old offsets belong to the previous text and could lie past the end of the new one.
    anchor_ = cursor_ = 0;
    selecting_ = false;
    indexing_.stop();
    indexSlice();
}

void OutputBox::indexSlice()
{
    const std::size_t first = lines_.count();
    // Rows below the view need no repaint.
    const bool endInView = boxRect().bottom() - verticalScrollBar()->value() < viewport()->height();
    lines_.extend(text_, sliceBytes);
    if (first == 0 && !lines_.complete)
        reserveFor(lines_.count());
    // Only the new lines are counted, on top of the totals so far. This follows the endInView
    // test, which needs the box as it was before it grew.
    countRows(first);
    relayout(first == 0 || endInView);
    if (lines_.complete) {
        indexing_.stop();
        emit textShown();
    } else if (!indexing_.isActive()) {
        // The timer repeats by itself until the complete text stops it, so later slices do not
        // start it again.
        indexing_.start(0, this);
    }
}

// Room for the lines that a text like its first slice holds, so that the lists do not grow (and
// copy themselves) in the middle of the indexing.
void OutputBox::reserveFor(std::size_t firstLines)
{
    // Scales the first slice's line count up to the whole text and adds a tenth: 1,000 lines in
    // the first 100,000 of 1,000,000 bytes reserve about 11,011. The added line keeps the estimate
    // above zero when the slice holds no line feed.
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

// Takes ownership: the previous widget is deleted and the new one becomes a child of the viewport.
// Passing the current widget again returns early, as it would otherwise be deleted and then used.
void OutputBox::setTopWidget(QWidget* widget)
{
    if (top_ == widget)
        return;
    delete top_;
    top_ = widget;
    if (top_) {
        top_->setParent(viewport());
        // The filter lets eventFilter lay out again when the widget's own layout changes.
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
    // A widget whose height depends on its width, such as a wrapping label, is asked at the real
    // content width. An invalid size hint is negative and counts as 0.
    const int width = contentWidth();
    const int height = top_->hasHeightForWidth() ? top_->heightForWidth(width) : top_->sizeHint().height();
    return std::max(0, height);
}

// The box in content coordinates, as if scrolled to the top; users of it shift it by the scroll
// value.
QRect OutputBox::boxRect() const
{
    const int top = topHeight();
    const int y = outerPadding + (top > 0 ? top + partSpacing : 0);
    // Rows times line height can exceed an int, so the product is made in 64 bits and capped below
    // 2,147,483,647, which leaves room for the offsets added later.
    const auto height = static_cast<qint64>(rowCount()) * lineHeight_ + qint64{2} * boxPadding;
    return {outerPadding, y, contentWidth(), static_cast<int>(std::min<qint64>(height, 1'900'000'000))};
}

// Each entry of rows_ is the number of rows up to and including its line. With 80 columns, lengths
// of 0, 80 and 81 take 1, 1 and 2 rows, so the entries are 1, 2 and 4. Starting at a later line
// relies on the entry before it having been counted with the same columns.
void OutputBox::countRows(std::size_t firstLine)
{
    rows_.resize(lines_.count());
    std::uint64_t total = firstLine == 0 ? 0 : rows_[firstLine - 1];
    const auto columns = static_cast<std::uint64_t>(columns_);
    for (std::size_t line = firstLine; line < lines_.count(); ++line) {
        const std::uint64_t length = lines_.lengths[line];
        total += length == 0 ? 1 : (length + columns - 1) / columns;
        rows_[line] = total;
    }
}

void OutputBox::relayout(bool repaint)
{
    const int textWidth = std::max(0, contentWidth() - 2 * boxPadding);
    // At least one column, so that a very narrow view does not lead to a division by zero in
    // countRows.
    const int columns = std::max(1, static_cast<int>(std::floor(textWidth / charWidth_)));
    if (columns != columns_) {
        columns_ = columns;
        countRows(0);
    }
    const QRect box = boxRect();
    // QRect's bottom is the last pixel inside the box, hence the 1. Content of 1,000 pixels in a
    // view of 400 gives a scroll maximum of 600.
    const qint64 content = static_cast<qint64>(box.bottom()) + 1 + outerPadding;
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, content - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight_ * 3);
    // Placed after the range is set, since a smaller range can change the scroll value.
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
    // Half a pixel inwards, so that the stroke of width 1 falls on whole pixels.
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
    const QRect dirty = event->rect().intersected(box.adjusted(0, boxPadding, 0, -boxPadding));
    if (dirty.isEmpty())
        return;
    const std::uint64_t total = rowCount();
    // Only rows that touch the dirty area are drawn, so the cost follows the view and not the
    // length of the text.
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
    std::size_t line = lineOfRow(first);
    for (std::uint64_t row = first; row <= last; ++row) {
        // Rows ascend, so the line found for the first one only ever moves forward.
        while (row >= rows_[line])
            ++line;
        const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
        const auto part = static_cast<std::size_t>(row - lineFirstRow);
        // In a line of 100 characters at 80 columns, part 1 runs from column 80 to 160, which
        // offsetOf cuts to the line's end.
        const std::size_t from = lines_.offsetOf(text_, line, part * columns);
        const std::size_t to = lines_.offsetOf(text_, line, (part + 1) * columns);
        const int y = textTop + static_cast<int>(row * static_cast<std::uint64_t>(lineHeight_));
        const QString shown = QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(to - from));
        const qreal baseline = y + metrics.ascent() + (lineHeight_ - metrics.height()) / 2;
        // The selected part of the row, in characters from its start; a selected line feed shows
        // as one character's width at the end.
        const std::size_t lineEnd = lines_.ends[line];
        const bool lastPart = to == lineEnd;
        // A selection that starts exactly at `to` is let in, so that a selected line feed alone
        // still shows.
        if (selectionEnd > from && selectionStart <= to && selectionStart < selectionEnd) {
            const std::size_t a = std::max(selectionStart, from);
            const std::size_t b = std::min(selectionEnd, to);
            // QString counts UTF-16 units and the offsets count bytes, so the pieces are decoded
            // again to find where to split the shown row.
            const qsizetype before = QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(a - from)).size();
            const qsizetype inside = QString::fromUtf8(text_.data() + a, static_cast<qsizetype>(b - a)).size();
            const bool feed = lastPart && selectionEnd > lineEnd;
            const qreal x = left + metrics.horizontalAdvance(shown.left(before));
            const qreal width = metrics.horizontalAdvance(shown.mid(before, inside)) + (feed ? charWidth_ : 0);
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
    viewport()->scroll(0, dy);
}

void OutputBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Measured before the layout, which derives the columns and the scroll range from the new
        // sizes.
        measureFont();
        relayout();
    }
}

// The monospaced font of the caption size, and what one character and one row take in it.
void OutputBox::measureFont()
{
    font_ = style::monospaceFont(style::captionFont(font()).pointSizeF());
    const QFontMetricsF metrics(font_);
    // One width serves for every column because the font is monospaced; the minimum of 1 keeps the
    // divisions by it valid.
    charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
}

bool OutputBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == top_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ShowToParent))
        relayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// The way back from a viewport point to a byte offset. Points above the text give 0, points below
// it fall in the last row, and points beside it are clamped to the row's ends.
std::size_t OutputBox::offsetAt(QPoint point) const
{
    if (rows_.empty())
        return 0;
    const QRect box = boxRect().translated(0, -verticalScrollBar()->value());
    const int textTop = box.top() + boxPadding;
    // Returning here also keeps a negative distance from becoming a huge unsigned row below.
    if (point.y() < textTop)
        return 0;
    const auto row =
        std::min<std::uint64_t>(rowCount() - 1, static_cast<std::uint64_t>((point.y() - textTop) / lineHeight_));
    const std::size_t line = lineOfRow(row);
    const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
    const auto columns = static_cast<std::size_t>(columns_);
    const auto part = static_cast<std::size_t>(row - lineFirstRow);
    const qreal x = point.x() - box.left() - boxPadding;
    // Rounds to the nearest gap between characters: at a width of 8, x = 11 gives column 1 and x =
    // 13 gives column 2.
    const auto column = static_cast<std::size_t>(std::clamp<qreal>(std::round(x / charWidth_), 0, columns_));
    return lines_.offsetOf(text_, line, part * columns + column);
}

// Dragging backwards puts the cursor before the anchor: anchor 20 and cursor 5 give 5 to 20, the
// end not included.
std::pair<std::size_t, std::size_t> OutputBox::selection() const
{
    return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

// The bytes come straight from the text, so wrapped rows add no line breaks to what is copied.
QString OutputBox::selectedText() const
{
    const auto [from, to] = selection();
    return QString::fromUtf8(text_.data() + from, static_cast<qsizetype>(to - from));
}

void OutputBox::selectAll()
{
    anchor_ = 0;
    // The end is the text's size, so the selection also covers lines that are not indexed yet.
    cursor_ = text_.size();
    viewport()->update();
}

void OutputBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    cursor_ = offsetAt(event->position().toPoint());
    // With Shift the anchor stays, and the click extends the selection from it.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    selecting_ = true;
    viewport()->update();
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
    // Read after the scrolling above, because offsetAt uses the current scroll value.
    cursor_ = offsetAt(point);
    viewport()->update();
}

void OutputBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // A plain click selects nothing and leaves the selection clipboard alone; not every
        // platform has one.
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
        // Without a selection the key is still consumed, and the clipboard keeps its content.
        if (anchor_ != cursor_)
            QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event == QKeySequence::MoveToStartOfDocument || event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (event == QKeySequence::MoveToEndOfDocument || event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    // Other keys, such as the arrows and page keys, are left to the scroll area.
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace qb
