#pragma once

// The summary pages of the detail column: a container, the guest, an image, volume or network.
// Each page is a pure function from an engine's or the guest's JSON answer to cards of lines,
// shown by the one widget below. The answer is read as it stands, without decoding it into
// records: a member that is missing or of another type counts as missing, and an answer that
// is no JSON object reads as an empty object, so a page never shows an error.

#include <QTextLayout>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"
#include "shared/texts.h"

class QLabel;
class QVBoxLayout;

namespace qb {

// One line of a card, in caption type unless its look says otherwise. A line with a label is a
// labelled row: the label leading, the text as its value trailing.
struct SummaryLine {
    enum class Look { plain, bold, headline, secondary };

    std::string text{};
    Look look = Look::plain;
    std::string label{};

    bool operator==(const SummaryLine&) const = default;
};

// Lines that stand together, `spacing` apart: the lines of one mount, a sorted list of lines.
struct SummaryGroup {
    std::vector<SummaryLine> lines{};
    int spacing = 0;

    bool operator==(const SummaryGroup&) const = default;
};

// A card: its title, then its groups, 5 apart.
struct SummaryCard {
    std::string title{};
    std::vector<SummaryGroup> groups{};

    bool operator==(const SummaryCard&) const = default;
};

using Summary = std::vector<SummaryCard>;

// A group of one line.
SummaryGroup summaryLine(std::string text, SummaryLine::Look look = SummaryLine::Look::plain);

// The "—" of a missing value, which is no text to translate.
inline constexpr std::string_view missingValue = "\u2014";

// Reading an answer as it stands.
namespace answer {

// The answer as a JSON object; an empty object when it is not one.
json::Value parseObject(std::string_view body);

// The member `key` of `value` when `value` is an object that has it, else nullptr.
const json::Value* member(const json::Value& value, std::string_view key);

// The member as a string, a Boolean, an object or an array; nothing when it is missing or of
// another type.
std::optional<std::string> text(const json::Value& value, std::string_view key);
std::optional<bool> flag(const json::Value& value, std::string_view key);
const json::Value* object(const json::Value& value, std::string_view key);
const json::Value* array(const json::Value& value, std::string_view key);

// The member as an exact integer from `least` to `most`; a fraction, a number out of that range
// and any other type count as missing.
std::optional<std::int64_t> integer(const json::Value& value, std::string_view key, std::int64_t least,
                                    std::int64_t most);

// A list of strings; nothing when it is missing or holds anything but strings.
std::optional<std::vector<std::string>> texts(const json::Value& value, std::string_view key);

// The text or `fallback` when it is missing or empty.
std::string textOr(const json::Value& value, std::string_view key, std::string_view fallback = missingValue);

// The items with `separator` between them.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// The entries ordered by the text `key` gives for each, equal keys in their given order.
std::vector<const json::Value*> orderedBy(std::vector<const json::Value*> entries,
                                          const std::function<std::string(const json::Value&)>& key);

} // namespace answer

// One line of a card: plain text that wraps between words, and inside a word that is wider than
// the line (an ID, a path). Its text can be selected with the mouse (drag, Shift-click) and
// copied with Ctrl+C; Ctrl+A selects all of it. The selection stays until the text changes or
// another selection begins.
class SummaryText : public QWidget {
    Q_OBJECT
public:
    explicit SummaryText(const QString& text, QWidget* parent = nullptr);

    // Keeps the selection when the text stays the same.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text in the secondary colour.
    void setSecondary(bool secondary);
    bool secondary() const { return secondary_; }

    void setSelection(int start, int length);
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out for `width` unless it already is; returns its height.
    int layOut(int width) const;
    int positionAt(QPointF point) const;

    QString text_;
    bool secondary_ = false;
    int anchor_ = 0;
    int cursor_ = 0;
    bool selecting_ = false;
    mutable QTextLayout layout_;
    mutable int laidOutWidth_ = -1;
    mutable int laidOutHeight_ = 0;
};

// Shows a summary as a column of cards 8 apart, every text selectable. A new summary of the
// same shape (cards, groups, lines and their looks) only sets the texts that changed, so that a
// selection in the others stays; another shape builds the cards again.
class SummaryView : public QWidget {
    Q_OBJECT
public:
    explicit SummaryView(QWidget* parent = nullptr);

    void setSummary(Summary summary);
    const Summary& summary() const { return summary_; }

private:
    struct Shown {
        QLabel* title = nullptr;
        std::vector<std::vector<std::pair<SummaryText*, SummaryText*>>> lines; // per group: label (or none), text
    };

    static bool sameShape(const Summary& a, const Summary& b);
    void build();
    void update(const Summary& next);

    QVBoxLayout* column_;
    Summary summary_;
    std::vector<Shown> shown_;
    bool built_ = false;
};

} // namespace qb
