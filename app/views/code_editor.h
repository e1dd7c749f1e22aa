#pragma once

// A multi-line editor for Docker commands and compose files: plain text in a monospaced font,
// with no automatic change of what is typed (no completion, capitals or predictions from an
// input method), so that what the user types reaches the command unchanged. The caller owns the
// text: it hands it in with setText and hears every edit through textEdited.

#include <QPlainTextEdit>

namespace qb {

class PlainCodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PlainCodeEditor(QWidget* parent = nullptr);

    // The caller's text. When it equals what is shown, nothing changes, and the selection stays.
    // Otherwise it replaces what is shown and the caret goes to where the selection started, or to
    // the end of the new text when that is shorter. Positions count UTF-16 code units.
    void setText(const QString& text);
    // What was typed, exactly: unlike toPlainText(), no-break spaces stay what they are.
    QString text() const;

    QSize sizeHint() const override { return {300, 200}; }

signals:
    // Every change that the user makes, with the whole text.
    void textEdited(const QString& text);

private:
    bool settingText_ = false;
};

} // namespace qb
