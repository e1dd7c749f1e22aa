#pragma once

// A sheet is a panel over its window, not a dialog with a loop of its own: the window behind it
// dims and takes no clicks, keys or focus while it is open, and nothing waits for it. The caller
// hears how it ended through signals. A confirmation is a small sheet with a question.

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QFileDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qb {

class Sheet : public QWidget {
    Q_OBJECT
public:
    // Covers `window` (a top-level widget) while open, and follows the content's size. The sheet
    // is owned by the window.
    explicit Sheet(QWidget* window);

    // The space between the panel's edges and its content, on every side.
    static constexpr int padding = 24;

    // The panel's content; the sheet takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* panel() const { return panel_; }

    // Return clicks the default button, Escape the cancel button, each only while enabled.
    // Without a cancel button Escape closes the sheet while it may be dismissed.
    void setDefaultButton(QAbstractButton* button) { default_ = button; }
    void setCancelButton(QAbstractButton* button) { cancel_ = button; }
    void setDismissable(bool dismissable) { dismissable_ = dismissable; }

    void open();
    void close();
    bool isOpen() const { return isVisible(); }

    // The sheet that shows `widget` as (part of) its content, if any.
    static Sheet* containing(const QWidget* widget);

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void cover();
    bool inside(const QObject* object) const;

    QPointer<QWidget> window_;
    QWidget* panel_;
    QVBoxLayout* panelLayout_;
    QWidget* content_ = nullptr;
    QPointer<QAbstractButton> default_;
    QPointer<QAbstractButton> cancel_;
    QPointer<QWidget> focusBefore_;
    bool dismissable_ = true;
};

// "Really delete …?": a title, a message, "Abbrechen" and the confirming button. The message
// may come from outside and is shown as plain text. It closes itself when answered, and deletes
// itself after.
class Confirmation : public Sheet {
    Q_OBJECT
public:
    struct Question {
        QString title;
        QString message;
        QString confirm;          // the confirming button's text
        bool destructive = false; // the confirming button in red
    };

    Confirmation(QWidget* window, const Question& question);

    // Opens a confirmation over `window` and calls `confirmed` only if the user confirms.
    static Confirmation* ask(QWidget* window, const Question& question, std::function<void()> confirmed);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancelButton_; }

signals:
    void confirmed();
    void cancelled();

private:
    QPushButton* confirm_;
    QPushButton* cancelButton_;
};

// Opens `dialog` without a loop of its own and calls `answer` once, however it ends: with the
// chosen path in the file system's encoding, or with nothing when it is dismissed.
void openFileDialog(QFileDialog* dialog, std::function<void(std::optional<std::string> path)> answer);

} // namespace qb
