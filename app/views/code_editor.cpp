#include "app/views/code_editor.h"

#include <algorithm>

#include <QTextBlock>

#include "app/views/localized_text.h"
#include "app/views/style.h"

namespace qb {

PlainCodeEditor::PlainCodeEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QFont font = style::monospaceFont(10);
    font.setPixelSize(13);
    setFont(font);
    // 8 across, 10 down: the document's margin and two more above and below.
    document()->setDocumentMargin(8);
    setViewportMargins(0, 2, 0, 2);
    // Tab moves on, so that the keyboard can leave the editor; compose files indent with blanks.
    setTabChangesFocus(true);
    setAccessibleName(uiText("Docker-Befehl oder Compose-Inhalt"));
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_)
            emit textEdited(text());
    });
}

QString PlainCodeEditor::text() const
{
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return raw;
}

void PlainCodeEditor::setText(const QString& text)
{
    if (this->text() == text)
        return;
    const int start = textCursor().selectionStart();
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
    QTextCursor caret = textCursor();
    caret.setPosition(std::min(start, static_cast<int>(text.size())));
    setTextCursor(caret);
}

} // namespace qb
