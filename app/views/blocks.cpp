/*
 * Draws the small dashboard widgets and icons, and adds hover, click and accessibility behaviour
 * to widgets that other code builds. Hover and selection work through event filters: one filter on
 * the application gives buttons a HoverEffect when the pointer first enters them, and one filter
 * per selectable row turns presses, releases and keys into calls of a callback. The accessibility
 * factory recognises a selectable row by a child object with a fixed name, so that child has to
 * exist before the row's interface is made. The badges repaint from values stored by their
 * setters, which return early when nothing changed.
 */
#include "app/views/blocks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <mutex>

#include "app/views/controls.h"
#include "app/views/icons.h"
#include "app/views/style.h"

namespace qb {

namespace {

// Decorations are invisible to assistive tools; a status badge is one text element.
class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

class StatusAccessible : public QAccessibleWidget {
public:
    explicit StatusAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        // Assistive tools get the whole title, read at the time of the query, even while the badge
        // draws it shortened. The cast holds because accessibleBlock makes this interface only for
        // the DashboardStatus class name.
        if (t == QAccessible::Name)
            return static_cast<const DashboardStatus*>(widget())->title();
        return QAccessibleWidget::text(t);
    }
};

// Marks a widget as a selectable row: SelectionClickHandler takes this name as a direct child of
// the row, and the accessibility code finds it by that name. Another object with the same name
// would be cast to the wrong type in selectPlainly.
const QString selectionHandlerName = QStringLiteral("qb-selection-clicks");

// Declared ahead because doAction needs it, while the handler class is defined further down.
void selectPlainly(QObject* handler);

// A selectable row or card: its press action selects it as a plain click does.
class SelectableRowAccessible : public QAccessibleWidget {
public:
    explicit SelectableRowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ListItem) {}
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (QObject* handler = widget()->findChild<QObject*>(selectionHandlerName, Qt::FindDirectChildrenOnly))
            selectPlainly(handler);
    }
};

// Qt calls this with an object and a class name; nullptr leaves the choice to other factories or
// to Qt's default. The row test comes first and ignores the class name, so a widget of whatever
// class counts as a selectable row once it has a handler, even an icon or a status badge.
QAccessibleInterface* accessibleBlock(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->findChild<QObject*>(selectionHandlerName, Qt::FindDirectChildrenOnly) != nullptr)
        return new SelectableRowAccessible(widget);
    if (className == QLatin1String("qb::DashboardIcon"))
        return new DecorationAccessible(widget);
    if (className == QLatin1String("qb::DashboardStatus"))
        return new StatusAccessible(widget);
    return nullptr;
}

// Called from the badge constructors and from handleSelectionClicks, so the factory is in place
// before their widgets are first queried. The once flag makes repeated calls do nothing.
void installAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(accessibleBlock); });
}

} // namespace

// Hover --------------------------------------------------------------------------------------

HoverEffect::HoverEffect(QObject* parent) : QGraphicsEffect(parent)
{
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // The animation only moves progress_; tint and scale are both derived from it, so they stay in
    // step.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
}

void HoverEffect::setHovering(bool hovering)
{
    hovering_ = hovering;
    follow();
}

void HoverEffect::setButtonEnabled(bool enabled)
{
    // Kept apart from hovering_: a button disabled under the pointer loses its highlight, and gets
    // it back when enabled again without a new Enter event.
    enabled_ = enabled;
    follow();
}

void HoverEffect::follow()
{
    // Read again at each change, so a changed motion setting takes effect with the next hover or
    // enable event.
    reduceMotion_ = style::reduceMotion();
    const qreal target = highlighted() ? 1.0 : 0.0;
    animation_.stop();
    if (reduceMotion_ || progress_ == target) {
        progress_ = target;
        update();
        return;
    }
    // Starts from the present progress, not from an end point. If the pointer leaves at 0.4, the
    // highlight eases from 0.4 to 0 without a jump.
    animation_.setStartValue(progress_);
    animation_.setEndValue(target);
    animation_.start();
}

qreal HoverEffect::currentTint() const
{
    return tintOpacity * progress_;
}

qreal HoverEffect::currentScale() const
{
    return reduceMotion_ ? 1.0 : 1.0 + (grownScale - 1.0) * progress_;
}

qreal HoverEffect::roomToGrow() const
{
    // A widget draws only inside its parent: the button grows no further than that allows.
    const auto* button = qobject_cast<const QWidget*>(parent());
    if (button == nullptr || button->parentWidget() == nullptr)
        return grownScale;
    const QRect frame = button->geometry();
    const QRect outer = button->parentWidget()->rect();
    const int across = std::min(frame.left() - outer.left(), outer.right() - frame.right());
    const int down = std::min(frame.top() - outer.top(), outer.bottom() - frame.bottom());
    if (across <= 0 || down <= 0 || frame.isEmpty())
        return 1.0;
    // The button grows about its centre, so half of the growth falls on each side; hence the
    // factor 2. A button of 100 × 30 with 1 pixel free beside it and 5 above and below may grow to
    // min(1.025, 1.02, 1.33) = 1.02. A button that touches its parent's edge on one side does not
    // grow at all.
    return std::min({grownScale, 1.0 + 2.0 * across / frame.width(), 1.0 + 2.0 * down / frame.height()});
}

QRectF HoverEffect::boundingRectFor(const QRectF& rect) const
{
    // Uses the full growth whatever the present progress, so the bounds stay the same while the
    // animation runs. For 100 × 30 that is 1.25 across and 0.375 down on each side, plus one pixel
    // for smoothed edges.
    const qreal dx = rect.width() * (grownScale - 1.0) / 2;
    const qreal dy = rect.height() * (grownScale - 1.0) / 2;
    return rect.adjusted(-dx - 1, -dy - 1, dx + 1, dy + 1);
}

void HoverEffect::draw(QPainter* painter)
{
    // At rest the button is drawn directly, without the detour through a pixmap.
    if (progress_ == 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal scale = std::min(currentScale(), roomToGrow());
    // Moves the origin to the centre, scales and moves back, so the button grows evenly to all
    // sides. The tint below is drawn under the same transform and therefore grows with it.
    painter->translate(bounds.center());
    painter->scale(scale, scale);
    painter->translate(-bounds.center());
    painter->drawPixmap(offset, source);
    QColor tint = style::accent();
    tint.setAlphaF(static_cast<float>(currentTint()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(bounds, 6, 6);
    painter->restore();
}

DashboardHoverButtonStyle::DashboardHoverButtonStyle(QWidget* root) : QObject(root), root_(root)
{
    setObjectName(QStringLiteral("qb-hover-style"));
    // Filtering at the application shows the events of all widgets, so buttons added to root later
    // need no registration; covers() then drops those outside root.
    qApp->installEventFilter(this);
}

DashboardHoverButtonStyle* DashboardHoverButtonStyle::apply(QWidget* root)
{
    // The empty name matches a child of any name, so a second call for the same root returns the
    // first filter instead of stacking another.
    if (auto* existing = root->findChild<DashboardHoverButtonStyle*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new DashboardHoverButtonStyle(root);
}

HoverEffect* DashboardHoverButtonStyle::effectOf(const QAbstractButton* button)
{
    // Null both for a button without an effect and for one with an effect of another class;
    // eventFilter tells the two apart.
    return qobject_cast<HoverEffect*>(button->graphicsEffect());
}

bool DashboardHoverButtonStyle::covers(const QWidget* widget) const
{
    // The pointer turns null when root is destroyed, and from then on no widget is covered.
    return root_ != nullptr && (widget == root_ || root_->isAncestorOf(widget));
}

bool DashboardHoverButtonStyle::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::EnabledChange)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !covers(button))
        return false;
    HoverEffect* effect = effectOf(button);
    if (effect == nullptr) {
        // An effect is made only on the first Enter; before that, Leave and EnabledChange have
        // nothing to update. setGraphicsEffect deletes the effect it replaces, hence the test for
        // an existing one.
        if (type != QEvent::Enter || button->graphicsEffect() != nullptr)
            return false; // a button with an effect of its own keeps it
        effect = new HoverEffect(button);
        button->setGraphicsEffect(effect);
    }
    // Set before the hover state, since a new effect assumes an enabled button: in the other
    // order, entering a disabled button would start the highlight.
    effect->setButtonEnabled(button->isEnabled());
    if (type != QEvent::EnabledChange)
        effect->setHovering(type == QEvent::Enter);
    // The event is only observed; the button still receives it.
    return false;
}

// Status badge --------------------------------------------------------------------------------

namespace {

constexpr int badgeSpacing = 5;
constexpr int dotSize = 6;
constexpr int miniSpinner = 10;

} // namespace

DashboardStatus::DashboardStatus(const QString& title, const QColor& color, bool working, QWidget* parent)
    : QWidget(parent)
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStatus(title, color, working);
}

void DashboardStatus::setStatus(const QString& title, const QColor& color, bool working)
{
    if (title == title_ && color == color_ && working == working_)
        return;
    // The size hint depends on the title and on the kind of indicator, not on the colour, so a
    // change of colour alone repaints without a new layout.
    const bool resized = title != title_ || working != working_;
    title_ = title;
    color_ = color;
    working_ = working;
    setAccessibleName(title);
    if (resized)
        updateGeometry();
    runSpinner();
    update();
}

QFont DashboardStatus::badgeFont() const
{
    QFont font = style::captionFont(this->font());
    font.setWeight(QFont::Medium);
    return font;
}

QSize DashboardStatus::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    const int indicator = working_ ? miniSpinner : dotSize;
    // Margin, indicator, gap, title, margin. A title 40 wide beside a dot gives 8 + 6 + 5 + 40 + 8
    // = 67; with the spinner it is 71. paintEvent and shownTitle use the same figures and have to
    // change together with these.
    const int width = 8 + indicator + badgeSpacing + metrics.horizontalAdvance(title_) + 8;
    const int height = 4 + std::max(metrics.height(), indicator) + 4;
    return {width, height};
}

QSize DashboardStatus::minimumSizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    const QSize full = sizeHint();
    const int indicator = working_ ? miniSpinner : dotSize;
    // The sample text sets how much of a title stays visible at the least. Taking the smaller of
    // both widths keeps a very short title's minimum from exceeding its size hint.
    const int least = 8 + indicator + badgeSpacing + metrics.horizontalAdvance(QStringLiteral("Wir…")) + 8;
    return {std::min(full.width(), least), full.height()};
}

void DashboardStatus::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QColor fill = color_;
    fill.setAlphaF(0.12F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes the ends full semicircles.
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);

    const int indicator = working_ ? miniSpinner : dotSize;
    const QRectF mark(8, (bounds.height() - indicator) / 2, indicator, indicator);
    if (working_) {
        paintSpinner(painter, mark, phase_, palette().color(QPalette::WindowText));
    } else {
        painter.setBrush(color_);
        painter.drawEllipse(mark);
    }
    painter.setFont(badgeFont());
    painter.setPen(palette().color(QPalette::WindowText));
    // Leaves the same width for the text as shownTitle reckons with. At 67 wide with a dot, the
    // mark ends at 14, the text starts at 19 and has 67 - 14 - 5 - 8 = 40.
    const QRectF text(mark.right() + badgeSpacing, 0, bounds.width() - mark.right() - badgeSpacing - 8,
                      bounds.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownTitle());
}

// Narrower than its title (a long status in a narrow sidebar), the title ends in an ellipsis. At
// its size hint, which rounds the title's width, the whole title shows.
QString DashboardStatus::shownTitle() const
{
    const int indicator = working_ ? miniSpinner : dotSize;
    const int room = width() - 8 - indicator - badgeSpacing - 8;
    const QFontMetrics metrics(badgeFont());
    if (metrics.horizontalAdvance(title_) <= room)
        return title_;
    return metrics.elidedText(title_, Qt::ElideRight, room);
}

void DashboardStatus::runSpinner()
{
    // Brings the timer in line with the state, so it can be called after any change: it starts one
    // only if none runs and stops one only if it does. A hidden badge has no timer and causes no
    // wake-ups; showEvent starts it again. A timer_ of 0 means that none is running.
    const bool run = working_ && isVisible();
    if (run && timer_ == 0)
        timer_ = startTimer(spinnerIntervalMs);
    if (!run && timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
}

void DashboardStatus::timerEvent(QTimerEvent* /*event*/)
{
    // Wraps to 0 after spinnerSteps - 1. The phase is not reset when the timer stops, so the
    // spinner goes on from where it was.
    phase_ = (phase_ + 1) % spinnerSteps;
    update();
}

void DashboardStatus::showEvent(QShowEvent* /*event*/)
{
    runSpinner();
}

void DashboardStatus::hideEvent(QHideEvent* /*event*/)
{
    runSpinner();
}

void DashboardStatus::changeEvent(QEvent* event)
{
    // badgeFont is derived from the widget's font, so a new font changes the size hint and the
    // layout has to ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// Icon badge ----------------------------------------------------------------------------------

DashboardIcon::DashboardIcon(std::string_view symbol, const QColor& color, QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    setFixedSize(30, 30);
    setSymbol(symbol, color);
}

void DashboardIcon::setSymbol(std::string_view symbol, const QColor& color)
{
    const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    if (name == symbol_ && color == color_)
        return;
    symbol_ = name;
    color_ = color;
    // Built here and kept, so painting does not look the symbol up each time.
    icon_ = icons::symbol(symbol, color);
    update();
}

void DashboardIcon::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(0.14F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // A semibold 15-point symbol is about 18 pixels across.
    icon_.paint(&painter, QRect(6, 6, 18, 18));
}

QIcon dashboardTrashIcon()
{
    return icons::symbol("trash", style::Tone::red);
}

// Two-part row --------------------------------------------------------------------------------

CompactInventoryRow::CompactInventoryRow(QWidget* information, QWidget* actions, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QSizePolicy takesTheRest(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Carries the flag over to the new policy, which starts without it; otherwise wrapping text
    // would no longer get its height from the width it is given.
    takesTheRest.setHeightForWidth(information->sizePolicy().hasHeightForWidth());
    information->setSizePolicy(takesTheRest);
    // Fixed across holds the actions at their size hint; their own vertical behaviour is kept.
    QSizePolicy ideal(QSizePolicy::Fixed, actions->sizePolicy().verticalPolicy());
    actions->setSizePolicy(ideal);
    // Aligned only vertically, so that the information takes the rest of the width and wraps there.
    layout->addWidget(information, 1, Qt::AlignVCenter);
    layout->addWidget(actions, 0, Qt::AlignVCenter);
}

// Network glyph -------------------------------------------------------------------------------

QPainterPath networkSidebarPath(const QRectF& rect)
{
    QPainterPath path;
    // The lines end on the circles' edges, not at their centres, so none shows inside the unfilled
    // nodes. The left circle has its centre at (3, 8) and radius 2.5; (5.18, 6.79) lies about 2.5
    // from it, towards the upper right node at (12, 3).
    path.moveTo(5.18, 6.79);
    path.lineTo(9.82, 4.21);
    path.moveTo(5.18, 9.21);
    path.lineTo(9.82, 11.79);
    path.addEllipse(QRectF(0.5, 5.5, 5, 5));
    path.addEllipse(QRectF(9.5, 0.5, 5, 5));
    path.addEllipse(QRectF(9.5, 10.5, 5, 5));
    QTransform transform;
    // Qt applies the call made last first: points are scaled, then moved. 0.0625 is 1/16, so in a
    // 32 × 32 rectangle at (10, 20) the design point (8, 8) becomes (16, 16) and lands at (26,
    // 36).
    transform.translate(rect.x(), rect.y());
    transform.scale(rect.width() * 0.0625, rect.height() * 0.0625);
    return transform.map(path);
}

namespace {

class NetworkGlyphEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State /*state*/) override
    {
        // Read at each paint, so the glyph takes up a changed palette without a new icon.
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4F);
        // A 16 × 16 frame, centred in the rectangle; the stroke scales with it.
        const qreal side = std::min(rect.width(), rect.height());
        const qreal scale = side / 16.0;
        // In a rectangle of 24 × 16 the side is 16 and the frame starts 4 from the left, so the
        // glyph is never stretched.
        const QRectF frame(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        QPen pen(color, 1.3 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(networkSidebarPath(frame));
        painter->restore();
    }

    QPixmap scaledPixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is changed again and returned.
            QPainter painter(&pixmap);
            paint(&painter, pixmap.rect(), mode, state);
        }
        // Set only after painting, so that paint() works in the pixmap's own pixels. Set earlier,
        // the painter would scale by the ratio as well and the glyph would run past the edges.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The engine holds no state, so a fresh one is a full copy.
    QIconEngine* clone() const override { return new NetworkGlyphEngine; }
};

} // namespace

QIcon networkSidebarIcon()
{
    // The icon takes ownership of the engine.
    return QIcon(new NetworkGlyphEngine);
}

// Selection clicks ----------------------------------------------------------------------------

SelectionModifiers selectionModifiers(Qt::KeyboardModifiers keys)
{
    const bool command = keys.testFlag(Qt::ControlModifier);
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    // Other keys are ignored: Ctrl with Alt counts as Ctrl alone.
    if (command && shift)
        return {.command = true, .shift = true};
    if (command)
        return {.command = true};
    if (shift)
        return {.shift = true};
    return {};
}

namespace {

class SelectionClickHandler : public QObject {
public:
    SelectionClickHandler(QWidget* row, std::function<void(SelectionModifiers)> select)
        : QObject(row)
        , row_(row)
        , select_(std::move(select))
    {
        setObjectName(selectionHandlerName);
        row->installEventFilter(this);
        // Without a focus policy the row could not get the key presses handled below. A policy
        // already set is kept.
        if (row->focusPolicy() == Qt::NoFocus)
            row->setFocusPolicy(Qt::StrongFocus);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != row_)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: { // the second click of a quick pair is a click too
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Pressing another button while the left one is held clears the flag, so the left
            // release that follows does not select.
            pressed_ = mouse->button() == Qt::LeftButton;
            if (pressed_)
                row_->setFocus(Qt::MouseFocusReason); // so that the keyboard goes on from here
            return pressed_;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_ || mouse->button() != Qt::LeftButton)
                return false;
            // Cleared before the callback, so each selection by mouse needs a press of its own.
            pressed_ = false;
            // Releasing outside the row cancels the click, as with a push button; the event is
            // consumed all the same.
            if (row_->rect().contains(mouse->position().toPoint()))
                select_(selectionModifiers(mouse->modifiers()));
            return true;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Key_Return is the main key and Key_Enter the one on the keypad. Modifiers count here
            // too, so Shift with Space selects as a Shift click does.
            if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            select_(selectionModifiers(key->modifiers()));
            return true;
        }
        default:
            return false;
        }
    }

    void selectPlainly() { select_({}); }

private:
    QWidget* row_;
    std::function<void(SelectionModifiers)> select_;
    bool pressed_ = false;
};

void selectPlainly(QObject* handler)
{
    // SelectionClickHandler has no Q_OBJECT, so qobject_cast cannot check the type; the cast
    // relies on the caller having found the object by selectionHandlerName.
    static_cast<SelectionClickHandler*>(handler)->selectPlainly();
}

} // namespace

void handleSelectionClicks(QWidget* row, std::function<void(SelectionModifiers)> select)
{
    installAccessibility();
    // Owned by the row through its parent. It has to exist before the query below, since the
    // factory tells a selectable row by this child.
    new SelectionClickHandler(row, std::move(select));
    // An interface made before (a name set on the row makes one) would lack the press action.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(row);
    // Qt caches one interface per object. Deleting an older one makes the next query run the
    // factory again, which now finds the handler. If there was none, the query above has just made
    // the right kind, and it stays.
    if (existing != nullptr && dynamic_cast<SelectableRowAccessible*>(existing) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace qb
