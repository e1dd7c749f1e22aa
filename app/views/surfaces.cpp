/*
 * Builds and paints the widgets that pages are put together from, with children owned through Qt's
 * parent links. Painted surfaces ask for their colours at paint time, so a palette change reaches
 * them with the next repaint; the rules in a form carry a colour of their own and are given a new
 * one instead. GroupedForm stacks captions, groups and notes in one outer layout and sends rows to
 * the group started last, so calls must come in the order things appear. FormGroup pairs each row
 * with its rule and works out again which rules show when a row is added, shown or hidden.
 */
#include "app/views/surfaces.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/views/icons.h"
#include "app/views/style.h"

namespace qb {

// The function is kept and called in each paint, so whatever it captures must outlive the panel,
// and it must not be empty.
TintedPanel::TintedPanel(std::function<QColor(const QPalette&)> colour, double opacity, QWidget* parent)
    : QWidget(parent)
    , colour_(std::move(colour))
    , opacity_(opacity)
{
}

void TintedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_(palette());
    // Replaces the alpha that the colour came with; the two are not multiplied.
    fill.setAlphaF(static_cast<float>(opacity_));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, fill);
}

namespace {

void paintCard(QWidget& widget, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = widget.palette();
    // The pen is centred on its path, hence the half-pixel inset: on a widget 100 wide the path
    // runs from 0.5 to 99.5, and the line fills 0 to 1 and 99 to 100 without being clipped.
    painter.setPen(QPen(style::tone(style::Tone::cardOutline, palette), 1));
    painter.setBrush(style::tone(style::Tone::cardFill, palette));
    // The hairline lies inside the edge.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A symbol painted in the table's gray at paint time, so that it follows the palette.
class SymbolView : public QWidget {
public:
    SymbolView(std::string_view symbol, int side, QWidget* parent)
        : QWidget(parent)
        , icon_(icons::symbol(symbol, style::Tone::gray))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
};

// Wraps, but asks for the width of its longest line.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A wrapping QLabel by itself suggests a narrower, several-line shape. This measures the text
    // unwrapped and takes the larger width: text 300 wide with contents margins of 4 and 4 and a
    // margin of 2 asks for at least 312. The height is then the one for that width. It is a hint,
    // so a tight layout can still make the label wrap.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = std::max(QLabel::sizeHint().width(), fontMetrics().size(0, text()).width() + margins.left() +
                                                                   margins.right() + 2 * margin());
        return {width, heightForWidth(width)};
    }
};

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    // A dynamic property for the style sheet to select on, set before the label is first shown, so
    // that no repolish is needed.
    label->setProperty("secondary", true);
    return label;
}

} // namespace

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, because the default format would guess from the text whether it is
    // rich.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new WrappingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent, CaptionTone tone)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(style::captionFont(label->font()));
    label->setWordWrap(true);
    label->setProperty(tone == CaptionTone::warning ? "warning" : "secondary", true);
    return label;
}

Card::Card(const QString& title, QWidget* parent) : Card(title, Metrics{}, parent) {}

Card::Card(const QString& title, Metrics metrics, QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this))
{
    body_->setContentsMargins(metrics.padding, metrics.padding, metrics.padding, metrics.padding);
    body_->setSpacing(metrics.lineSpacing);
    if (!title.isEmpty()) {
        QLabel* heading = secondaryLabel(title, this);
        heading->setObjectName(QStringLiteral("card-title"));
        QFont font = style::captionFont(this->font());
        font.setBold(true);
        heading->setFont(font);
        body_->addWidget(heading);
    }
    // Maximum makes the height hint an upper limit: a card grows in width, while spare height goes
    // to its neighbours.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::addWidget(QWidget* widget)
{
    body_->addWidget(widget);
}

QLabel* Card::addText(const QString& text)
{
    QLabel* line = plainLabel(text, this);
    line->setFont(style::captionFont(font()));
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body_->addWidget(line);
    return line;
}

void Card::paintEvent(QPaintEvent* /*event*/)
{
    paintCard(*this, 12);
}

namespace {

// One group of a form: a card with rules between its rows.
class FormGroup : public QWidget {
public:
    explicit FormGroup(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 2, 12, 2);
        layout->setSpacing(0);
    }

    void addRow(QWidget* row)
    {
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        QWidget* rule = nullptr;
        // The first row gets no rule, so three rows make five layout items: row, rule, row, rule,
        // row.
        if (layout->count() > 0) {
            rule = new QWidget(this);
            rule->setObjectName(QStringLiteral("form-rule"));
            rule->setFixedHeight(1);
            // The rule has no painting of its own: the background fill uses the Window role, which
            // is set to the separator colour below.
            rule->setAutoFillBackground(true);
            QPalette palette = rule->palette();
            palette.setColor(QPalette::Window, style::tone(style::Tone::separator, this->palette()));
            rule->setPalette(palette);
            layout->addWidget(rule);
        }
        layout->addWidget(row);
        // These are plain pointers, read again in each later arrangeRules, so a row must be hidden
        // and not deleted while the group lives.
        rows_.push_back({rule, row});
        arrangeRules();
    }

    // A rule stands between two shown rows only.
    void arrangeRules()
    {
        // Becomes true at the first shown row and stays so. With A shown, B hidden and C shown,
        // B's rule hides and C's stays, as A is above it; with A hidden too, C has no rule.
        // isHidden is the row's own flag, so this also works before the form is on screen.
        bool rowAbove = false;
        for (const auto& [rule, row] : rows_) {
            if (rule != nullptr)
                rule->setHidden(!rowAbove || row->isHidden());
            rowAbove = rowAbove || !row->isHidden();
        }
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override { paintCard(*this, 10); }

    void changeEvent(QEvent* event) override
    {
        // The rules hold a colour set explicitly, which a new palette would not replace. The
        // search stops at direct children, so widgets inside rows are left alone.
        if (event->type() == QEvent::PaletteChange)
            for (QWidget* rule : findChildren<QWidget*>(QStringLiteral("form-rule"), Qt::FindDirectChildrenOnly)) {
                QPalette palette = rule->palette();
                palette.setColor(QPalette::Window, style::tone(style::Tone::separator, this->palette()));
                rule->setPalette(palette);
            }
        QWidget::changeEvent(event);
    }

private:
    std::vector<std::pair<QWidget*, QWidget*>> rows_; // each row with the rule above it, if any
};

} // namespace

GroupedForm::GroupedForm(QWidget* parent) : QWidget(parent), outer_(new QVBoxLayout(this))
{
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(6);
}

void GroupedForm::addSection(const QString& title)
{
    // Extra space separates a group from the one before; the first section starts flush with the
    // top.
    if (group_ != nullptr)
        outer_->addSpacing(12);
    if (!title.isEmpty()) {
        QLabel* caption = secondaryLabel(title, this);
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        caption->setFont(font);
        caption->setContentsMargins(4, 0, 0, 0);
        outer_->addWidget(caption);
    }
    // From here on rows go to the new group. Earlier groups stay in the layout but can no longer
    // be added to.
    group_ = new FormGroup(this);
    outer_->addWidget(group_);
}

QVBoxLayout* GroupedForm::group()
{
    if (group_ == nullptr)
        addSection();
    return static_cast<QVBoxLayout*>(group_->layout());
}

QWidget* GroupedForm::addRow(const QString& label, QWidget* control)
{
    // Called for its side effect: without a section yet, it starts an untitled one. It must come
    // first, since group_ is the row's parent and is dereferenced below.
    group();
    auto* row = new QWidget(group_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(12);
    QLabel* text = plainLabel(label, row);
    // With a buddy, an '&' in the label marks a shortcut key that moves the focus to the control.
    text->setBuddy(control);
    layout->addWidget(text, 1);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Named by its label, and so is the part of it that takes the focus.
    for (QWidget* named : {control, control->focusProxy()})
        if (named != nullptr && named->accessibleName().isEmpty())
            named->setAccessibleName(label);
    static_cast<FormGroup*>(group_)->addRow(row);
    return row;
}

QWidget* GroupedForm::addWideRow(QWidget* widget)
{
    group();
    auto* row = new QWidget(group_);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->addWidget(widget);
    static_cast<FormGroup*>(group_)->addRow(row);
    return row;
}

void GroupedForm::setRowShown(QWidget* row, bool shown)
{
    // Unequal means nothing to do: for shown = true, a row that isn't hidden gives false != true
    // and returns.
    if (row->isHidden() != shown)
        return;
    row->setHidden(!shown);
    // The row's parent is the group it was added to, which is why no form is needed here.
    if (auto* group = dynamic_cast<FormGroup*>(row->parentWidget()))
        group->arrangeRules();
}

void GroupedForm::addNote(const QString& note)
{
    // Goes to the end of the outer layout, so a note must be added before the next section starts.
    QLabel* text = secondaryLabel(note, this);
    text->setWordWrap(true);
    text->setFont(style::captionFont(font()));
    text->setContentsMargins(4, 0, 4, 0);
    outer_->addWidget(text);
}

Placeholder::Placeholder(std::string_view symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
    , title_(plainLabel(title, this))
    , description_(secondaryLabel(description, this))
    , actions_(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // Equal stretches here and at the end keep the content centred vertically.
    layout->addStretch(1);
    auto* image = new SymbolView(symbol, 44, this);
    image->setObjectName(QStringLiteral("placeholder-symbol"));
    layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    title_->setFont(style::headlineFont(font()));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(description_);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 8, 0, 0);
    actions->setSpacing(8);
    // Hidden until addAction is called, so that an empty row takes up no space.
    actions_->hide();
    layout->addWidget(actions_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Placeholder::setTexts(const QString& title, const QString& description)
{
    if (title_->text() != title)
        title_->setText(title);
    if (description_->text() != description)
        description_->setText(description);
}

void Placeholder::addAction(QWidget* button)
{
    // The layout makes the button a child of the actions row, which then owns it.
    actions_->layout()->addWidget(button);
    actions_->show();
}

} // namespace qb
