#pragma once

// The page of the tool section "Befehle": the input side of the command dialog. The user picks
// the input mode, the working folder and, for Compose YAML, the project name; types or loads the
// command or Compose text; decides whether missing host folders are shared automatically; and
// starts a launch in the app or in a terminal, or cancels the running one. The page keeps nothing
// of its own: it edits the model's LaunchController and follows it and the runtime in place. The
// output of a launch shows in the detail column.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/commands/launch_controller.h"
#include "app/dashboard/logic/dashboard_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace qb {

class PlainCodeEditor;
class SegmentedPicker;
class Spinner;
class Switch;

// The hint under the editor for each mode.
QString launchHint(LaunchKind kind);

// The editor's height on a page of `height`: 400 less, but at least 200.
int commandEditorHeight(int height);

// The desktop's file dialog as an open panel, opened over `parent` without blocking.
OpenPanel fileDialogPanel(QWidget* parent);

class CommandEntryView : public QWidget {
    Q_OBJECT

public:
    // Edits the model's launch controller; a model without one is given one.
    explicit CommandEntryView(DashboardModel& model, QWidget* parent = nullptr);

    LaunchController& launcher() const { return *launcher_; }
    // How "Ordner …" and "Datei laden …" ask for a path: the file dialog unless set otherwise.
    void setOpenPanel(OpenPanel panel) { panel_ = std::move(panel); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* inputCard();
    QWidget* hintCard();
    QWidget* runCard();
    void follow(LaunchProperty property);
    void showKind();
    void showEditorText();
    void showWorking();
    void showStartable();
    void start(bool inTerminal);

    DashboardModel& model_;
    std::shared_ptr<LaunchController> launcher_;
    OpenPanel panel_;
    QScrollArea* scroll_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QLineEdit* directory_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QWidget* projectRow_ = nullptr;
    QLineEdit* project_ = nullptr;
    PlainCodeEditor* editor_ = nullptr;
    QLabel* hint_ = nullptr;
    Switch* share_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* startButtons_ = nullptr;
    QPushButton* terminal_ = nullptr;
    QPushButton* run_ = nullptr;
    QLabel* stopped_ = nullptr;
};

} // namespace qb
