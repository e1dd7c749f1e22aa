#pragma once

// The app's own controls: a spinner, a switch, a stepper and a segmented picker. Each is reached
// by keyboard, names itself to assistive tools through its accessible name (set by the caller,
// usually the text of the row it stands in) and takes its colours from the style table.

#include <QAbstractButton>
#include <QPainter>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

class QButtonGroup;
class QSpinBox;
class QToolButton;

namespace qb {

constexpr int spinnerSteps = 12;
constexpr int spinnerIntervalMs = 80;

// One frame of the spinner: twelve spokes, the one at `phase` darkest, in `color`.
void paintSpinner(QPainter& painter, const QRectF& rect, int phase, const QColor& color);

// An indeterminate progress indicator; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Size { mini = 10, small = 16, regular = 24 };

    explicit Spinner(Size size = Size::small, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }
    bool spinning() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int side_;
    int phase_ = 0;
    int timer_ = 0;
};

// An on/off switch: a capsule track, accent-coloured when on, with a sliding knob. Space toggles
// it, as a check box.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 24}; }
    qreal knobPosition() const { return position_; } // 0 off, 1 on

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slide();

    qreal position_ = 0;
    QVariantAnimation animation_;
};

// Where a switch stands in its row: before its title, or after it at the row's far end.
enum class SwitchSide { leading, trailing };

// A row of a switch and its title, the switch named by the title for assistive tools. The row
// belongs to the switch's parent.
QWidget* titledSwitch(Switch* toggle, const QString& title, SwitchSide side = SwitchSide::leading);

// A whole number in a range, typed or changed in steps with − and + (or the arrow keys).
class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setSingleStep(int step);
    void setSuffix(const QString& suffix);
    int value() const;

signals:
    void valueChanged(int value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();

    QSpinBox* field_;
    QToolButton* down_;
    QToolButton* up_;
};

// A choice of a few options in one capsule; the chosen one is raised. Click a segment, or move
// with the arrow keys.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& options, QWidget* parent = nullptr);

    int currentIndex() const;
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
    int count() const;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
};

} // namespace qb
