/*
 * Drives sheets in a real, active window with simulated keys and clicks, and checks who receives
 * them. The fixture gives the window a focused button and a counted shortcut, so that input
 * leaking past a sheet shows up as a click or a count. Tests open a sheet over it, send input to
 * the focused widget and look at signals, focus and the open state. The last test does the same
 * for Confirmation, which is answered once and then deletes itself.
 */
#include "app/views/sheet.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

struct SheetWindow : ::testing::Test {
    QWidget window;
    // The window is declared first because the button and the action take it as their parent when
    // they are initialised. It also owns them, so nothing deletes them here.
    QPushButton* behind = new QPushButton(QStringLiteral("Dahinter"), &window);
    QAction* shortcut = new QAction(&window);
    int shortcutsTaken = 0;

    SheetWindow()
    {
        behind->setObjectName(QStringLiteral("behind"));
        // Covers x from 10 to 129 and y from 10 to 39, so the point (30, 20) used below lies on
        // the button.
        behind->setGeometry(10, 10, 120, 30);
        shortcut->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        window.addAction(shortcut);
        QObject::connect(shortcut, &QAction::triggered, &window, [this] { ++shortcutsTaken; });
        window.resize(640, 420);
        window.show();
        // Focus and window shortcuts work only in an active window, so the fixture waits for that
        // before it sets the focus.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // This is the focus that a closing sheet has to give back.
        behind->setFocus();
    }

    // A sheet with a field, a cancel and a default button.
    Sheet* renameSheet()
    {
        auto* sheet = new Sheet(&window);
        auto* content = new QWidget;
        auto* field = new QLineEdit(content);
        field->setObjectName(QStringLiteral("name"));
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), content);
        cancel->setObjectName(QStringLiteral("cancel"));
        auto* rename = new QPushButton(QStringLiteral("Umbenennen"), content);
        rename->setObjectName(QStringLiteral("rename"));
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(cancel);
        layout->addWidget(rename);
        sheet->setContent(content);
        sheet->setCancelButton(cancel);
        sheet->setDefaultButton(rename);
        // The sheet does not close by itself when this button is clicked; the connection does it.
        // Escape therefore closes this sheet by way of the button.
        QObject::connect(cancel, &QPushButton::clicked, sheet, &Sheet::close);
        return sheet;
    }
};

TEST_F(SheetWindow, OpeningReturnsAtOnceAndTheWindowBehindTakesNoClicksKeysOrShortcuts)
{
    Sheet* sheet = renameSheet();
    QSignalSpy pressed(behind, &QPushButton::clicked);
    sheet->open(); // returns: nothing waits for the sheet
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_EQ(sheet->geometry(), window.rect());
    EXPECT_EQ(QApplication::focusWidget(), window.findChild<QLineEdit*>(QStringLiteral("name")));

    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(30, 20));
    // childAt gives the topmost child at the point, so it shows that the sheet and not the button
    // lies there.
    QWidget* under = window.childAt(30, 20);
    EXPECT_EQ(under, sheet);
    // The key goes to the field inside the sheet, where the window's shortcut would normally fire
    // as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(shortcutsTaken, 0);
    EXPECT_EQ(pressed.count(), 0);

    // Focus that would leave the panel for the window behind comes back into the panel.
    behind->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    sheet->close();
    EXPECT_EQ(QApplication::focusWidget(), behind);
    // The same key now counts, which proves that the zero above came from the open sheet and not
    // from a dead shortcut.
    QTest::keyClick(behind, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(shortcutsTaken, 1);
}

TEST_F(SheetWindow, ReturnPressesTheDefaultButtonAndEscapeTheCancelButtonWhileEnabled)
{
    Sheet* sheet = renameSheet();
    auto* rename = sheet->findChild<QPushButton*>(QStringLiteral("rename"));
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancel"));
    QSignalSpy renamed(rename, &QPushButton::clicked);
    QSignalSpy closed(sheet, &Sheet::closed);
    sheet->open();
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("name"));
    QTest::keyClicks(field, QStringLiteral("backend"));
    // The focus is in the field, not on the button, so the sheet itself has to pass Return on.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(renamed.count(), 1);

    // While the operation runs, neither key does anything.
    rename->setEnabled(false);
    cancel->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_TRUE(sheet->isOpen());

    // Only the cancel button is enabled again, and Escape works at once: the state is read when
    // the key arrives, not when the sheet opens.
    cancel->setEnabled(true);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(SheetWindow, WithoutACancelButtonEscapeClosesOnlyASheetThatMayBeDismissed)
{
    auto* sheet = new Sheet(&window);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    sheet->setContent(field);
    // No cancel button is set, so this flag alone decides what Escape does.
    sheet->setDismissable(false); // e.g. while its operation runs
    sheet->open();
    QTest::keyClick(window.findChild<QLineEdit*>(QStringLiteral("field")), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isOpen());
    // The flag takes effect on a sheet that is already open.
    sheet->setDismissable(true);
    QTest::keyClick(window.findChild<QLineEdit*>(QStringLiteral("field")), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isOpen());
}

TEST_F(SheetWindow, AConfirmationCallsBackOnlyWhenConfirmedAndShowsOutsideTextAsItIs)
{
    int confirmed = 0;
    // A label left to detect the format would take this for rich text and show bold and italic
    // words without the tags.
    const QString outside = QStringLiteral("<b>web</b> & <i>db</i>");
    // The pointer becomes null when the object is deleted, which lets the test watch for that
    // without touching a dead object.
    QPointer<Confirmation> first = Confirmation::ask(&window,
                                                     {.title = QStringLiteral("Löschen?"),
                                                      .message = outside,
                                                      .confirm = QStringLiteral("Löschen"),
                                                      .destructive = true},
                                                     [&confirmed] { ++confirmed; });
    auto* message = first->findChild<QLabel*>(QStringLiteral("confirmation-message"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), outside);
    // A destructive question has no default: Return does not delete.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(confirmed, 0);
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("confirmation-cancel")), Qt::LeftButton);
    EXPECT_EQ(confirmed, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        // A deferred deletion is not sure to run while events are merely processed from inside a
        // test, so it is sent explicitly by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    })); // it deletes itself once answered

    // This question is not marked destructive, so Return reaches the confirm button and the count
    // goes from 0 to 1. An empty message is accepted.
    QPointer<Confirmation> second = Confirmation::ask(
        &window, {.title = QStringLiteral("Fortfahren?"), .message = {}, .confirm = QStringLiteral("Fortfahren")},
        [&confirmed] { ++confirmed; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(confirmed, 1);
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return second.isNull();
    }));
}

} // namespace
} // namespace qb
