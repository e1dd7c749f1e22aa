/*
 * Paints the spinner, the switch and the segments of the picker by hand, and builds the stepper
 * from a spin box and two tool buttons. The state that counts stays in the Qt objects underneath
 * (a button's checked flag, the spin box's value, the button group's checked id) and is read back
 * from there. The spinner's phase and the knob's position are kept here for drawing, and a change
 * to either asks for a repaint. Stepper and picker pass on the signals of their inner objects, so
 * a change made by code is announced just as one made by the user.
 */
#include "app/views/controls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QSpinBox>
#include <QStyleOptionFocusRect>
#include <QToolButton>

#include <cmath>
#include <numbers>

#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

// Multiplies the alpha instead of setting it, so a colour that is already translucent does not
// become more solid: alpha 0.5 faded by 0.4 gives 0.2.
QColor faded(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

// A thin ring in the accent colour around a control that has the keyboard focus.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    QColor ring = style::accent();
    ring.setAlphaF(0.6F);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is two pixels wide and centred on its path, so the path moves in by one pixel to
    // keep the whole stroke inside the rectangle.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

} // namespace

// Spinner -------------------------------------------------------------------------------------

void paintSpinner(QPainter& painter, const QRectF& rect, int phase, const QColor& color)
{
    // The painter belongs to the caller: without save and restore, the moved origin and the pen
    // would leak into whatever it draws next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    painter.translate(rect.center());
    // At side 16 the radius is 8 and the pen 1.28 wide; at side 10 it would be 0.8, so the lower
    // bound of 1 applies.
    QPen pen(color, std::max(1.0, radius * 0.16), Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spinnerSteps; ++spoke) {
        // The spoke at the phase is darkest; those behind it fade.
        const int behind = (phase - spoke + spinnerSteps) % spinnerSteps;
        // At phase 0, spoke 0 has nothing behind it and keeps full strength, spoke 11 is 1 behind
        // (about 0.93) and spoke 1 is 11 behind (0.25). Adding spinnerSteps above keeps the
        // remainder from going negative.
        pen.setColor(faded(color, 1.0 - 0.75 * behind / (spinnerSteps - 1)));
        painter.setPen(pen);
        const qreal angle = 2 * std::numbers::pi * spoke / spinnerSteps;
        // Angle 0 points up and the spokes run clockwise, since y grows downwards: spoke 3 of 12
        // has the direction (1, 0), to the right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // The round cap reaches half a pen width past the end of the line, so the line stops that
        // much short of the radius.
        painter.drawLine(direction * radius * 0.52, direction * (radius - pen.widthF() / 2));
    }
    painter.restore();
}

// The values of Size are side lengths in pixels; sizeHint() answers side_ in both directions, and
// the fixed size policy holds a layout to it.
Spinner::Spinner(Size size, QWidget* parent) : QWidget(parent), side_(static_cast<int>(size))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(uiText("Lädt …"));
}

void Spinner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Draws in the largest centred square, so the spinner stays round if it is given another
    // shape.
    const qreal side = std::min(width(), height());
    paintSpinner(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), phase_,
                 style::secondaryText(palette()));
}

void Spinner::showEvent(QShowEvent* /*event*/)
{
    // A second show event without a hide in between must not start another timer: its id would
    // overwrite the first, which could then no longer be stopped.
    if (timer_ == 0)
        timer_ = startTimer(spinnerIntervalMs);
}

void Spinner::hideEvent(QHideEvent* /*event*/)
{
    if (timer_ != 0)
        killTimer(timer_);
    // Zero means stopped, both for spinning() and for the next show event. The phase is kept, so
    // the spinner goes on from where it stood.
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent* /*event*/)
{
    // Twelve steps of 80 ms make one turn in 960 ms. The timer id is not compared, as this class
    // starts just one timer.
    phase_ = (phase_ + 1) % spinnerSteps;
    update();
}

// Switch --------------------------------------------------------------------------------------

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    animation_.setDuration(120);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    // The animation moves the drawn knob and nothing else; the checked state has already changed
    // when it starts.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
}

// Qt calls this for setChecked(), but not when setChecked() runs inside nextCheckState(); that is
// what separates a jump from a slide. A running slide has to stop first, or its next tick would
// overwrite the position.
void Switch::checkStateSet()
{
    // Set from code: no slide, the knob is where the state says.
    animation_.stop();
    position_ = isChecked() ? 1 : 0;
    update();
}

// Runs on a click or the space bar. The base class flips the state first, because slide() takes
// its target from isChecked().
void Switch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    slide();
}

void Switch::slide()
{
    const qreal target = isChecked() ? 1 : 0;
    animation_.stop();
    if (style::reduceMotion()) {
        position_ = target;
        update();
        return;
    }
    // Starts from where the knob is drawn now, not from the far end: toggled back at 0.4, it
    // returns from 0.4 to 0 without a leap.
    animation_.setStartValue(position_);
    animation_.setEndValue(target);
    animation_.start();
}

void Switch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two pixels left free all round are the space that the focus ring is drawn in.
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal radius = track.height() / 2;
    const QColor off = style::tone(style::Tone::separator, palette());
    const QColor on = style::accent();
    // Mixes the two colours channel by channel, alpha included, by the knob's position: at 0.5 the
    // track is halfway between off and on, so colour and knob move together.
    QColor fill = QColor::fromRgbF(static_cast<float>(off.redF() + (on.redF() - off.redF()) * position_),
                                   static_cast<float>(off.greenF() + (on.greenF() - off.greenF()) * position_),
                                   static_cast<float>(off.blueF() + (on.blueF() - off.blueF()) * position_),
                                   static_cast<float>(off.alphaF() + (on.alphaF() - off.alphaF()) * position_));
    if (!isEnabled())
        fill = faded(fill, 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // At the hinted size of 40 by 24 the track is 36 by 20 and the knob 16 wide; x then runs from
    // 4 (off) to 20 (on), which leaves two pixels to the track's edge at either end.
    const qreal knob = track.height() - 4;
    const qreal x = track.left() + 2 + (track.width() - knob - 4) * position_;
    // The knob's shadow: the same circle 0.6 pixels lower. It comes first, so that the knob covers
    // all but its lower rim.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xF0, 0xF0, 0xF0));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), radius + 2);
}

QWidget* titledSwitch(Switch* toggle, const QString& title, SwitchSide side)
{
    // The row takes over the switch's parent, which must be read before the switch moves into the
    // row. The caller then places the returned row, not the switch, in its layout.
    auto* row = new QWidget(toggle->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    QLabel* label = plainLabel(title, row);
    label->setBuddy(toggle);
    // The stretch takes up the spare width: after the title it keeps switch and title together,
    // between them it pushes the switch to the far end.
    if (side == SwitchSide::leading) {
        layout->addWidget(toggle);
        layout->addWidget(label);
        layout->addStretch();
    } else {
        layout->addWidget(label);
        layout->addStretch();
        layout->addWidget(toggle);
    }
    return row;
}

// Stepper -------------------------------------------------------------------------------------

Stepper::Stepper(QWidget* parent)
    : QWidget(parent)
    , field_(new QSpinBox(this))
    , down_(new QToolButton(this))
    , up_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field_->setObjectName(QStringLiteral("stepper-field"));
    field_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setMinimumWidth(64);
    down_->setObjectName(QStringLiteral("stepper-down"));
    up_->setObjectName(QStringLiteral("stepper-up"));
    down_->setIcon(icons::symbol("minus"));
    up_->setIcon(icons::symbol("plus"));
    for (QToolButton* button : {down_, up_}) {
        button->setProperty("bordered", true);
        button->setIconSize(QSize(14, 14));
        // Holding a button down emits clicked again and again, so the value keeps stepping.
        button->setAutoRepeat(true);
        // The field holds the focus; the arrow keys and Page keys do what the buttons do.
        button->setFocusPolicy(Qt::NoFocus);
    }
    down_->setAccessibleName(uiText("Verringern"));
    up_->setAccessibleName(uiText("Erhöhen"));
    down_->setToolTip(down_->accessibleName());
    up_->setToolTip(up_->accessibleName());
    layout->addWidget(field_);
    layout->addWidget(down_);
    layout->addWidget(up_);
    // Focus given to the stepper as a whole lands in the number field.
    setFocusProxy(field_);
    connect(down_, &QToolButton::clicked, field_, &QSpinBox::stepDown);
    connect(up_, &QToolButton::clicked, field_, &QSpinBox::stepUp);
    // The spin box emits this when the value really changes, so setting the same value again stays
    // silent. The buttons are updated before the signal goes out, so listeners find them in their
    // new state.
    connect(field_, &QSpinBox::valueChanged, this, [this](int value) {
        follow();
        emit valueChanged(value);
    });
    // Nothing has been emitted yet: a new spin box stands at 0 in the range 0 to 99, so the minus
    // button has to start disabled.
    follow();
}

void Stepper::setRange(int minimum, int maximum)
{
    field_->setRange(minimum, maximum);
    // Needed even when the value stays the same and no signal comes: at 10 in 0 to 10 the plus
    // button is off, and widening the range to 20 must turn it on.
    follow();
}

void Stepper::setValue(int value)
{
    // The spin box limits the value to its current range, so set the range first: with 0 to 99
    // still in force, 120 becomes 99.
    field_->setValue(value);
}

void Stepper::setSingleStep(int step)
{
    // A step that would pass a limit stops there: from 95 in steps of 10 with a maximum of 99,
    // plus gives 99.
    field_->setSingleStep(step);
}

void Stepper::setSuffix(const QString& suffix)
{
    field_->setSuffix(suffix);
}

int Stepper::value() const
{
    return field_->value();
}

void Stepper::changeEvent(QEvent* event)
{
    // follow() disables the buttons explicitly while the stepper is disabled, and Qt does not lift
    // that by itself when the stepper is enabled again; they have to be worked out anew.
    if (event->type() == QEvent::EnabledChange)
        follow();
    QWidget::changeEvent(event);
}

void Stepper::follow()
{
    // A button is enabled only while a step its way can change the value; in a range of a single
    // number both are off.
    down_->setEnabled(isEnabled() && field_->value() > field_->minimum());
    up_->setEnabled(isEnabled() && field_->value() < field_->maximum());
}

// Segmented picker ----------------------------------------------------------------------------

namespace {

// One option of the picker. Colours and font are read at paint time, so a change of palette needs
// no more than a repaint.
class Segment : public QAbstractButton {
public:
    Segment(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured in the normal weight whether checked or not, so the segments keep their widths
        // when the choice moves. The 12 pixels on either side leave room for the heavier text of
        // the checked one.
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
        const bool dark = style::schemeOf(palette()) == style::Scheme::dark;
        // Checked comes before hover, so the chosen segment does not change under the mouse.
        if (isChecked()) {
            painter.setPen(QPen(style::tone(style::Tone::cardOutline, palette()), 1));
            painter.setBrush(dark ? faded(palette().color(QPalette::WindowText), 0.22)
                                  : palette().color(QPalette::Base));
            painter.drawRoundedRect(frame, 5, 5);
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style::tone(style::Tone::controlHover, palette()));
            painter.drawRoundedRect(frame, 5, 5);
        }
        if (hasFocus())
            paintFocusRing(painter, QRectF(rect()), 6);
        // A copy: the heavier weight applies to this drawing and leaves the widget's own font, and
        // so its size hint, alone.
        QFont font = this->font();
        if (isChecked())
            font.setWeight(QFont::Medium);
        painter.setFont(font);
        QColor text = palette().color(QPalette::WindowText);
        painter.setPen(isEnabled() ? text : faded(text, 0.4));
        painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, this->text());
    }

    void enterEvent(QEnterEvent* event) override
    {
        // The hover fill depends on underMouse(), so entering and leaving both have to ask for a
        // repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& options, QWidget* parent)
    : QWidget(parent)
    , group_(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    for (qsizetype index = 0; index < options.size(); ++index) {
        auto* segment = new Segment(options.at(index), this);
        segment->setObjectName(QStringLiteral("segment-%1").arg(index));
        // The button's id is its index in the options; reading, setting and signalling the choice
        // all rest on that.
        group_->addButton(segment, static_cast<int>(index));
        layout->addWidget(segment);
    }
    // Checked before the signal is connected, so the initial choice is not announced. With no
    // options nothing is checked, and currentIndex() gives -1.
    if (!options.isEmpty())
        group_->button(0)->setChecked(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A change of choice toggles two buttons, the old one off and the new one on; the test lets
    // one signal through, with the new index.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit currentIndexChanged(id);
    });
}

int SegmentedPicker::currentIndex() const
{
    return group_->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // An index without a segment is ignored, and the current choice stays.
    if (QAbstractButton* button = group_->button(index))
        button->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const
{
    return group_->button(index);
}

int SegmentedPicker::count() const
{
    return static_cast<int>(group_->buttons().size());
}

void SegmentedPicker::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::tone(style::Tone::controlHover, palette()));
    // The capsule lies beneath the segments, which are child widgets and paint over it.
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace qb
