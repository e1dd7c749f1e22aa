// The runtime page as a whole, and its "App", "Linux-VM" and "Docker Engine" sections.

#include "app/dashboard/pages/runtime_page.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/pages/runtime_page_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/vm_configuration.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "platform/async/task_handle.h"
#include "platform/host.h"
#include "shared/failure.h"
#include "shared/settings.h"
#include "shared/texts.h"

namespace qb {

namespace {

using runtime_page::setText;

// Builds a settings form over a runtime manager and keeps its rows in step with it. The
// constructor runs the build methods, which add rows and, for rows that follow published state,
// append a closure to a shared list; showState() then runs that list, once at the end of
// construction and again on each change signal or showing. Control flows the other way through
// button clicks: maintenance operations go through confirm() and track() into a detached
// coroutine, while a stepper writes straight into the settings in memory. The blocks for the first
// section sit in a function-local static, so they must be provided before a page is constructed.
AppSettingsBlocks& appSettingsBlocks()
{
    // Created on the first call and kept until the program ends; before anything is provided, both
    // functions in it are empty.
    static AppSettingsBlocks blocks;
    return blocks;
}

// The label of a number, such as "CPU-Kerne: 4".
using NumberLabel = QString (*)(std::int64_t value);

// A stepper with a label that shows the bound number.
class NumberRow : public QWidget {
public:
    // The row starts with an empty label and an unset range; both are filled by the first show(),
    // so a row needs one before it is usable.
    NumberRow(NumberLabel text, QWidget* parent)
        : QWidget(parent)
        , text_(text)
        , label_(plainLabel({}, this))
        , stepper_(new Stepper(this))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        label_->setWordWrap(true);
        // The buddy ties the label to the stepper, so assistive technology can relate the two.
        label_->setBuddy(stepper_);
        layout->addWidget(label_, 1);
        layout->addWidget(stepper_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }

    Stepper* stepper() const { return stepper_; }

    // Shows `value` without announcing it as the user's change.
    void show(std::int64_t value, int minimum, int maximum, int step)
    {
        // Changing the range can itself move the value. Without the blocker that move would reach
        // the valueChanged handler in buildSizeRows() and be written into the settings as if the
        // user had made it.
        const QSignalBlocker quiet(stepper_);
        // The range goes first, so that the value set below is measured against the new limits and
        // not the previous ones.
        stepper_->setRange(minimum, maximum);
        stepper_->setSingleStep(step);
        // Clamped as a 64-bit number before the cast, so a huge stored value cannot wrap:
        // 5000000000 with a maximum of 64 becomes 64. Needs minimum <= maximum, which the caller
        // ensures.
        stepper_->setValue(static_cast<int>(std::clamp<std::int64_t>(value, minimum, maximum)));
        // The label takes the unclamped value, so the stored setting stays visible even when the
        // stepper cannot reach it: a stored data size of 2000 with a maximum of 1024 reads 2000 in
        // the label and 1024 in the stepper.
        const QString text = text_(value);
        if (label_->text() != text) {
            label_->setText(text);
            stepper_->setAccessibleName(text);
            // Keyboard focus may land on an inner part of the stepper instead of the stepper
            // itself, so every child that accepts focus carries the label's text as its name too.
            for (QWidget* part : stepper_->findChildren<QWidget*>())
                if (part->focusPolicy() != Qt::NoFocus)
                    part->setAccessibleName(text);
        }
    }

private:
    NumberLabel text_;
    QLabel* label_;
    Stepper* stepper_;
};

// The row of a progress indicator.
QWidget* spinnerRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Spinner(Spinner::Size::small, row));
    layout->addStretch(1);
    return row;
}

// Starts empty and is filled by the status updates. It wraps, since status texts vary in length,
// and its text can be selected by mouse or keyboard for copying.
QLabel* selectableCaption(QWidget* parent)
{
    QLabel* label = plainLabel({}, parent);
    label->setWordWrap(true);
    label->setFont(style::captionFont(label->font()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

void provideAppSettingsBlocks(AppSettingsBlocks blocks)
{
    // Replaces both blocks at once. Pages that already exist keep what they were built with,
    // because the blocks are read only in buildAppSection().
    appSettingsBlocks() = std::move(blocks);
}

std::int64_t offeredCPUMaximum(std::int64_t processorCount, unsigned machineMaximum)
{
    // The inner max covers a host that reports no processors, the outer min applies the machine's
    // limit last: 8 processors with a limit of 64 give 8, 12 with a limit of 4 give 4, and 0 with
    // a limit of 64 give 1. A limit of 0 still gives 0, which buildSizeRows() raises to its
    // minimum.
    return std::min<std::int64_t>(machineMaximum, std::max<std::int64_t>(processorCount, 1));
}

// The page keeps references to the model and its runtime, so both must outlive it. The order of
// the build calls is the order of the sections on screen.
RuntimePage::RuntimePage(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , runtime_(model.runtime())
{
    setObjectName(QStringLiteral("runtimePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    form_ = new GroupedForm(this);
    layout->addWidget(form_);
    layout->addStretch(1);

    buildAppSection();
    buildVMSection();
    buildEngineSection();
    buildNetworkSection();
    buildToolsSection();
    // The rows that follow state have no content until their updates run, so this has to come
    // after all sections are built.
    showState();

    // The connection stays active while the page is hidden, so the rows are already current when
    // it returns.
    connect(&runtime_, &RuntimeManager::changed, this, &RuntimePage::showState);
    connect(&model_, &DashboardModel::changed, this, [this](DashboardProperty property) {
        if (property == DashboardProperty::terminalSelection)
            showState();
    });
}

RuntimePage::~RuntimePage()
{
    // The load runs in its own task and holds a copy of this token, so it can outlast the page;
    // cancelling makes it drop its result instead of changing the model's selection.
    contextLoad_.cancel();
}

void RuntimePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // the window came back; the page itself was not shown anew
    // Empty unless a section has set it, and calling an empty std::function would throw. It runs
    // before showState(), so the updates come after the prompt has been read anew.
    if (macPrompt_)
        macPrompt_();
    showState();
    loadTerminalContexts();
}

void RuntimePage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance when the window is minimized.
    // The load goes on then, matching showEvent(), which does not start a new one when the window
    // comes back.
    if (!event->spontaneous())
        contextLoad_.cancel();
}

void RuntimePage::showState()
{
    // Updates run in the order their rows were built. An update must not append to the list, as
    // that could invalidate the iterators of this loop.
    for (const Update& update : updates_)
        update();
}

void RuntimePage::track(std::function<QCoro::Task<>(RuntimeManager&)> operation)
{
    // The task is not kept, so nothing here waits for it or cancels it with the page. It holds the
    // runtime by QPointer and not through the page, and therefore still works when the page is
    // gone.
    TaskHandle::start(
        [runtime = QPointer(&runtime_), operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
            if (runtime)
                co_await runtime->trackOperation([runtime, operation]() -> QCoro::Task<> {
                    // Checked a second time because the runtime may have been destroyed between
                    // the start of the task and the moment the tracked operation gets its turn.
                    if (runtime)
                        co_await operation(*runtime);
                });
        });
}

void RuntimePage::confirm(const QString& title, const QString& explanation, const QString& action, bool destructive,
                          std::function<QCoro::Task<>(RuntimeManager&)> operation)
{
    Confirmation* question = Confirmation::ask(
        window(), {.title = title, .message = explanation, .confirm = action, .destructive = destructive},
        [this, operation = std::move(operation)] { track(operation); });
    // Makes cancelling the answer to a bare Return key, so an operation that stops the VM or
    // replaces data needs a deliberate choice.
    question->setDefaultButton(question->cancelButton());
}

// ---- App ----------------------------------------------------------------------------------------

void RuntimePage::buildAppSection()
{
    form_->addSection(uiText("App"));
    const AppSettingsBlocks& blocks = appSettingsBlocks();
    // Each block is optional by itself: an empty function adds no row, and the folder button below
    // is added in either case.
    if (blocks.launchAtLogin)
        form_->addWideRow(blocks.launchAtLogin(form_));
    if (blocks.appUpdate)
        form_->addWideRow(blocks.appUpdate(form_));
    auto* open = new QPushButton(uiText("App-Datenordner im Finder öffnen"), form_);
    open->setObjectName(QStringLiteral("openAppDataFolder"));
    connect(open, &QPushButton::clicked, this, &RuntimePage::openAppDataFolder);
    form_->addWideRow(runtime_page::leading(open));
}

void RuntimePage::openAppDataFolder()
{
    try {
        const std::string folder = RuntimeSettings::directory();
        // Does nothing when the folder exists and creates missing parents otherwise, so the button
        // also works before anything has been stored.
        std::filesystem::create_directories(folder);
        // A refused open is turned into an exception so that it leaves by the same path as a
        // folder that could not be created: as the runtime's error text.
        if (!runtime_.openURL(QUrl::fromLocalFile(QString::fromStdString(folder))))
            throw AppFailure(localized("Der App-Datenordner konnte nicht geöffnet werden."));
    } catch (const std::exception& failure) {
        runtime_.setError(describe(failure));
    }
}

// ---- Linux-VM -----------------------------------------------------------------------------------

void RuntimePage::buildVMSection()
{
    form_->addSection(uiText("Linux-VM"));
    RuntimeManager& runtime = runtime_;

    QLabel* state = plainLabel({}, form_);
    state->setObjectName(QStringLiteral("vmState"));
    form_->addRow(uiText("Status"), state);
    updates_.emplace_back([&runtime, state] { setText(state, uiText(runtime.state())); });

    buildSizeRows();
    buildBaseImageRows();
    buildForceStopRow();
}

void RuntimePage::buildSizeRows()
{
    RuntimeManager& runtime = runtime_;
    // The three sizes; each writes only the user's own change into the settings in memory.
    struct Size {
        const char* name;
        NumberLabel label;
        // A pointer to member lets one loop read and write all three settings without a branch for
        // each.
        std::int64_t RuntimeSettings::* field;
        std::function<int()> minimum;
        std::function<int()> maximum;
        int step;
    };
    const Size sizes[] = {
        {"cpus", [](std::int64_t n) { return QString::fromStdString(localized("CPU-Kerne: %1", {std::to_string(n)})); },
         &RuntimeSettings::cpus, [] { return 1; },
         [&runtime] {
             return static_cast<int>(offeredCPUMaximum(host::processorCount(), runtime.machineLimits().maximumCPUs));
         },
         1},
        {"memoryGiB",
         [](std::int64_t n) {
             return QString::fromStdString(localized("Arbeitsspeicher: %1 GiB", {std::to_string(n)}));
         },
         &RuntimeSettings::memoryGiB, [] { return 1; },
         [&runtime] {
             return static_cast<int>(
                 maximumVMMemoryGiB(host::physicalMemory(), runtime.machineLimits().maximumMemoryBytes));
         },
         1},
        {"dataGiB",
         [](std::int64_t n) {
             return QString::fromStdString(localized("Datendisk bei Ersterstellung: %1 GiB", {std::to_string(n)}));
         },
         &RuntimeSettings::dataGiB, [] { return 8; }, [] { return 1024; }, 8},
    };
    for (const Size& size : sizes) {
        auto* row = new NumberRow(size.label, form_);
        row->stepper()->setObjectName(QString::fromUtf8(size.name));
        form_->addWideRow(row);
        // The field is captured by value, since the table is local to this method while the
        // handler lives as long as the row. An equal value returns early, and nothing is written
        // while the VM runs or an operation is under way.
        connect(row->stepper(), &Stepper::valueChanged, this, [&runtime, field = size.field](int value) {
            if (runtime.running() || runtime.busy() || runtime.settings().*field == value)
                return;
            // Changes one field in a copy of the current settings, so the other settings pass
            // through untouched.
            RuntimeSettings settings = runtime.settings();
            settings.*field = value;
            runtime.setSettings(std::move(settings));
        });
        // The host's limits are read while the page is built, as the machines report them.
        const int minimum = size.minimum();
        // A reported maximum below the minimum would give std::clamp in show() reversed bounds,
        // which is undefined. With a CPU limit of 0 the range becomes 1 to 1.
        const int maximum = std::max(size.maximum(), minimum);
        updates_.emplace_back([&runtime, row, field = size.field, minimum, maximum, step = size.step] {
            row->show(runtime.settings().*field, minimum, maximum, step);
            // Locks the stepper under the same conditions in which the handler above ignores a
            // change.
            row->stepper()->setEnabled(!runtime.running() && !runtime.busy());
        });
    }
}

void RuntimePage::buildBaseImageRows()
{
    RuntimeManager& runtime = runtime_;
    auto* baseImage = new QPushButton(uiText("Basisimage aktualisieren …"), form_);
    baseImage->setObjectName(QStringLiteral("updateBaseImage"));
    form_->addWideRow(runtime_page::leading(baseImage));
    // The click only opens the question; the update starts through track() once the user confirms.
    connect(baseImage, &QPushButton::clicked, this, [this] {
        confirm(uiText("Basisimage aktualisieren?"),
                uiText("Übernimmt das Basisimage aus dieser App. Die VM wird bei Bedarf gestoppt und vorher gesichert. "
                       "Container, Images, Docker-Volumes und Mac-Freigaben bleiben erhalten. Eigene Änderungen am "
                       "Linux-System werden ersetzt. Eine zuvor laufende VM wird danach wieder gestartet. Nach einem "
                       "Docker-Upgrade können ältere Engine-Versionen die Docker-Daten möglicherweise nicht lesen; "
                       "dafür die vollständige Sicherung vor dem Update verwenden."),
                uiText("Fortfahren"), false, [](RuntimeManager& runtime) { return runtime.updateBaseImage(); });
    });
    // The row returned by addWideRow() is kept because showing and hiding works on the whole row,
    // not on the spinner inside it.
    QWidget* baseImageProgress = form_->addWideRow(spinnerRow(form_));
    QLabel* baseImageStatus = selectableCaption(form_);
    baseImageStatus->setObjectName(QStringLiteral("baseImageStatus"));
    QWidget* baseImageStatusRow = form_->addWideRow(baseImageStatus);
    form_->addWideRow(captionLabel(
        uiText("Das Basisimage wird bei der Ersteinrichtung und bei jeder neuen App-Version vor dem VM-Start "
               "übernommen. Vorhandene VM-Daten werden vorher gesichert. Dabei wird auch die enthaltene "
               "Docker-Version übernommen. Eigene Änderungen am Linux-System werden ersetzt."),
        form_));
    updates_.emplace_back([&runtime, baseImage, baseImageProgress, baseImageStatus, baseImageStatusRow] {
        // Besides the general permission for VM operations, a start or a forced stop still in
        // progress also blocks the button.
        baseImage->setEnabled(runtime.mayStartVMOperation() && !runtime.starting() && !runtime.forceStopping());
        GroupedForm::setRowShown(baseImageProgress, runtime.baseImageUpdating());
        setText(baseImageStatus, uiText(runtime.baseImageStatus()));
        // An empty status hides its row, so no blank line stands between the button and the
        // explanation.
        GroupedForm::setRowShown(baseImageStatusRow, !runtime.baseImageStatus().empty());
    });
}

void RuntimePage::buildForceStopRow()
{
    RuntimeManager& runtime = runtime_;
    auto* forceStop = new QPushButton(uiText("Hart stoppen …"), form_);
    forceStop->setObjectName(QStringLiteral("forceStop"));
    forceStop->setProperty("destructive", true);
    form_->addWideRow(runtime_page::leading(forceStop));
    connect(forceStop, &QPushButton::clicked, this, [this] {
        confirm(uiText("VM hart stoppen?"), uiText("Ungespeicherte Daten können verloren gehen."),
                uiText("Hart stoppen"), true, [](RuntimeManager& runtime) { return runtime.forceStop(); });
    });
    // The runtime alone decides when a forced stop is possible; the row adds no condition of its
    // own, such as the VM running.
    updates_.emplace_back([&runtime, forceStop] { forceStop->setEnabled(runtime.canForceStop()); });
}

// ---- Docker Engine ------------------------------------------------------------------------------

void RuntimePage::buildEngineSection()
{
    form_->addSection(uiText("Docker Engine"));
    RuntimeManager& runtime = runtime_;

    QLabel* version = plainLabel({}, form_);
    version->setObjectName(QStringLiteral("engineVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form_->addRow(uiText("Installierte Version"), version);

    auto* check = new QPushButton(uiText("Nach Docker-Updates suchen"), form_);
    check->setObjectName(QStringLiteral("checkDockerUpdates"));
    form_->addWideRow(runtime_page::leading(check));
    // Starts at once, without the question that the update and the reset below ask first.
    connect(check, &QPushButton::clicked, this,
            [this] { track([](RuntimeManager& runtime) { return runtime.checkEngineUpdates(); }); });

    auto* update = new QPushButton(uiText("Docker Engine aktualisieren …"), form_);
    update->setObjectName(QStringLiteral("updateEngine"));
    form_->addWideRow(runtime_page::leading(update));
    connect(update, &QPushButton::clicked, this, [this] {
        confirm(uiText("Docker Engine aktualisieren?"),
                uiText("Die VM wird für eine Sicherung beider Datenträger gestoppt. Danach werden Docker-Pakete aus "
                       "dem Alpine-Repository aktualisiert und zuvor laufende Container gestartet. Die Sicherung "
                       "benötigt zusätzlichen Speicher, sobald Daten verändert werden."),
                uiText("Fortfahren"), false, [](RuntimeManager& runtime) { return runtime.updateEngine(); });
    });

    auto* restore = new QPushButton(uiText("Auf den Stand vor dem Update zurücksetzen …"), form_);
    restore->setObjectName(QStringLiteral("restoreEngine"));
    form_->addWideRow(runtime_page::leading(restore));
    connect(restore, &QPushButton::clicked, this, [this] {
        confirm(uiText("System und Docker-Daten zurücksetzen?"),
                uiText("Die VM wird gestoppt. Systemdisk und Docker-Datendisk werden auf den Sicherungsstand "
                       "zurückgesetzt. Spätere Änderungen an Containern, Images und Volumes sind danach nicht im "
                       "aktiven Stand enthalten. Mac-Freigaben werden nicht zurückgesetzt."),
                uiText("Fortfahren"), false, [](RuntimeManager& runtime) { return runtime.restoreFromRecovery(); });
    });

    QWidget* progress = form_->addWideRow(spinnerRow(form_));
    QLabel* status = selectableCaption(form_);
    status->setObjectName(QStringLiteral("engineUpdateStatus"));
    QWidget* statusRow = form_->addWideRow(status);

    updates_.emplace_back([&runtime, version, check, update, restore, progress, status, statusRow] {
        setText(version, QString::fromStdString(runtime.engineVersion()));
        // Shared by the three buttons: neither an operation nor a command may be under way.
        const bool free = !runtime.busy() && !runtime.commandRunning();
        check->setEnabled(runtime.running() && free);
        update->setEnabled(runtime.running() && free && runtime.engineUpdateAvailable());
        // Unlike the check and the update, the reset does not need a running VM, only an existing
        // recovery state.
        restore->setEnabled(free && runtime.engineRecoveryAvailable());
        // Leaves out base image updates, which have their own spinner in the VM section; otherwise
        // both could turn for one operation.
        GroupedForm::setRowShown(progress, runtime.engineMaintenance() && !runtime.baseImageUpdating());
        setText(status, uiText(runtime.engineUpdateStatus()));
        GroupedForm::setRowShown(statusRow, !runtime.engineUpdateStatus().empty());
    });
}

} // namespace qb
