/*
 * Turns parsed JSON answers into values that can be shown, and draws summaries as a column of
 * cards whose lines can be selected and copied. The answer helpers read a member by key and report
 * a missing or mistyped one as null or an empty optional, so callers need no type checks of their
 * own. SummaryView takes a whole Summary at a time and either rewrites the texts of the widgets it
 * has or builds them anew. Each SummaryText caches one text layout, which sizing, painting and hit
 * testing share and which is made again when the width, text or font changes.
 */
#include "app/dashboard/details/summary_cards.h"

#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

SummaryGroup summaryLine(std::string text, SummaryLine::Look look)
{
    return {.lines = {{.text = std::move(text), .look = look}}};
}

namespace answer {

// Text that does not parse and valid JSON of another kind, such as [1] or null, both give an empty
// object, in which every later lookup finds nothing.
json::Value parseObject(std::string_view body)
{
    auto parsed = json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return json::Value::object();
    return std::move(*parsed);
}

// The pointer leads into value itself, so it holds only while that value lives and is not changed.
// The typed readers below all go through here.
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

// Both bounds are inclusive. A number outside them is refused, not clamped, and a floating-point
// number such as 3.0 is refused too.
std::optional<std::int64_t> integer(const json::Value& value, std::string_view key, std::int64_t least,
                                    std::int64_t most)
{
    const json::Value* found = member(value, key);
    if (found == nullptr)
        return std::nullopt;
    std::int64_t number = 0;
    if (found->is_number_unsigned()) {
        const auto n = found->get<std::uint64_t>();
        // Without this check the cast could turn a huge number into a small negative one that
        // passes the range test: 18446744073709551615 would become -1 and be accepted where least
        // is -10.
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

// All or nothing: one item that is not a string, as in ["a", 1], rejects the whole list. An empty
// list gives an empty vector, which callers can tell from a missing one.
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

// A missing member, one that is not a string and an empty string all give the fallback.
std::string textOr(const json::Value& value, std::string_view key, std::string_view fallback)
{
    auto found = text(value, key);
    if (!found || found->empty())
        return std::string(fallback);
    return std::move(*found);
}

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

// Calls key once for each entry and sorts the results with their positions, then picks the entries
// in that order. Keys "b", "a", "a" sort to positions 1, 2, 0. The entries must not be null, since
// each is dereferenced.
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

} // namespace answer

namespace {

using Look = SummaryLine::Look;

SummaryText* lineText(const SummaryLine& line, QWidget* parent)
{
    auto* text = new SummaryText(QString::fromStdString(line.text), parent);
    // Headlines keep the parent's font size and the other looks take the caption size, so the
    // parent must have its font before the line is made.
    QFont font = line.look == Look::headline ? parent->font() : style::captionFont(parent->font());
    font.setBold(line.look == Look::bold || line.look == Look::headline);
    text->setFont(font);
    text->setSecondary(line.look == Look::secondary);
    return text;
}

// A text that the user reads as one piece: the whole line while it fits.
constexpr int leastWidth = 40;

// Assistive tools read a line as static text, as they read a label; its name is the text.
QAccessibleInterface* accessibleLine(const QString& className, QObject* object)
{
    // The class name is compared as a string with its namespace, so renaming either one without
    // changing this literal loses the role without a compile error. Null declines the object.
    if (className != QLatin1String("qb::SummaryText") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
}

} // namespace

SummaryText::SummaryText(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    // A click gives the line the keyboard focus, which Copy and Select All need to arrive here;
    // the Tab key passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    static std::once_flag once;
    // Accessibility factories serve the whole process, so the first line made installs this one
    // for all of them.
    std::call_once(once, [] { QAccessible::installFactory(accessibleLine); });
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, without which a wrapped line would get only the height of
    // its unwrapped text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SummaryText::setText(const QString& text)
{
    // Setting the same text again must not reach the reset below, or a refresh would drop the
    // user's selection.
    if (text == text_)
        return;
    text_ = text;
    // The old positions may lie past the end of the new text.
    anchor_ = cursor_ = 0;
    // layOut raises every width to at least 1, so -1 never matches and forces a new layout.
    laidOutWidth_ = -1;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void SummaryText::setSecondary(bool secondary)
{
    secondary_ = secondary;
    update();
}

// Clamps both ends to the text: start 5 and length 10 in 8 characters select 5 to 8. A negative
// length puts the cursor before the anchor, so 3 and -2 select characters 1 and 2.
void SummaryText::setSelection(int start, int length)
{
    anchor_ = std::clamp(start, 0, static_cast<int>(text_.size()));
    cursor_ = std::clamp(start + length, 0, static_cast<int>(text_.size()));
    update();
}

QString SummaryText::selectedText() const
{
    return text_.mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

// Wraps the text to width and returns its height. The result stays in layout_ for painting and hit
// testing, and asking for the same width again costs nothing. Whatever affects the wrapping must
// reset laidOutWidth_, or the old lines remain in use.
int SummaryText::layOut(int width) const
{
    width = std::max(width, 1);
    if (width == laidOutWidth_)
        return laidOutHeight_;
    QString shown = text_;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator); // a line break of the layout, one character as well
    layout_.setText(shown);
    layout_.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout_.endLayout();
    laidOutWidth_ = width;
    // Rounds up so that the last line is not cut, 43.2 giving 44, and keeps at least one line's
    // height for an empty text.
    laidOutHeight_ = static_cast<int>(std::ceil(std::max(y, metrics.height())));
    return laidOutHeight_;
}

int SummaryText::heightForWidth(int width) const
{
    return layOut(width);
}

QSize SummaryText::sizeHint() const
{
    // Rounded up with a pixel to spare, so that 57.3 gives 59 and the text does not wrap at its
    // own ideal width.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1;
    return {width, layOut(width)};
}

// As narrow as a few characters, and as low as the text on its whole width: a layout gives it the
// height that its width needs (heightForWidth), so that the lines it wraps onto at the least width
// do not raise the least height of everything around it.
QSize SummaryText::minimumSizeHint() const
{
    const QSize ideal = sizeHint();
    return {std::min(ideal.width(), leastWidth), ideal.height()};
}

void SummaryText::paintEvent(QPaintEvent* /*event*/)
{
    // A size hint may have left the shared layout at another width, so it is brought back to the
    // real one before drawing.
    layOut(width());
    QPainter painter(this);
    const QPalette& colours = palette();
    // Being disabled outranks the secondary look.
    painter.setPen(!isEnabled() ? style::disabledText(colours)
                   : secondary_ ? style::secondaryText(colours)
                                : colours.color(QPalette::WindowText));
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange selected;
        selected.start = std::min(anchor_, cursor_);
        selected.length = std::abs(cursor_ - anchor_);
        selected.format.setBackground(colours.brush(QPalette::Highlight));
        selected.format.setForeground(colours.brush(QPalette::HighlightedText));
        selections.push_back(selected);
    }
    layout_.draw(&painter, {0, 0}, selections);
}

// Gives the position in the text nearest to a point in the widget. A point above the text falls on
// the first line and one below it on the last, so a drag may leave the widget.
int SummaryText::positionAt(QPointF point) const
{
    layOut(width());
    if (layout_.lineCount() == 0)
        return 0;
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        if (point.y() < line.y() + line.height() || i == layout_.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return static_cast<int>(text_.size());
}

void SummaryText::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    cursor_ = positionAt(event->position());
    // With Shift the anchor stays where it was, so the click extends the selection; a plain click
    // puts both ends together, which selects nothing.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    selecting_ = true;
    update();
}

void SummaryText::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_)
        return QWidget::mouseMoveEvent(event);
    cursor_ = positionAt(event->position());
    update();
}

void SummaryText::mouseReleaseEvent(QMouseEvent* event)
{
    selecting_ = false;
    QWidget::mouseReleaseEvent(event);
}

void SummaryText::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        // With nothing selected the key is still consumed, but the clipboard keeps what it held.
        if (anchor_ != cursor_)
            QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        setSelection(0, static_cast<int>(text_.size()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void SummaryText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The cached lines were measured in the old font, and the layout around this widget needs
        // its new size.
        laidOutWidth_ = -1;
        updateGeometry();
    }
    // The text colour is chosen while painting, so a repaint is enough.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

SummaryView::SummaryView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

// An equal summary changes nothing, one of the same shape only has its texts replaced, and any
// other rebuilds the widgets. The first two keep selections on unchanged lines, which matters when
// summaries are refreshed often.
void SummaryView::setSummary(Summary summary)
{
    if (built_ && summary == summary_)
        return;
    if (built_ && sameShape(summary, summary_)) {
        update(summary);
        summary_ = std::move(summary);
        return;
    }
    summary_ = std::move(summary);
    build();
}

// Compares what build fixes in the widgets: the numbers of cards, groups and lines, the spacing,
// the looks, and whether titles and labels are present. A label going from "a" to "b" keeps the
// shape, while one going from empty to "a" does not, as it needs a new widget. Anything else that
// build comes to depend on must be compared here too.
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
    // Taking an item out of the layout leaves its widget alive, so both are deleted; the panel
    // takes its child lines with it.
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers kept here led to the widgets just deleted.
    shown_.clear();
    for (const SummaryCard& card : summary_) {
        auto* panel = new Card(QString::fromStdString(card.title), this);
        Shown shown;
        // Null when the card has no such label among its direct children; update checks for that
        // as well.
        shown.title = panel->findChild<QLabel*>(QStringLiteral("card-title"), Qt::FindDirectChildrenOnly);
        if (shown.title != nullptr)
            shown.title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        for (const SummaryGroup& group : card.groups) {
            auto* block = new QWidget(panel);
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(group.spacing);
            auto& labels = shown.lines.emplace_back();
            for (const SummaryLine& line : group.lines) {
                SummaryText* value = lineText(line, block);
                SummaryText* label = nullptr;
                if (line.label.empty()) {
                    lines->addWidget(value);
                } else {
                    auto* row = new QWidget(block);
                    auto* parts = new QHBoxLayout(row);
                    parts->setContentsMargins(0, 0, 0, 0);
                    label = lineText({.text = line.label, .look = line.look}, row);
                    // The line was made as a child of block, from which it took its font, and now
                    // moves into the row that holds the pair.
                    value->setParent(row);
                    // The label takes the spare width and wraps when it must, while the value
                    // stays at the right edge.
                    parts->addWidget(label, 1);
                    parts->addWidget(value, 0, Qt::AlignRight);
                    lines->addWidget(row);
                }
                // Added in the order of the summary, so that update finds each pair by the same
                // group and line index; label is null for a line without one.
                labels.emplace_back(label, value);
            }
            panel->addWidget(block);
        }
        shown_.push_back(std::move(shown));
        column_->addWidget(panel);
    }
    built_ = true;
}

// Needs a summary of the same shape as the one built: the indices into shown_ are not checked, and
// looks and spacing are left as they are.
void SummaryView::update(const Summary& next)
{
    for (std::size_t c = 0; c < next.size(); ++c) {
        Shown& shown = shown_[c];
        const QString title = QString::fromStdString(next[c].title);
        if (shown.title != nullptr && shown.title->text() != title)
            shown.title->setText(title);
        for (std::size_t g = 0; g < next[c].groups.size(); ++g)
            for (std::size_t l = 0; l < next[c].groups[g].lines.size(); ++l) {
                const SummaryLine& line = next[c].groups[g].lines[l];
                auto [label, value] = shown.lines[g][l];
                if (label != nullptr)
                    label->setText(QString::fromStdString(line.label));
                value->setText(QString::fromStdString(line.text)); // keeps the selection of an unchanged line
            }
    }
}

} // namespace qb
