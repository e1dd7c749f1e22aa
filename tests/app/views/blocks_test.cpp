/*
 * Checks the shared view blocks through real widgets: the hover effect on buttons, the status
 * badge, the icons and the clicks that select a row. Hover tests send synthetic enter and leave
 * events and read back the tint and scale of the effect, while a scoped motion setting decides
 * whether it animates. Drawing is checked on grabbed pixels and painter paths, and the names and
 * states for assistive tools through Qt's accessibility interface. Selection tests collect the
 * reported modifiers in a list and compare it whole, so a missing, extra or reordered call fails.
 */
#include "app/views/blocks.h"

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/views/style.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// Sends the event straight to the widget, so its handlers and event filters have run by the time
// this returns and no real pointer is involved. Enter carries a point just inside the widget, also
// mapped to the screen; leave needs no position.
void hover(QWidget* widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Fixes the motion setting for one scope. The setting is global to the process, so the destructor
// clears the override with nullopt; otherwise the choice of one test would reach the next. Copying
// is deleted because a copy's destructor would clear the override while the first object still
// relies on it.
class ReducedMotion {
public:
    explicit ReducedMotion(bool reduced) { style::setReduceMotion(reduced); }
    ~ReducedMotion() { style::setReduceMotion(std::nullopt); }
    ReducedMotion(const ReducedMotion&) = delete;
    ReducedMotion& operator=(const ReducedMotion&) = delete;
};

// A shown page with one button under the root that carries the hover style. The root is declared
// before the button because the button's initializer takes it as parent, and the root deletes the
// button as its child.
struct HoverPage : ::testing::Test {
    QWidget root;
    QPushButton* button = new QPushButton(QStringLiteral("Aktualisieren"), &root);

    HoverPage()
    {
        button->setObjectName(QStringLiteral("refresh"));
        DashboardHoverButtonStyle::apply(&root);
        root.show();
    }
};

TEST_F(HoverPage, AnEnabledButtonTintsAndGrowsWhileThePointerIsOverIt)
{
    const ReducedMotion motion(false);
    auto* target = root.findChild<QPushButton*>(QStringLiteral("refresh"));
    hover(target, true);
    HoverEffect* effect = DashboardHoverButtonStyle::effectOf(target);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->highlighted());
    EXPECT_TRUE(effect->animating());
    // The scale runs in an animation, so the test waits for its end value within 1e-9 instead of a
    // fixed time. The tint is then compared without a wait of its own: it must have arrived by the
    // time the scale has.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(effect->currentScale() - HoverEffect::grownScale) < 1e-9; }));
    EXPECT_DOUBLE_EQ(effect->currentTint(), HoverEffect::tintOpacity);

    hover(target, false);
    EXPECT_FALSE(effect->highlighted());
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(effect->currentScale() - 1.0) < 1e-9; }));
    EXPECT_DOUBLE_EQ(effect->currentTint(), 0.0);
}

TEST_F(HoverPage, ADisabledButtonNeverTintsNorGrows)
{
    const ReducedMotion motion(false);
    // Disabled before the pointer arrives: the button still gets an effect object, but that effect
    // stays at scale 1 and tint 0.
    button->setEnabled(false);
    hover(button, true);
    HoverEffect* effect = DashboardHoverButtonStyle::effectOf(button);
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->highlighted());
    EXPECT_FALSE(effect->animating());
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(effect->currentTint(), 0.0);

    // Disabled while under the pointer: the hover goes, and comes back with the button.
    button->setEnabled(true);
    // No second enter event is sent here. The effect must have remembered that the pointer is
    // inside, and take up the highlight from the change of the enabled state alone.
    EXPECT_TRUE(effect->highlighted());
    button->setEnabled(false);
    EXPECT_FALSE(effect->highlighted());
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(effect->currentTint() - 0.0) < 1e-9; }));
}

TEST_F(HoverPage, WithReducedMotionTheTintComesAtOnceAndNothingGrows)
{
    const ReducedMotion motion(true);
    hover(button, true);
    HoverEffect* effect = DashboardHoverButtonStyle::effectOf(button);
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->animating());
    // Read with no wait after the event: under reduced motion the full tint must be set while the
    // enter event is handled, and the scale stays at 1.
    EXPECT_DOUBLE_EQ(effect->currentTint(), HoverEffect::tintOpacity);
    EXPECT_DOUBLE_EQ(effect->currentScale(), 1.0);
}

TEST_F(HoverPage, ButtonsOutsideTheRootAndButtonsWithTheirOwnEffectKeepTheirLook)
{
    // This button has no parent, so it is not below the styled root, and hovering it must not
    // install any graphics effect.
    QPushButton outside(QStringLiteral("Anderswo"));
    outside.show();
    hover(&outside, true);
    EXPECT_EQ(outside.graphicsEffect(), nullptr);

    // A widget holds one graphics effect, and setting another deletes the first. The pointer
    // comparison below proves that the hover style left this one in place, even for a button added
    // after the style was applied.
    auto* own = new QGraphicsOpacityEffect;
    auto* styled = new QPushButton(QStringLiteral("Eigen"), &root);
    styled->setGraphicsEffect(own);
    hover(styled, true);
    EXPECT_EQ(styled->graphicsEffect(), own);
}

// Renders the widget into an image, which works without reading the screen. The point counts image
// pixels, which match widget coordinates at a device pixel ratio of 1.
QColor pixel(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

TEST(DashboardStatus, ShowsTheDotInItsColourOrASpinnerWhileWorking)
{
    const QColor green = style::tone(style::Tone::green);
    DashboardStatus status(QStringLiteral("Läuft"), green, false);
    status.resize(status.sizeHint());
    status.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&status));
    // The sample point lies at x = 11, halfway down the badge. It is used twice: it must be
    // exactly green for the steady status and must not be once the status is working.
    const QPoint dot(8 + 3, status.height() / 2);
    EXPECT_EQ(pixel(status, dot).rgb(), green.rgb());

    status.setStatus(QStringLiteral("Startet …"), green, true);
    status.resize(status.sizeHint());
    EXPECT_NE(pixel(status, dot).rgb(), green.rgb());
    EXPECT_GT(status.sizeHint().width(), QFontMetrics(status.font()).horizontalAdvance(QStringLiteral("Startet")));

    // One element for assistive tools, named by its title.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&status);
    // The same interface is read again at the end of the test, after several more calls of
    // setStatus, so its name has to follow the current title.
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Startet …"));
    EXPECT_EQ(accessible->childCount(), 0);

    // At its size hint the whole title shows, whatever its width in fractions of a pixel.
    for (const QString& title : {QStringLiteral("Running"), QStringLiteral("Läuft"), QStringLiteral("Stopped"),
                                 QStringLiteral("Start fehlgeschlagen"), QStringLiteral("VM wird gestartet …")}) {
        status.setStatus(title, green, false);
        status.resize(status.sizeHint());
        EXPECT_EQ(status.shownTitle(), title);
    }

    // A long status fits a narrow place: the badge may shrink and ends its title in an ellipsis.
    status.setStatus(QStringLiteral("Linux-Basisimage wird eingerichtet …"), green, true);
    // At the minimum width the title is cut, yet the accessible name below stays complete. The
    // minimum must be less than half the preferred width, and the height must not change.
    status.resize(status.minimumSizeHint());
    EXPECT_TRUE(status.shownTitle().endsWith(QChar(0x2026))) << status.shownTitle().toStdString();
    EXPECT_LT(status.minimumSizeHint().width(), status.sizeHint().width() / 2);
    EXPECT_EQ(status.minimumSizeHint().height(), status.sizeHint().height());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Linux-Basisimage wird eingerichtet …"));
}

TEST(DashboardIcon, IsHiddenFromAssistiveTools)
{
    DashboardIcon icon("shippingbox", style::tone(style::Tone::blue));
    EXPECT_EQ(icon.sizeHint(), QSize(30, 30));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(accessible, nullptr);
    // A decorative icon reports itself as invisible, so screen readers pass over it although it is
    // drawn.
    EXPECT_TRUE(accessible->state().invisible);
}

TEST(DashboardTrashIcon, IsTheTrashInTheTablesRed)
{
    // Looks for a single fully opaque pixel of the exact red. Antialiased edges are partly
    // transparent and may differ, hence the alpha test; both loops stop at the first hit.
    const QImage image = dashboardTrashIcon().pixmap(QSize(48, 48)).toImage();
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y).alpha() == 255 &&
                  image.pixelColor(x, y).rgb() == style::tone(style::Tone::red).rgb();
    EXPECT_TRUE(red);
}

TEST(NetworkSidebarIcon, ThePathScalesToTheRectangleAndStartsAtItsOrigin)
{
    // A 16 by 16 rectangle gives a scale of 1, so these numbers are the drawing's own coordinates,
    // and the other two cases derive from them.
    const QPainterPath square = networkSidebarPath(QRectF(0, 0, 16, 16));
    EXPECT_EQ(square.elementAt(0), QPointF(5.18, 6.79));
    EXPECT_EQ(square.boundingRect(), QRectF(0.5, 0.5, 14, 15));

    // Each axis scales by itself: 32 / 16 = 2 across and 1 down. The left edge goes from 0.5 to 1
    // and the width from 14 to 28, while top and height stay at 0.5 and 15.
    const QPainterPath wide = networkSidebarPath(QRectF(0, 0, 32, 16));
    EXPECT_EQ(wide.boundingRect(), QRectF(1, 0.5, 28, 15));
    EXPECT_DOUBLE_EQ(wide.elementAt(1).x, 9.82 * 2);

    // The origin is added after scaling: 5.18 + 10 = 15.18 and 6.79 + 20 = 26.79.
    const QPainterPath moved = networkSidebarPath(QRectF(10, 20, 16, 16));
    EXPECT_EQ(moved.boundingRect().topLeft(), QPointF(10.5, 20.5));
    EXPECT_DOUBLE_EQ(moved.elementAt(0).x, 15.18);
    EXPECT_DOUBLE_EQ(moved.elementAt(0).y, 26.79);
}

TEST(SelectionClicks, TheFirstMatchingSetOfKeysWins)
{
    struct Case {
        Qt::KeyboardModifiers keys;
        SelectionModifiers selection;
    };
    // Control gives command, with shift added when Shift is held too. Alt beside Control changes
    // nothing, and Alt or Meta alone counts as a plain click.
    const Case cases[] = {
        {Qt::ControlModifier | Qt::ShiftModifier, {.command = true, .shift = true}},
        {Qt::ControlModifier, {.command = true}},
        {Qt::ControlModifier | Qt::AltModifier, {.command = true}},
        {Qt::ShiftModifier, {.shift = true}},
        {Qt::NoModifier, {}},
        {Qt::AltModifier, {}},
        {Qt::MetaModifier, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectionModifiers(c.keys), c.selection) << c.keys.toInt();
}

TEST(SelectionClicks, ARowHearsClicksOnItselfAndItsTextButNotOnItsButtons)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* name = new QLabel(QStringLiteral("web"));
    name->setObjectName(QStringLiteral("name"));
    auto* button = new QPushButton(QStringLiteral("Start"));
    button->setObjectName(QStringLiteral("start"));
    layout->addWidget(name);
    layout->addWidget(button);
    std::vector<SelectionModifiers> heard;
    handleSelectionClicks(&row, [&heard](SelectionModifiers modifiers) { heard.push_back(modifiers); });
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    // Five inputs follow and three are heard. The label passes its click on to the row, and the
    // point (1, 1) lies in the layout's margin, so it hits the row itself. The push button keeps
    // its click, the right button does not select, and the space key acts as a click without
    // modifiers.
    QTest::mouseClick(row.findChild<QLabel*>(QStringLiteral("name")), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::ShiftModifier, QPoint(1, 1));
    QTest::mouseClick(row.findChild<QPushButton*>(QStringLiteral("start")), Qt::LeftButton);
    QTest::mouseClick(&row, Qt::RightButton, {}, QPoint(1, 1));
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(heard, (std::vector<SelectionModifiers>{{.command = true}, {.shift = true}, {}}));
}

TEST(SelectionClicks, EveryClickOfAQuickPairCounts)
{
    // Through the window system, as a pointer clicks: the second click of a quick pair arrives
    // as a double click, and is a click on the row all the same.
    QWidget row;
    row.resize(120, 30);
    std::vector<SelectionModifiers> heard;
    handleSelectionClicks(&row, [&heard](SelectionModifiers modifiers) { heard.push_back(modifiers); });
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The window handle exists only once the native window has been created, so the row is shown
    // and exposed first. Both clicks carry Control, hence two equal entries.
    QTest::mouseDClick(row.windowHandle(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    EXPECT_EQ(heard, (std::vector<SelectionModifiers>{{.command = true}, {.command = true}}));
}

TEST(SelectionClicks, TheRowsAccessiblePressSelectsWithNoKeys)
{
    QWidget row;
    row.setAccessibleName(QStringLiteral("web"));
    std::vector<SelectionModifiers> heard;
    handleSelectionClicks(&row, [&heard](SelectionModifiers modifiers) { heard.push_back(modifiers); });
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("web"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The inner braces are one default entry: exactly one call, with neither command nor shift,
    // and not an empty list.
    EXPECT_EQ(heard, (std::vector<SelectionModifiers>{{}}));
}

} // namespace
} // namespace qb
