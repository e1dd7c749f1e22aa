/*
 * Builds the command page as three cards in a scroll area and keeps its widgets in step with a
 * LaunchController shared with the model. Input flows from the widgets' signals into the
 * controller; the controller's `changed` signal comes back through `follow`, which refreshes what
 * shows the changed property. The runtime decides whether the start buttons are enabled and is
 * handed to the controller on a start. The card builders have to run before the connections and
 * the first fill, because the refresh functions use the widgets without null checks.
 */
#include "app/dashboard/pages/command_entry_view.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/dashboard/section_page.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/code_editor.h"
#include "app/views/controls.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

// A card whose wrapped lines get the height they need at the width they get.
Card* pageCard(int spacing, QWidget* parent)
{
    auto* made = new Card(QString(), Card::Metrics{.padding = 10, .lineSpacing = spacing}, parent);
    // The height is merely preferred, so spare room goes to the stretch at the end of the page
    // instead of pulling the cards apart.
    made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return made;
}

QHBoxLayout* row(QWidget* holder)
{
    auto* layout = new QHBoxLayout(holder);
    // Without its own margins the row lines up with the card's other lines.
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLineEdit* field(const QString& title, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(title);
    // The placeholder is the field's visible title and vanishes once there is text; the accessible
    // name stays.
    edit->setAccessibleName(title);
    return edit;
}

QPushButton* button(const QString& title, const char* name, QWidget* parent)
{
    auto* made = new QPushButton(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(title);
    return made;
}

void setField(QLineEdit* edit, const std::string& text)
{
    // An edit reported back by the controller arrives here with the text already in the field.
    // Setting it again would move the cursor to the end: typing "x" into the middle of "ab" gives
    // "axb", and the next key would land behind the "b".
    const QString value = qText(text);
    if (edit->text() != value)
        edit->setText(value); // no user edit: only `textEdited` writes the controller
}

} // namespace

QString launchHint(LaunchKind kind)
{
    switch (kind) {
    case LaunchKind::run:
        return uiText("Anführungszeichen, mehrzeilige Befehle mit \\ sowie $HOME, $PWD und $(pwd) sind möglich. "
                      "Für -it bitte im Terminal starten.");
    case LaunchKind::yaml:
        return uiText("Compose wird geprüft und mit up -d gestartet. Relative Pfade und .env beziehen sich auf den "
                      "Arbeitsordner. Der Projektname bestimmt, welcher Stack erstellt oder aktualisiert wird.");
    case LaunchKind::compose:
        return uiText("Zum Beispiel: docker compose -f compose.yaml -p mein-projekt up -d. Andere Compose-Aktionen "
                      "sind im Terminal verfügbar.");
    }
    // Reached for a value outside the three kinds; the hint is then empty.
    return {};
}

int commandEditorHeight(int height)
{
    // A page of 900 gets an editor of 500; from 600 downwards the result stays at 200, also for a
    // height of 0.
    return std::max(200, height - 400);
}

OpenPanel fileDialogPanel(QWidget* parent)
{
    // The returned function can outlive the widget, so it holds a QPointer, which turns null when
    // the widget is destroyed; a request after that does nothing.
    return [parent = QPointer(parent)](const OpenPanelRequest& request, PanelAnswer answer) {
        if (!parent)
            return;
        // Opened, not run: the window goes on while the user chooses.
        auto* dialog = new QFileDialog(parent, qText(request.message));
        dialog->setObjectName(request.folders ? "commandFolderDialog" : "composeFileDialog");
        // No pointer to the dialog is kept here, so it deletes itself; otherwise closed dialogs
        // would pile up as children of the parent.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (request.folders) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog->setFileMode(QFileDialog::ExistingFile);
            // The patterns go into one Qt filter, separated by spaces: "*.yaml" and "*.yml" become
            // "YAML, JSON (*.yaml *.yml)". An empty list sets no filter.
            QStringList patterns;
            for (const auto& pattern : request.nameFilters)
                patterns << qText(pattern);
            if (!patterns.isEmpty())
                dialog->setNameFilter(QStringLiteral("YAML, JSON (%1)").arg(patterns.join(u' ')));
        }
        // `request` has been read completely by now; the dialog stays open after this call returns
        // and must not refer back to it.
        openFileDialog(dialog, std::move(answer));
    };
}

CommandEntryView::CommandEntryView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , launcher_(model.launchController())
    , panel_(fileDialogPanel(this))
{
    setObjectName("commandEntryView");
    // The first page for a model creates the controller and stores it there; a later page finds it
    // with its state. Shared ownership lets it outlive the page.
    if (!launcher_) {
        launcher_ = std::make_shared<LaunchController>(model.launcher());
        model.setLaunchController(launcher_);
    }

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("commandScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so captions wrap. With the horizontal bar off,
    // anything wider could not be scrolled to.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll_);
    content->setObjectName("commandContent");
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    // These three calls create the widgets that the connections and the first fill below rely on;
    // their order is the order on the page.
    stack->addWidget(inputCard());
    stack->addWidget(hintCard());
    stack->addWidget(runCard());
    stack->addStretch();
    scroll_->setWidget(content);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scroll_);

    // `this` as the context ends the connection with the page, which matters because the model
    // keeps the controller alive.
    connect(launcher_.get(), &LaunchController::changed, this, &CommandEntryView::follow);
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::running || property == RuntimeProperty::commandRunning)
            showStartable();
    });
    // The signals report later changes, so the present state is fetched once here. `showKind` also
    // fills the hint and the editor, `showWorking` also sets the start buttons.
    showKind();
    setField(directory_, launcher_->directory());
    setField(project_, launcher_->project());
    share_->setChecked(launcher_->automaticallyShare());
    status_->setText(qText(launcher_->status()));
    showWorking();
}

QWidget* CommandEntryView::inputCard()
{
    Card* input = pageCard(12, this);
    input->setObjectName("commandInputCard");

    // The segments follow the order of `launchKinds`, so a segment's index is also the index into
    // that array, here and in `showKind`.
    QStringList titles;
    for (const LaunchKind kind : launchKinds)
        titles << qText(title(kind));
    picker_ = new SegmentedPicker(titles, input);
    picker_->setObjectName("commandKind");
    picker_->setAccessibleName(uiText("Eingabe"));
    connect(picker_, &SegmentedPicker::currentIndexChanged, this, [this](int index) {
        // Turns away an index without a kind, such as -1 for no selection.
        if (index >= 0 && index < static_cast<int>(std::size(launchKinds)))
            launcher_->setKind(launchKinds[index]);
    });
    input->addWidget(picker_);

    auto* folderRow = new QWidget(input);
    QHBoxLayout* folder = row(folderRow);
    directory_ = field(uiText("Arbeitsordner"), "commandDirectory", folderRow);
    connect(directory_, &QLineEdit::textEdited, this,
            [this](const QString& text) { launcher_->setDirectory(text.toStdString()); });
    folder->addWidget(directory_, 1);
    chooseFolder_ = button(uiText("Ordner …"), "commandChooseFolder", folderRow);
    // `panel_` is read at the click, so a panel set after construction is used as well.
    connect(chooseFolder_, &QPushButton::clicked, this, [this] { launcher_->chooseDirectory(panel_); });
    folder->addWidget(chooseFolder_);
    input->addWidget(folderRow);

    projectRow_ = new QWidget(input);
    projectRow_->setObjectName("commandProjectRow");
    QHBoxLayout* projectLayout = row(projectRow_);
    project_ = field(uiText("Projektname"), "commandProject", projectRow_);
    connect(project_, &QLineEdit::textEdited, this,
            [this](const QString& text) { launcher_->setProject(text.toStdString()); });
    projectLayout->addWidget(project_, 1);
    // Needs no member: hiding or disabling `projectRow_` covers this button too.
    auto* load = button(uiText("Datei laden …"), "commandLoadFile", projectRow_);
    connect(load, &QPushButton::clicked, this, [this] { launcher_->loadComposeFile(panel_); });
    projectLayout->addWidget(load);
    input->addWidget(projectRow_);

    editor_ = new PlainCodeEditor(input);
    editor_->setObjectName("commandEditor");
    // Starts at the minimum of 200 until the first resize event brings the page's height.
    editor_->setFixedHeight(commandEditorHeight(0));
    connect(editor_, &PlainCodeEditor::textEdited, this,
            [this](const QString& text) { launcher_->setCurrentText(text.toStdString()); });
    input->addWidget(editor_);
    return input;
}

QWidget* CommandEntryView::hintCard()
{
    Card* hints = pageCard(10, this);
    hints->setObjectName("commandHintCard");
    // Empty until `showKind` fills it for the current mode.
    hint_ = captionLabel({}, hints);
    hint_->setObjectName("commandHint");
    hints->addWidget(hint_);
    hints->addWidget(dividerLine(hints));

    share_ = new Switch(hints);
    share_->setObjectName("commandAutomaticShare");
    connect(share_, &Switch::toggled, this, [this](bool on) { launcher_->setAutomaticallyShare(on); });
    hints->addWidget(titledSwitch(share_, uiText("Fehlende Mac-Ordner automatisch freigeben"), SwitchSide::trailing));

    hints->addWidget(dividerLine(hints));
    hints->addWidget(captionLabel(uiText("Bei Datei-Binds wird der übergeordnete Ordner freigegeben. Fehlende Dateien "
                                         "oder Ordner werden nicht automatisch angelegt."),
                                  hints));
    return hints;
}

QWidget* CommandEntryView::runCard()
{
    Card* runs = pageCard(10, this);
    runs->setObjectName("commandRunCard");
    auto* statusRow = new QWidget(runs);
    QHBoxLayout* layout = row(statusRow);
    spinner_ = new Spinner(Spinner::Size::small, statusRow);
    spinner_->setObjectName("commandSpinner");
    layout->addWidget(spinner_);
    status_ = captionLabel({}, statusRow);
    status_->setObjectName("commandStatus");
    status_->setWordWrap(false);
    layout->addWidget(status_);
    layout->addStretch(1);

    cancel_ = button(uiText("Abbrechen"), "commandCancel", statusRow);
    connect(cancel_, &QPushButton::clicked, this, [this] { launcher_->cancel(); });
    layout->addWidget(cancel_);

    // One holder for both start buttons, so that `showWorking` can swap them for the cancel button
    // in one step.
    startButtons_ = new QWidget(statusRow);
    auto* buttons = new ActionButtonLayout(8, startButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    terminal_ = button(uiText("Im Terminal starten"), "commandStartInTerminal", startButtons_);
    connect(terminal_, &QPushButton::clicked, this, [this] { start(true); });
    buttons->addWidget(terminal_);
    run_ = button(uiText("Ausführen"), "commandRun", startButtons_);
    run_->setProperty("prominent", true);
    connect(run_, &QPushButton::clicked, this, [this] { start(false); });
    buttons->addWidget(run_);
    DashboardHoverButtonStyle::apply(run_);
    layout->addWidget(startButtons_);
    runs->addWidget(statusRow);

    stopped_ = captionLabel(uiText("Zuerst die Runtime starten."), runs, CaptionTone::warning);
    stopped_->setObjectName("commandStoppedHint");
    runs->addWidget(stopped_);
    return runs;
}

void CommandEntryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The page's own height counts, not that of the scrolled content, so a taller editor merely
    // lengthens the scroll range and does not cause another resize here.
    editor_->setFixedHeight(commandEditorHeight(event->size().height()));
}

void CommandEntryView::follow(LaunchProperty property)
{
    switch (property) {
    case LaunchProperty::kind:
        showKind();
        break;
    // The three texts share the one editor, and `showEditorText` asks the controller which of them
    // is current.
    case LaunchProperty::runText:
    case LaunchProperty::composeText:
    case LaunchProperty::yamlText:
        showEditorText();
        break;
    case LaunchProperty::project:
        setField(project_, launcher_->project());
        break;
    case LaunchProperty::directory:
        setField(directory_, launcher_->directory());
        break;
    case LaunchProperty::automaticallyShare:
        // After a click the switch already has the new state and is left alone; a change from
        // elsewhere is applied.
        if (share_->isChecked() != launcher_->automaticallyShare())
            share_->setChecked(launcher_->automaticallyShare());
        break;
    case LaunchProperty::working:
        showWorking();
        break;
    case LaunchProperty::status:
        status_->setText(qText(launcher_->status()));
        break;
    // Nothing on this page shows the output. The case is named because the switch has no default.
    case LaunchProperty::output:
        break;
    }
}

void CommandEntryView::showKind()
{
    const LaunchKind kind = launcher_->kind();
    const auto index = static_cast<int>(std::ranges::find(launchKinds, kind) - std::begin(launchKinds));
    // When the picker itself caused the change, it already stands on this index.
    if (picker_->currentIndex() != index)
        picker_->setCurrentIndex(index);
    projectRow_->setVisible(kind == LaunchKind::yaml);
    hint_->setText(launchHint(kind));
    // The current text depends on the mode, so the editor has to change with it.
    showEditorText();
}

void CommandEntryView::showEditorText()
{
    editor_->setText(qText(launcher_->currentText()));
}

void CommandEntryView::showWorking()
{
    const bool working = launcher_->working();
    // The casts give the list a single element type. Disabling `projectRow_` disables the field
    // and the button inside it.
    for (QWidget* input :
         {static_cast<QWidget*>(picker_), static_cast<QWidget*>(directory_), static_cast<QWidget*>(chooseFolder_),
          projectRow_, static_cast<QWidget*>(editor_), static_cast<QWidget*>(share_)})
        input->setEnabled(!working);
    spinner_->setVisible(working);
    cancel_->setVisible(working);
    startButtons_->setVisible(!working);
    // The start buttons may have just reappeared, so they are matched to the runtime again.
    showStartable();
}

void CommandEntryView::showStartable()
{
    const RuntimeManager& runtime = model_.runtime();
    // Three cases: with the runtime stopped the buttons are off and the hint shows; while it runs
    // a command the buttons are off without the hint; otherwise the buttons are on.
    const bool startable = runtime.running() && !runtime.commandRunning();
    terminal_->setEnabled(startable);
    run_->setEnabled(startable);
    stopped_->setVisible(!runtime.running());
}

void CommandEntryView::start(bool inTerminal)
{
    // Nothing is collected from the widgets, since edits went to the controller as they were made.
    launcher_->start(model_.runtime(), inTerminal);
}

} // namespace qb
