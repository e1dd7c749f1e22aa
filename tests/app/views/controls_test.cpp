/*
 * Drives the small input controls and the spinner as a user would, with clicks and keys in an
 * active window, and compares their state with the change signals they sent. Each test builds its
 * control as a child of the fixture's window and shows the window afterwards. The signal counts
 * matter as much as the values: a step that changes nothing must not be reported.
 */
#include "app/views/controls.h"

#include <cmath>

#include <QAbstractButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// The control is created before show() is called, so it becomes visible together with the window.
// Keys need an active window, which is why the helper activates it and waits.
struct Window : ::testing::Test {
    QWidget window;

    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(Window, ASwitchTogglesByClickAndBySpace)
{
    auto* toggle = new Switch(&window);
    toggle->setObjectName(QStringLiteral("ipv6"));
    toggle->resize(toggle->sizeHint());
    show();
    auto* found = window.findChild<Switch*>(QStringLiteral("ipv6"));
    QSignalSpy toggled(found, &QAbstractButton::toggled);
    QTest::mouseClick(found, Qt::LeftButton);
    EXPECT_TRUE(found->isChecked());
    // After a click the knob slides, so its end position 1.0 is awaited; the state itself has
    // changed at once.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(found->knobPosition() - 1.0) < 1e-9; }));
    found->setFocus();
    QTest::keyClick(found, Qt::Key_Space);
    EXPECT_FALSE(found->isChecked());
    // One signal for the click and one for the space key. The count is taken before the call from
    // code below.
    EXPECT_EQ(toggled.count(), 2);
    found->setChecked(true); // from code: no slide
    EXPECT_EQ(found->knobPosition(), 1.0);
}

TEST_F(Window, AStepperStaysInItsRangeAndItsButtonsSayWhenTheEndIsReached)
{
    auto* stepper = new Stepper(&window);
    stepper->setObjectName(QStringLiteral("cpus"));
    stepper->setRange(1, 3);
    stepper->setValue(2);
    stepper->resize(stepper->sizeHint());
    show();
    auto* down = window.findChild<QToolButton*>(QStringLiteral("stepper-down"));
    auto* up = window.findChild<QToolButton*>(QStringLiteral("stepper-up"));
    QSignalSpy changed(stepper, &Stepper::valueChanged);

    // From 2 this reaches the maximum of 3, so only the way down stays open.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(stepper->value(), 3);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());

    auto* field = window.findChild<QSpinBox*>(QStringLiteral("stepper-field"));
    field->setFocus();
    // Three presses from 3 give 2, then 1, then nothing, as 1 is the minimum. With the click above
    // that makes three changes, not four.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(stepper->value(), 1);
    EXPECT_FALSE(down->isEnabled());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(down->accessibleName().isEmpty());
    EXPECT_EQ(stepper->focusProxy(), field);
}

TEST_F(Window, APickerChoosesByClickAndByArrowKeys)
{
    auto* picker =
        new SegmentedPicker({QStringLiteral("NAT"), QStringLiteral("Bridge"), QStringLiteral("Aus")}, &window);
    picker->resize(picker->sizeHint());
    show();
    QSignalSpy changed(picker, &SegmentedPicker::currentIndexChanged);
    EXPECT_EQ(picker->currentIndex(), 0);
    // Segments are numbered from zero, so this is the third one, "Aus"; the left arrow then goes
    // from 2 to 1.
    QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("segment-2")), Qt::LeftButton);
    EXPECT_EQ(picker->currentIndex(), 2);
    picker->segment(2)->setFocus();
    QTest::keyClick(picker->segment(2), Qt::Key_Left);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("Bridge"));
}

// A child created in a window not yet shown is hidden, so the spinner must rest until show(), and
// rest again once it is hidden.
TEST_F(Window, ASpinnerTurnsOnlyWhileShown)
{
    auto* spinner = new Spinner(Spinner::Size::small, &window);
    EXPECT_FALSE(spinner->spinning());
    show();
    EXPECT_TRUE(spinner->spinning());
    spinner->hide();
    EXPECT_FALSE(spinner->spinning());
}

} // namespace
} // namespace qb
