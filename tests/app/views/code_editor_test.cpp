/*
 * Checks that the plain text editor hands typed text to its caller unchanged and keeps the caret
 * steady when the caller sets text. The fixture plays the caller: it stores what textEdited
 * reports, so the tests can tell a user's edit from a call of setText, which must not be reported.
 * Keys are sent to the editor in a shown window, and caret positions are read through its text
 * cursor.
 */
#include "app/views/code_editor.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace qb {
namespace {

// The window owns the editor and is also the context of the connection, so the lambda that writes
// to the fixture is disconnected when the window goes.
struct EditorPage : ::testing::Test {
    QWidget window;
    PlainCodeEditor* editor = new PlainCodeEditor(&window);
    QString owned; // the caller's text

    EditorPage()
    {
        editor->setObjectName(QStringLiteral("command"));
        QObject::connect(editor, &PlainCodeEditor::textEdited, &window, [this](const QString& text) { owned = text; });
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        editor->setFocus();
    }

    PlainCodeEditor* found() const { return window.findChild<PlainCodeEditor*>(QStringLiteral("command")); }
};

TEST_F(EditorPage, TypedTextReachesTheCallerExactlyAsTyped)
{
    // These texts hold what automatic substitution likes to change: straight quotes, a double
    // hyphen, three dots, a misspelt word and a no-break space.
    for (const QString& typed :
         {QStringLiteral("docker run --rm -e \"A='b'\" alpine"),
          QStringLiteral("curl https://example.invalid/path -- teh misspelt"),
          QStringLiteral("image: \"nginx\"  # ..."), QStringLiteral("echo a\u00a0b")}) { // a no-break space stays one
        // Clearing does not reset the stored text, since setText is not an edit. Typing replaces
        // it, because each report carries the whole text.
        editor->setText({});
        QTest::keyClicks(found(), typed);
        EXPECT_EQ(owned, typed);
        EXPECT_EQ(found()->text(), typed);
    }
}

TEST_F(EditorPage, ACallersTextMovesTheCaretOnlyWhenItDiffers)
{
    editor->setText(QStringLiteral("docker compose up --build"));
    QTextCursor selection = editor->textCursor();
    // Positions 7 to 14 select "compose": "docker " takes the first seven characters and the word
    // itself seven more.
    selection.setPosition(7);
    selection.setPosition(14, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);

    // The same text again: the selection stays.
    editor->setText(QStringLiteral("docker compose up --build"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 7);
    EXPECT_EQ(editor->textCursor().selectionEnd(), 14);

    // Another text: the selection collapses to a caret at its former start.
    editor->setText(QStringLiteral("docker compose down"));
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position(), 7);

    // A shorter text: the caret goes to its end.
    editor->setText(QStringLiteral("ps"));
    // The former caret position 7 lies beyond this text of two characters, so it is limited to 2.
    EXPECT_EQ(editor->textCursor().position(), 2);
    EXPECT_TRUE(owned.isEmpty()); // none of that was the user's edit

    // A text with a no-break space, set again, is the same text.
    editor->setText(QStringLiteral("ps\u00a0-a"));
    // Without KeepAnchor both ends move to 0; the next call then moves only the caret, which
    // selects "ps".
    selection.setPosition(0);
    selection.setPosition(2, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    editor->setText(QStringLiteral("ps\u00a0-a"));
    EXPECT_EQ(editor->textCursor().selectionEnd(), 2);
    EXPECT_EQ(editor->text(), QStringLiteral("ps\u00a0-a"));
}

// The whale lies outside the Basic Multilingual Plane, so one visible character takes two
// positions in a QString and in the text cursor alike.
TEST_F(EditorPage, PositionsCountUtf16CodeUnits)
{
    editor->setText(QStringLiteral("echo 🐳🐳 done"));
    QTextCursor caret = editor->textCursor();
    caret.setPosition(12);
    editor->setTextCursor(caret);
    editor->setText(QStringLiteral("echo 🐳🐳 finished"));
    EXPECT_EQ(editor->textCursor().position(), 12); // after "echo ", two whales of two units, a blank
}

TEST_F(EditorPage, ADisabledEditorShowsItsTextAndTakesNoTyping)
{
    editor->setText(QStringLiteral("docker ps"));
    editor->setEnabled(false);
    QTest::keyClicks(found(), QStringLiteral(" -a"));
    EXPECT_EQ(editor->text(), QStringLiteral("docker ps"));
    editor->setEnabled(true);
    // A disabled widget loses the keyboard focus and does not get it back by being enabled, so it
    // is set again.
    editor->setFocus();
    // setText left the caret at the start of the text; without this move " -a" would be typed in
    // front of "docker ps".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(found(), QStringLiteral(" -a"));
    EXPECT_EQ(owned, QStringLiteral("docker ps -a"));
}

TEST_F(EditorPage, AsksFor300By200AndIsNamedForAssistiveTools)
{
    EXPECT_EQ(editor->sizeHint(), QSize(300, 200));
    EXPECT_EQ(editor->accessibleName(), QStringLiteral("Docker-Befehl oder Compose-Inhalt"));
    // Which font is found depends on the machine, so a monospace style hint is accepted where the
    // font does not report a fixed pitch.
    EXPECT_TRUE(editor->font().fixedPitch() || editor->font().styleHint() == QFont::Monospace);
    EXPECT_EQ(editor->font().pixelSize(), 13);
}

} // namespace
} // namespace qb
