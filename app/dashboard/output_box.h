#pragma once

// The detail column's scrolled content: the stacked detail views on top, and below them the
// output box, a read-only text in the monospaced caption font on a rounded panel, wrapped to the
// width and as tall as its text. The text may be very large (engine answers are read up to
// 64 MiB), so the box never lays out the whole of it: it indexes the lines once, off the main
// thread for a large text, wraps them at a fixed number of characters (the font is monospaced),
// and decodes and paints only the rows in view. The text is selectable with the mouse (drag,
// Shift-click), Ctrl+A selects all and Ctrl+C copies the selection.
//
// Bytes that are not valid UTF-8 are shown as replacement characters.

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qb {

// The lines of a text: where each begins, how many characters it holds, and whether it is
// plain ASCII (one byte a character). A character is a code point, counted by its lead byte.
struct OutputLines {
    std::string bytes;
    std::vector<std::size_t> starts;  // byte offset of each line
    std::vector<std::size_t> lengths; // characters of each line, without its line feed
    std::vector<bool> ascii;

    static OutputLines index(std::string text);
    std::size_t count() const { return starts.size(); }
    // The byte offset of the `column`-th character of `line` (its end when past the end).
    std::size_t offsetOf(std::size_t line, std::size_t column) const;
    // The byte length of `line` without its line feed.
    std::size_t byteLength(std::size_t line) const;
};

class OutputBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Texts up to this size are indexed at once; larger ones on a worker thread.
    static constexpr std::size_t immediateLimit = 256 * 1024;

    explicit OutputBox(QWidget* parent = nullptr);
    ~OutputBox() override;

    // Shows `text` verbatim. A large text appears once it is indexed; until then the previous
    // one stays. Setting the text shown changes nothing; a later text wins over one on its way.
    void setText(std::string text);
    // The text shown now.
    const std::string& text() const { return lines_->bytes; }
    // Whether a text is still being indexed.
    bool loading() const { return loading_; }

    // The detail views above the box; the box takes ownership. None: the box alone.
    void setTopWidget(QWidget* widget);
    QWidget* topWidget() const { return top_; }

    // The width given to the detail views and the box: the viewport's minus 32, at least 0.
    int contentWidth() const;
    // Characters a row holds, and the rows of the wrapped text.
    int columns() const { return columns_; }
    std::uint64_t rowCount() const { return rows_.empty() ? 0 : rows_.back(); }
    // The advance of one character and the height of one row.
    qreal characterWidth() const { return charWidth_; }
    int rowHeight() const { return lineHeight_; }
    // Where the box lies in the scrolled content.
    QRect boxRect() const;

    // The selection as byte offsets into the text, start before end; empty when none.
    std::pair<std::size_t, std::size_t> selection() const;
    QString selectedText() const;
    void selectAll();

signals:
    // A text was indexed and is now shown.
    void textShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> indexLater(std::string text, std::uint64_t generation);
    void install(std::shared_ptr<const OutputLines> lines);
    void measureFont();
    void relayout();
    void placeTop();
    int topHeight() const;
    // The byte offset under a point of the viewport.
    std::size_t offsetAt(QPoint point) const;
    // The line that holds `row`, by the rows' running totals.
    std::size_t lineOfRow(std::uint64_t row) const;

    std::shared_ptr<const OutputLines> lines_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    QPointer<QWidget> top_;
    QFont font_;
    qreal charWidth_ = 7;
    int lineHeight_ = 14;
    int columns_ = 1;
    std::vector<std::uint64_t> rows_; // running total of rows after each line
    std::size_t anchor_ = 0;
    std::size_t cursor_ = 0;
    bool selecting_ = false;
};

} // namespace qb
