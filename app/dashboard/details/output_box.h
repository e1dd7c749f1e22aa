#pragma once

// The detail column's scrolled content: the stacked detail views on top, and below them the
// output box, a read-only text in the monospaced caption font on a rounded panel, wrapped to the
// width and as tall as its text.
//
// The text may be very large (engine answers are read up to 64 MiB), so the box never copies it
// and never lays out the whole of it. It reads the caller's string in place, indexes its lines in
// slices, one slice per turn of the event loop (the first rows show at once, the rest follow),
// wraps them at a fixed number of characters (the font is monospaced), and decodes and paints
// only the rows in view. The text is selectable with the mouse (drag, Shift-click); Ctrl+A
// selects all and Ctrl+C copies the selection. Bytes that are not valid UTF-8 show as
// replacement characters.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The lines of a text, indexed from its start as far as `indexed`: where each begins and ends
// (before its line feed), how many characters it holds and whether it is plain ASCII (one byte
// a character). A character is a code point, counted by its lead byte. A line feed ends a line;
// what follows the last one is a line when it is not empty.
struct OutputLines {
    std::vector<std::size_t> firstCharacters; // the character count before each line
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    std::vector<std::size_t> lengths;
    std::vector<bool> ascii;
    std::size_t indexed = 0; // bytes of the text looked at
    bool complete = false;

    // Indexes about `budget` more bytes of `text`, which must be the text indexed so far.
    void extend(std::string_view text, std::size_t budget);
    // The text goes on past its end: a last line that no line feed ended is under way again.
    void reopen();
    // The first `bytes` of the text are gone, and `text` is what is left (and maybe more): the
    // lines they held go, a line they cut begins at 0, and the offsets move down.
    void dropFront(std::string_view text, std::size_t bytes);
    static OutputLines of(std::string_view text);
    void reserve(std::size_t lines);

    std::size_t count() const { return starts.size(); }
    // The byte offset of the `column`-th character of `line` (its end when past the end).
    std::size_t offsetOf(std::string_view text, std::size_t line, std::size_t column) const;
    // The line that holds the byte at `offset` (or ends just before it).
    std::size_t lineOfOffset(std::size_t offset) const;
    // Characters, line feeds included, of a completely indexed text; and the conversions between
    // a character's index and its byte offset.
    std::size_t characterCount(std::string_view text) const;
    std::size_t characterOf(std::string_view text, std::size_t offset) const;
    std::size_t offsetOfCharacter(std::string_view text, std::size_t character) const;

private:
    std::size_t lineCharacters_ = 0; // of the line under way
    bool lineASCII_ = true;
};

class OutputBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    // What one turn of the event loop indexes; the first turn is the call that sets the text.
    static constexpr std::size_t sliceBytes = 1024 * 1024;

    explicit OutputBox(QWidget* parent = nullptr);
    ~OutputBox() override;

    // Shows `text`, which the box reads in place: the caller keeps it alive and unchanged until
    // it shows another text or the box goes away, and calls showText again after each change.
    void showText(const std::string& text);
    // The text given to showText has lost `dropped` bytes at its front and then grown at its end.
    // Only what changed is indexed and counted again; the selection stays on its bytes while they
    // are there, and a view of the end follows the end.
    void textAppended(std::size_t dropped);
    // Shows a text of the box's own.
    void setText(std::string text);
    std::string_view text() const { return text_; }
    // Whether lines of the text are still to be indexed.
    bool loading() const { return !lines_.complete; }

    // The detail views above the box; the box takes ownership. None: the box alone.
    void setTopWidget(QWidget* widget);
    QWidget* topWidget() const { return top_; }

    // The width given to the detail views and the box: the viewport's minus 32, at least 0.
    int contentWidth() const;
    // Characters a row holds, and the rows of the wrapped text indexed so far.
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
    // Selects from `anchor` to `cursor` (byte offsets); the same offset twice selects nothing.
    void selectBytes(std::size_t anchor, std::size_t cursor);
    std::size_t cursor() const { return cursor_; }

    // For assistive tools, which count in characters: the text's characters, the conversions,
    // the line around a byte offset (start and end, before its line feed), a character's place
    // in the viewport, the byte offset under a point of the viewport, and scrolling to an offset.
    std::size_t characterCount() const;
    std::size_t characterOfOffset(std::size_t offset) const;
    std::size_t offsetOfCharacter(std::size_t character) const;
    std::pair<std::size_t, std::size_t> lineAround(std::size_t offset) const;
    QRect characterRect(std::size_t offset) const;
    std::size_t offsetAt(QPoint point) const;
    void scrollToOffset(std::size_t offset);

signals:
    // The whole text is indexed.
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
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(std::string_view text);
    void indexSlice();
    void reserveFor(std::size_t firstLines);
    void measureFont();
    // The rows of the lines from `firstLine` on; all of them after a change of width.
    void countRows(std::size_t firstLine);
    void relayout(bool repaint = true);
    void placeTop();
    int topHeight() const;
    void selectionChanged();
    std::pair<std::uint64_t, std::size_t> rowAndColumnOf(std::size_t offset) const;
    // The line that holds `row`, by the rows' running totals.
    std::size_t lineOfRow(std::uint64_t row) const;

    std::string owned_;
    const std::string* source_ = nullptr; // the caller's text, which showText reads in place
    std::string_view text_;
    OutputLines lines_;
    QBasicTimer indexing_;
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
