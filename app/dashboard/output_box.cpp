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
#include "platform/async/blocking.h"

namespace qb {
namespace {

constexpr int outerPadding = 16; // around the scrolled content
constexpr int partSpacing = 12;  // between the detail views and the box
constexpr int boxPadding = 12;   // inside the box
constexpr qreal boxRadius = 12;

bool isLead(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

OutputLines OutputLines::index(std::string text)
{
    OutputLines lines;
    lines.bytes = std::move(text);
    const char* data = lines.bytes.data();
    const std::size_t size = lines.bytes.size();
    std::size_t start = 0;
    while (true) {
        const void* feed = std::memchr(data + start, '\n', size - start);
        const std::size_t end = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - data) : size;
        std::size_t characters = 0;
        for (std::size_t at = start; at < end; ++at)
            characters += isLead(data[at]) ? 1 : 0;
        lines.starts.push_back(start);
        lines.lengths.push_back(characters);
        lines.ascii.push_back(characters == end - start &&
                              std::all_of(data + start, data + end, [](char c) { return (c & 0x80) == 0; }));
        if (!feed)
            break;
        start = end + 1;
    }
    // An empty text has no line; a final line feed ends the last line rather than opening one.
    if (size == 0 || (lines.bytes.back() == '\n' && lines.starts.size() > 1)) {
        lines.starts.pop_back();
        lines.lengths.pop_back();
        lines.ascii.pop_back();
    }
    return lines;
}

std::size_t OutputLines::byteLength(std::size_t line) const
{
    const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : bytes.size();
    // The last line may end in the text's final line feed.
    return end - starts[line] - (line + 1 == starts.size() && end > starts[line] && bytes[end - 1] == '\n' ? 1 : 0);
}

std::size_t OutputLines::offsetOf(std::size_t line, std::size_t column) const
{
    const std::size_t start = starts[line];
    const std::size_t length = byteLength(line);
    if (column >= lengths[line])
        return start + length;
    if (ascii[line])
        return start + column;
    std::size_t at = start;
    for (std::size_t seen = 0;; ++at) {
        if (isLead(bytes[at])) {
            if (seen == column)
                return at;
            ++seen;
        }
    }
}

OutputBox::OutputBox(QWidget* parent) : QAbstractScrollArea(parent), lines_(std::make_shared<OutputLines>())
{
    setObjectName("outputBox");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    measureFont();
}

OutputBox::~OutputBox() = default;

void OutputBox::setText(std::string text)
{
    if (text == lines_->bytes) {
        if (loading_) {
            ++generation_;
            loading_ = false;
        }
        return;
    }
    const std::uint64_t generation = ++generation_;
    if (text.size() <= immediateLimit) {
        loading_ = false;
        install(std::make_shared<OutputLines>(OutputLines::index(std::move(text))));
        return;
    }
    loading_ = true;
    indexLater(std::move(text), generation);
}

QCoro::Task<> OutputBox::indexLater(std::string text, std::uint64_t generation)
{
    QPointer<OutputBox> self(this);
    auto lines = co_await async::runBlocking([text = std::move(text)]() mutable {
        return std::make_shared<const OutputLines>(OutputLines::index(std::move(text)));
    });
    if (!self || self->generation_ != generation)
        co_return;
    self->loading_ = false;
    self->install(std::move(lines));
}

void OutputBox::install(std::shared_ptr<const OutputLines> lines)
{
    lines_ = std::move(lines);
    anchor_ = cursor_ = 0;
    selecting_ = false;
    relayout();
    emit textShown();
}

void OutputBox::setTopWidget(QWidget* widget)
{
    if (top_ == widget)
        return;
    delete top_;
    top_ = widget;
    if (top_) {
        top_->setParent(viewport());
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
    const int height = top_->hasHeightForWidth() ? top_->heightForWidth(width) : top_->sizeHint().height();
    return std::max(0, height);
}

QRect OutputBox::boxRect() const
{
    const int top = topHeight();
    const int y = outerPadding + (top > 0 ? top + partSpacing : 0);
    const auto height = static_cast<qint64>(rowCount()) * lineHeight_ + qint64{2} * boxPadding;
    return {outerPadding, y, contentWidth(), static_cast<int>(std::min<qint64>(height, 1'900'000'000))};
}

void OutputBox::relayout()
{
    const int textWidth = std::max(0, contentWidth() - 2 * boxPadding);
    columns_ = std::max(1, static_cast<int>(std::floor(textWidth / charWidth_)));
    rows_.resize(lines_->count());
    std::uint64_t total = 0;
    const auto columns = static_cast<std::uint64_t>(columns_);
    for (std::size_t line = 0; line < lines_->count(); ++line) {
        const std::uint64_t length = lines_->lengths[line];
        total += length == 0 ? 1 : (length + columns - 1) / columns;
        rows_[line] = total;
    }
    const QRect box = boxRect();
    const qint64 content = static_cast<qint64>(box.bottom()) + 1 + outerPadding;
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, content - viewport()->height())));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(lineHeight_ * 3);
    placeTop();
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
        while (row >= rows_[line])
            ++line;
        const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
        const auto part = static_cast<std::size_t>(row - lineFirstRow);
        const std::size_t from = lines_->offsetOf(line, part * columns);
        const std::size_t to = lines_->offsetOf(line, (part + 1) * columns);
        const int y = textTop + static_cast<int>(row * static_cast<std::uint64_t>(lineHeight_));
        const QString shown = QString::fromUtf8(lines_->bytes.data() + from, static_cast<qsizetype>(to - from));
        const qreal baseline = y + metrics.ascent() + (lineHeight_ - metrics.height()) / 2;
        // The selected part of the row, in characters from its start; a selected line feed shows
        // as one character's width at the end.
        const std::size_t lineEnd = lines_->starts[line] + lines_->byteLength(line);
        const bool lastPart = to == lineEnd;
        if (selectionEnd > from && selectionStart <= to && selectionStart < selectionEnd) {
            const std::size_t a = std::max(selectionStart, from);
            const std::size_t b = std::min(selectionEnd, to);
            const qsizetype before =
                QString::fromUtf8(lines_->bytes.data() + from, static_cast<qsizetype>(a - from)).size();
            const qsizetype inside = QString::fromUtf8(lines_->bytes.data() + a, static_cast<qsizetype>(b - a)).size();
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
        measureFont();
        relayout();
    }
}

// The monospaced font of the caption size, and what one character and one row take in it.
void OutputBox::measureFont()
{
    font_ = style::monospaceFont(style::captionFont(font()).pointSizeF());
    const QFontMetricsF metrics(font_);
    charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
}

bool OutputBox::eventFilter(QObject* watched, QEvent* event)
{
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
    if (point.y() < textTop)
        return 0;
    const auto row =
        std::min<std::uint64_t>(rowCount() - 1, static_cast<std::uint64_t>((point.y() - textTop) / lineHeight_));
    const std::size_t line = lineOfRow(row);
    const std::uint64_t lineFirstRow = line == 0 ? 0 : rows_[line - 1];
    const auto columns = static_cast<std::size_t>(columns_);
    const auto part = static_cast<std::size_t>(row - lineFirstRow);
    const qreal x = point.x() - box.left() - boxPadding;
    const auto column = static_cast<std::size_t>(std::clamp<qreal>(std::round(x / charWidth_), 0, columns_));
    return lines_->offsetOf(line, part * columns + column);
}

std::pair<std::size_t, std::size_t> OutputBox::selection() const
{
    return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)};
}

QString OutputBox::selectedText() const
{
    const auto [from, to] = selection();
    return QString::fromUtf8(lines_->bytes.data() + from, static_cast<qsizetype>(to - from));
}

void OutputBox::selectAll()
{
    anchor_ = 0;
    cursor_ = lines_->bytes.size();
    viewport()->update();
}

void OutputBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    cursor_ = offsetAt(event->position().toPoint());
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
    cursor_ = offsetAt(point);
    viewport()->update();
}

void OutputBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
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
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace qb
