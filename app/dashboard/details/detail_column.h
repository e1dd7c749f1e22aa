#pragma once

// The dashboard's right-hand column: the header "Details / Ausgabe" with the button "Ausgabe
// kopieren", and below it either the placeholder "Objekt auswählen, um Details zu sehen." or the
// scrolled detail content: the selected container's metrics or summary, the inventory summary,
// the guest summary and, always, the output box. It only shows the runtime's detail state; on
// "Befehle" it shows the command's output box alone.

#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "app/dashboard/logic/dashboard_model.h"

class QAbstractButton;
class QStackedLayout;

namespace qb {

class OutputBox;
class Placeholder;

class DetailColumn : public QWidget {
    Q_OBJECT

public:
    DetailColumn(DashboardModel& model, QWidget* parent = nullptr);

    // The text of the output box and of the copy button: the command's output on "Befehle",
    // else the runtime's `details`.
    const std::string& outputText() const;

    QAbstractButton* copyButton() const { return copy_; }
    OutputBox* outputBox() const { return output_; }
    Placeholder* placeholder() const { return placeholder_; }
    // Whether the placeholder is shown rather than the scrolled content.
    bool showsPlaceholder() const;

    // Clears the clipboard and writes the output text to it as plain text.
    void copyOutput() const;

private:
    QWidget* buildHeader();
    void follow();
    // A detail view above the box, with what it was made from: a view whose inputs are unchanged
    // is kept, so that a chart keeps its history and a summary its selection.
    struct Part {
        enum class Kind { metrics, containerSummary, inventorySummary, guestSummary } kind;
        std::string identity;
        std::string data;
        QWidget* widget = nullptr;
        bool sameAs(const Part& other) const
        {
            return kind == other.kind && identity == other.identity && data == other.data;
        }
    };

    void showContent(bool textChanged);
    // The views follow the state once it has settled in this turn of the event loop: loading a
    // container's resources passes through the output mode on its way.
    void scheduleParts();
    void showParts();

    DashboardModel& model_;
    QAbstractButton* copy_ = nullptr;
    QStackedLayout* stack_;
    Placeholder* placeholder_;
    OutputBox* output_;
    const std::string* shownText_ = nullptr;
    std::vector<Part> parts_;
    QTimer partsTimer_;
};

} // namespace qb
