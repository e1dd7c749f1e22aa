#pragma once

// The surfaces that pages are made of: a card, a grouped form and the placeholder of an empty or
// unavailable page. Texts are shown as plain text, as given.

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string_view>

class QFormLayout;
class QVBoxLayout;

namespace qb {

// A banner's surface: a colour of the palette of the moment, faint, in a rounded rectangle of
// radius 10.
class TintedPanel : public QWidget {
public:
    TintedPanel(std::function<QColor(const QPalette&)> colour, double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor(const QPalette&)> colour_;
    double opacity_;
};

// A rounded panel in the card fill with a hairline inside its edge. With a title, that comes
// first, in bold caption type and the secondary colour. Lines follow one another; text lines can
// be selected with the mouse and the keyboard.
class Card : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int padding = 10;
        int lineSpacing = 5;
    };

    explicit Card(const QString& title = {}, QWidget* parent = nullptr);
    Card(const QString& title, Metrics metrics, QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    // A line of text in caption type; returns it so that the caller can update it in place.
    QLabel* addText(const QString& text);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

// Settings in grouped sections: a caption above each group, rows of a label and a control in a
// card, a rule between rows, and a note below a group.
class GroupedForm : public QWidget {
    Q_OBJECT
public:
    explicit GroupedForm(QWidget* parent = nullptr);

    // Starts a new group; later rows go into it.
    void addSection(const QString& title = {});
    // A row: the label on the left, the control on the right. The control is named by the label
    // for assistive tools unless it has a name of its own. Returns the row.
    QWidget* addRow(const QString& label, QWidget* control);
    // A row that is only the widget, across the whole width. Returns the row.
    QWidget* addWideRow(QWidget* widget);
    // Shows or hides a row that this form returned; a rule stands only between two shown rows.
    static void setRowShown(QWidget* row, bool shown);
    // A note below the current group, in the secondary colour.
    void addNote(const QString& note);

private:
    QVBoxLayout* group();

    QVBoxLayout* outer_;
    QWidget* group_ = nullptr;
};

// A centred symbol, title and description, for a page that has nothing to show yet.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    Placeholder(std::string_view symbol, const QString& title, const QString& description, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    // Buttons below the description, centred.
    void addAction(QWidget* button);

private:
    QLabel* title_;
    QLabel* description_;
    QWidget* actions_;
};

// A label that never reads its text as rich text: for text that comes from outside.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A plain-text label that stays on one line while there is room for it and wraps where there is
// not, for a name or a path from outside beside other content: its ideal width is its text's.
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

// The colour of a caption: the secondary text colour, or the warning hue for what needs attention.
enum class CaptionTone { secondary, warning };

// An explanation under a control: wrapped plain text in caption type and the colour of `tone`.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr, CaptionTone tone = CaptionTone::secondary);

} // namespace qb
