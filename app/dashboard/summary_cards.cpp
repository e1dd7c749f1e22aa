/*
 * Turns a Summary, which nests lines in groups and groups in cards, into widgets, and provides the
 * `answer` helpers that read JSON and return none or null for a missing member or a wrong type.
 * setSummary() picks the cheapest way: an equal summary changes nothing, one of the same shape
 * goes to update(), which only replaces texts, and another goes to build(), which makes the
 * widgets anew. shown_ mirrors the nesting of summary_ index by index, and update() depends on
 * that.
 */
#include "app/dashboard/summary_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

SummaryGroup summaryLine(std::string text, SummaryLine::Look look)
{
    return {.lines = {{.text = std::move(text), .look = look}}};
}

namespace answer {

// A body that does not parse and one whose top level is not an object, such as `[1]`, both give an
// empty object, so the readers below simply find no members.
json::Value parseObject(std::string_view body)
{
    auto parsed = json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return json::Value::object();
    return std::move(*parsed);
}

// The pointer refers into `value` and is valid only while that lives unchanged. A member whose
// value is JSON null is found too; the typed readers then turn it down.
const json::Value* member(const json::Value& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json::Value& value, std::string_view key)
{
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> flag(const json::Value& value, std::string_view key)
{
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

const json::Value* object(const json::Value& value, std::string_view key)
{
    const json::Value* found = member(value, key);
    return found != nullptr && found->is_object() ? found : nullptr;
}

const json::Value* array(const json::Value& value, std::string_view key)
{
    const json::Value* found = member(value, key);
    return found != nullptr && found->is_array() ? found : nullptr;
}

// Both bounds are inclusive: with least 0, the value 0 is accepted and -1 gives none. A number
// outside the range is rejected, not clamped.
std::optional<std::int64_t> integer(const json::Value& value, std::string_view key, std::int64_t least,
                                    std::int64_t most)
{
    const json::Value* found = member(value, key);
    if (found == nullptr)
        return std::nullopt;
    std::int64_t number = 0;
    if (found->is_number_unsigned()) {
        const auto n = found->get<std::uint64_t>();
        // Checked before the cast, which could otherwise produce a negative number:
        // 9223372036854775808 is one above the signed maximum and gives none.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        number = static_cast<std::int64_t>(n);
    } else if (found->is_number_integer()) {
        number = found->get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    if (number < least || number > most)
        return std::nullopt;
    return number;
}

// One element that is not a string discards the whole list, while an empty array gives an empty
// vector and not none.
std::optional<std::vector<std::string>> texts(const json::Value& value, std::string_view key)
{
    const json::Value* list = array(value, key);
    if (list == nullptr)
        return std::nullopt;
    std::vector<std::string> items;
    items.reserve(list->size());
    for (const json::Value& item : *list) {
        if (!item.is_string())
            return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

// An empty string counts as missing, so the fallback replaces it as well.
std::string textOr(const json::Value& value, std::string_view key, std::string_view fallback)
{
    auto found = text(value, key);
    if (!found || found->empty())
        return std::string(fallback);
    return std::move(*found);
}

// The separator goes only between items: "a" and "b" with ", " give "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

// Computes each key once and sorts pairs of key and position, which makes a plain sort keep equal
// keys in order. Keys "b", "a", "b" become (b,0), (a,1), (b,2) and give the entries 1, 0, 2. The
// pointers are dereferenced, so none may be null.
std::vector<const json::Value*> orderedBy(std::vector<const json::Value*> entries,
                                          const std::function<std::string(const json::Value&)>& key)
{
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(key(*entries[i]), i); // the position keeps equal keys in order
    std::ranges::sort(keys);
    std::vector<const json::Value*> ordered;
    ordered.reserve(entries.size());
    for (const auto& [text, i] : keys)
        ordered.push_back(entries[i]);
    return ordered;
}

// Counts UTF-8 characters, not bytes, so the cut does not fall inside one. For "äb" and a count of
// 1, the first byte moves `end` to 1 and its continuation byte moves it to 2, which gives "ä". A
// count beyond the text's length returns all of it.
std::string prefix(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end; // the rest of a character of several bytes
    }
    return std::string(text.substr(0, end));
}

} // namespace answer

namespace {

QLabel* lineLabel(const SummaryLine& line, QWidget* parent)
{
    QLabel* label = plainLabel(QString::fromStdString(line.text), parent);
    // Only a headline keeps the parent's font size; the other looks use the caption size.
    QFont font = line.look == SummaryLine::Look::headline ? parent->font() : style::captionFont(parent->font());
    font.setBold(line.look == SummaryLine::Look::bold || line.look == SummaryLine::Look::headline);
    label->setFont(font);
    label->setProperty("secondary", line.look == SummaryLine::Look::secondary);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

void setText(QLabel* label, const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    if (label->text() != shown)
        label->setText(shown); // clears this label's selection only
}

} // namespace

SummaryView::SummaryView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

// built_ guards the first call, because an empty first summary would equal the default summary_
// and no build would be recorded.
void SummaryView::setSummary(Summary summary)
{
    if (built_ && summary == summary_)
        return;
    if (built_ && sameShape(summary, summary_)) {
        // update() has to read the new summary before the move below takes its contents.
        update(summary);
        summary_ = std::move(summary);
        return;
    }
    summary_ = std::move(summary);
    build();
}

// The shape is whatever decides which widgets exist and how they are laid out: the counts, the
// spacing, each line's look, and whether a title or label is present. A value going from "3" to
// "4" keeps it; a label going from empty to "CPU" changes it, since that line then needs a row
// with two labels.
bool SummaryView::sameShape(const Summary& a, const Summary& b)
{
    const auto sameLine = [](const SummaryLine& x, const SummaryLine& y) {
        return x.look == y.look && x.label.empty() == y.label.empty();
    };
    const auto sameGroup = [&](const SummaryGroup& x, const SummaryGroup& y) {
        return x.spacing == y.spacing && std::ranges::equal(x.lines, y.lines, sameLine);
    };
    const auto sameCard = [&](const SummaryCard& x, const SummaryCard& y) {
        return x.title.empty() == y.title.empty() && std::ranges::equal(x.groups, y.groups, sameGroup);
    };
    return std::ranges::equal(a, b, sameCard);
}

void SummaryView::build()
{
    // takeAt hands over only the layout item, while the card still belongs to this widget, so both
    // are deleted. The labels go with their card, which is why shown_ must be cleared before it is
    // used again.
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_.clear();
    for (const SummaryCard& card : summary_) {
        auto* panel = new Card(QString::fromStdString(card.title), this);
        Shown shown;
        // Stays null if the card has no such label; update() tests for that.
        shown.title = panel->findChild<QLabel*>(QStringLiteral("card-title"), Qt::FindDirectChildrenOnly);
        if (shown.title != nullptr)
            shown.title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        for (const SummaryGroup& group : card.groups) {
            auto* block = new QWidget(panel);
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(group.spacing);
            // Added for each group, even one without lines, so that the indices match those of the
            // summary.
            auto& labels = shown.lines.emplace_back();
            for (const SummaryLine& line : group.lines) {
                QLabel* value = lineLabel(line, block);
                QLabel* label = nullptr;
                if (line.label.empty()) {
                    lines->addWidget(value);
                } else {
                    auto* row = new QWidget(block);
                    auto* parts = new QHBoxLayout(row);
                    parts->setContentsMargins(0, 0, 0, 0);
                    label = lineLabel({.text = line.label, .look = line.look}, row);
                    value->setParent(row);
                    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    // Equal stretch shares the row evenly between label and value, and each wraps
                    // within its part.
                    parts->addWidget(label, 1);
                    parts->addWidget(value, 1);
                    lines->addWidget(row);
                }
                // The first pointer is null for a line without a label, and update() skips it
                // then.
                labels.emplace_back(label, value);
            }
            panel->addWidget(block);
        }
        shown_.push_back(std::move(shown));
        column_->addWidget(panel);
    }
    built_ = true;
}

// Indexes shown_ without bounds checks, so `next` must have the same shape as the summary the
// widgets were built from; setSummary() makes sure of that.
void SummaryView::update(const Summary& next)
{
    for (std::size_t c = 0; c < next.size(); ++c) {
        Shown& shown = shown_[c];
        if (shown.title != nullptr)
            setText(shown.title, next[c].title);
        for (std::size_t g = 0; g < next[c].groups.size(); ++g)
            for (std::size_t l = 0; l < next[c].groups[g].lines.size(); ++l) {
                const SummaryLine& line = next[c].groups[g].lines[l];
                auto [label, value] = shown.lines[g][l];
                if (label != nullptr)
                    setText(label, line.label);
                setText(value, line.text);
            }
    }
}

} // namespace qb
