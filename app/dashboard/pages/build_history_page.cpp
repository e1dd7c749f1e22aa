/*
 * Signals from the runtime and the history controller drive the page. A runtime change passes
 * through followRuntime, which refreshes the picker, then the page task, then the rows; a
 * controller change enters at followHistory. One cancellable task monitors the chosen builder's
 * history and is restarted when a string key built from builder, refresh id and readiness changes;
 * a second one loads details or logs. Rows are matched to records by reference and reused. The
 * tasks capture copies and shared pointers instead of the page, so they may still be unwinding
 * after it is destroyed.
 */
#include "app/dashboard/pages/build_history_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/blocks.h"
#include "app/views/controls.h"
#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

constexpr std::string_view builderPrefix = "buildx_buildkit_";

// Its id is the initial value of `selected_` and the fallback when a chosen builder vanishes, so
// the two spellings must stay the same. Unlike the other builders it carries no container id.
HistoryBuilder defaultBuilder()
{
    return {.id = "default", .name = "Docker Engine", .containerID = std::nullopt};
}

// Plain text is forced because QLabel otherwise guesses the format, and a build name or an error
// text containing markup would be rendered as rich text.
QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Caption type in the label's own colour.
QLabel* smallLabel(const QString& text, QWidget* parent)
{
    QLabel* label = textLabel(text, parent);
    label->setFont(style::captionFont(label->font()));
    return label;
}

// Returns the same label, as selectable() does, so that the helpers can be nested around a
// constructor call.
QLabel* secondary(QLabel* label)
{
    label->setProperty("secondary", true);
    return label;
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Ignores case, as buildStatusLabel does. updateActions uses it to keep the delete button off for
// a build in progress.
bool isRunning(const BuildRecord& record)
{
    return QString::fromStdString(record.status).toLower() == QStringLiteral("running");
}

// Empty when the record has no usable start; updateRow then leaves the start out of the times
// line.
QString startText(const BuildRecord& record)
{
    const auto start = buildStartTime(record);
    return start ? buildStartText(*start, QLocale()) : QString();
}

} // namespace

// The engine's builder is put in front after sorting, so the result is never empty and index 0 is
// valid. The kits point into `containers`, which must stay unchanged until the function returns.
std::vector<HistoryBuilder> historyBuilders(const std::vector<DockerContainer>& containers)
{
    struct Kit {
        // Two spellings of one name, such as a composed and a decomposed umlaut, get equal keys
        // and sort together. The name that is shown keeps its received form.
        std::u32string key; // the canonical (composed) form, compared by code point
        std::size_t order;  // equal names keep the runtime's order
        std::string name;
        const DockerContainer* container;
    };
    std::vector<Kit> kits;
    for (const auto& container : containers) {
        std::string name = container.name();
        if (container.State == "running" && name.starts_with(builderPrefix)) {
            auto key = QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdU32String();
            // `kits.size()` is read before the element is added, so the matches are numbered 0, 1,
            // 2 and so on; containers that were skipped take no number.
            kits.push_back({std::move(key), kits.size(), std::move(name), &container});
        }
    }
    // std::sort does not keep the order of equal elements, hence the explicit tie-break on
    // `order`.
    std::sort(kits.begin(), kits.end(),
              [](const Kit& a, const Kit& b) { return a.key != b.key ? a.key < b.key : a.order < b.order; });
    std::vector<HistoryBuilder> builders{defaultBuilder()};
    // The container's id identifies the builder, not its name: a container recreated under the
    // same name counts as a different builder, and a selection of the old one falls back to the
    // default.
    for (const auto& kit : kits)
        builders.push_back({.id = kit.container->Id, .name = kit.name, .containerID = kit.container->Id});
    return builders;
}

// Matching ignores case, and both spellings of cancelled share a label. An unknown status such as
// "Queued" is returned with its case untouched.
std::string buildStatusLabel(const std::string& status)
{
    const QString lowered = QString::fromStdString(status).toLower();
    if (lowered == QStringLiteral("completed"))
        return localized("Abgeschlossen");
    if (lowered == QStringLiteral("running"))
        return localized("Läuft");
    if (lowered == QStringLiteral("error") || lowered == QStringLiteral("failed"))
        return localized("Fehlgeschlagen");
    if (lowered == QStringLiteral("canceled") || lowered == QStringLiteral("cancelled"))
        return localized("Abgebrochen");
    return status;
}

std::optional<QDateTime> buildStartTime(const BuildRecord& record)
{
    if (!record.created_at)
        return std::nullopt;
    const auto seconds = parseInternetDateTime(*record.created_at);
    // NaN has to be stopped here: it would pass both range comparisons below, and casting it to an
    // integer is undefined.
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    // Rounds towards the past on both sides of the epoch: 1.2345 s becomes 1234 ms and -0.0005 s
    // becomes -1 ms.
    const double milliseconds = std::floor(*seconds * 1000);
    // The limit is 100 million days of 86,400,000 ms on either side of the epoch, well inside
    // qint64, so the cast below cannot overflow.
    if (milliseconds < -8.64e15 || milliseconds > 8.64e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds)).toLocalTime();
}

// Takes only the order of day and month from the locale's short date format and writes the month
// as an abbreviation.
QString buildStartText(const QDateTime& start, const QLocale& locale)
{
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    // With "M/d/yy" the M is at 0 and the d at 2, which gives "MMM d". With "dd.MM.yy" the d comes
    // first, which gives "d. MMM" for German and "d MMM" for other languages.
    const bool monthFirst = date.indexOf(QLatin1Char('M')) < date.indexOf(QLatin1Char('d'));
    QString day = QStringLiteral("d MMM");
    if (monthFirst)
        day = QStringLiteral("MMM d");
    else if (locale.language() == QLocale::German)
        day = QStringLiteral("d. MMM");
    return locale.toString(start, day + QStringLiteral(", ") + shortTimeFormat(locale));
}

// The pointers do not own anything: the widgets belong to their Qt parents, so destroying a Row
// leaves them alive and rebuildRows has to dispose of `widget` itself.
struct BuildHistoryView::Row {
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QLabel* status = nullptr;
    QLabel* times = nullptr;
    QLabel* reference = nullptr;
    QPushButton* details = nullptr;
    QPushButton* logs = nullptr;
    QToolButton* remove = nullptr;
    // The click handlers read this copy at the moment of the click, so a reused row acts on the
    // record it was last given.
    BuildRecord record;
};

// `history_` is built from `runtime_`, which is therefore declared before it. All widgets must
// exist before connectChanges and the follow methods run, as those dereference them. No history is
// read yet: the page is not visible, so followTask gets an empty key.
BuildHistoryView::BuildHistoryView(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , history_(BuildHistoryController::create(runtime_.resourcesFolder(), runtime_.clock()))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    form_ = new QWidget(scroll);
    scroll->setWidget(form_);
    auto* page = new QVBoxLayout(form_);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(12);

    auto* section = new Card(QString(), Card::Metrics{.padding = 12, .lineSpacing = 8}, form_);
    section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    section->body()->addLayout(buildToolbar(section));

    section->addWidget(captionLabel(uiText("Buildx-Verlauf dieses Builders, auch für Builds aus dem Terminal. "
                                           "Automatische Aktualisierung alle 5 Sekunden."),
                                    section));
    unavailable_ =
        smallLabel(uiText("Build-Verlauf nicht verfügbar. Der Builder muss Buildx History unterstützen."), section);
    unavailable_->setObjectName(QStringLiteral("historyUnavailable"));
    {
        QPalette palette = unavailable_->palette();
        palette.setColor(QPalette::WindowText, style::tone(style::Tone::orange, palette));
        unavailable_->setPalette(palette);
    }
    section->addWidget(unavailable_);
    problem_ = selectable(smallLabel(QString(), section));
    problem_->setObjectName(QStringLiteral("historyProblem"));
    section->addWidget(problem_);
    empty_ = secondary(textLabel(uiText("Noch keine gespeicherten Builds."), section));
    empty_->setObjectName(QStringLiteral("historyEmpty"));
    empty_->setContentsMargins(0, 8, 0, 8);
    section->addWidget(empty_);
    // Holds row widgets and nothing else, so that a position in this layout equals an index into
    // `rows_`. rebuildRows depends on this.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(8);
    section->body()->addLayout(rowsLayout_);
    section->addWidget(
        captionLabel(uiText("Zusätzliche Builder erscheinen, solange ihre BuildKit-Container in dieser VM laufen. "
                            "Gelöschte Build-Verläufe und externe Remote-Builder sind nicht enthalten."),
                     section));
    page->addWidget(section);
    // Takes up the spare height, which keeps the card at the top when there are few rows.
    page->addStretch();

    connectChanges();
    rebuildPicker();
    followRuntime();
    followHistory();
}

// The builder's picker, the spinner and the refresh button.
QHBoxLayout* BuildHistoryView::buildToolbar(QWidget* section)
{
    auto* toolbar = new QHBoxLayout;
    toolbar->setAlignment(Qt::AlignVCenter);
    auto* pickerLabel = textLabel(uiText("Builder"), section);
    pickerLabel->setWordWrap(false);
    picker_ = new QComboBox(section);
    picker_->setObjectName(QStringLiteral("builderPicker"));
    picker_->setAccessibleName(uiText("Builder"));
    // A builder's long container name shortens in the box instead of widening the page.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(16);
    pickerLabel->setBuddy(picker_);
    spinner_ = new Spinner(Spinner::Size::small, section);
    spinner_->setObjectName(QStringLiteral("historySpinner"));
    spinner_->setAccessibleName(uiText("Aktualisieren"));
    // Hidden while idle, which also hides it from assistive tools, and its place is kept.
    QSizePolicy keepPlace = spinner_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    spinner_->setSizePolicy(keepPlace);
    refreshButton_ = new QToolButton(section);
    refreshButton_->setObjectName(QStringLiteral("refreshHistory"));
    refreshButton_->setIcon(icons::symbol("arrow.clockwise"));
    refreshButton_->setToolTip(uiText("Aktualisieren"));
    refreshButton_->setAccessibleName(uiText("Aktualisieren"));
    toolbar->addWidget(pickerLabel);
    toolbar->addWidget(picker_, 1);
    toolbar->addWidget(spinner_);
    toolbar->addWidget(refreshButton_);
    return toolbar;
}

// Needs the picker and the refresh button in place, so it runs after buildToolbar.
void BuildHistoryView::connectChanges()
{
    // QComboBox emits `activated` for a choice by the user and not for setCurrentIndex, so
    // rebuildPicker cannot trigger this handler. Entry i of the picker stands for
    // `shownBuilders_[i]`.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= shownBuilders_.size())
            return;
        const std::string chosen = shownBuilders_[static_cast<std::size_t>(index)].id;
        // Choosing the current builder again leaves its monitoring and any details load alone.
        if (chosen == selected_)
            return;
        selected_ = chosen;
        // The load was started for the previous builder, and its late result would otherwise still
        // be written to the runtime.
        detailTask_.cancel();
        followTask();
    });
    connect(refreshButton_, &QToolButton::clicked, this, &BuildHistoryView::refresh);
    connect(history_.get(), &BuildHistoryController::changed, this, &BuildHistoryView::followHistory);
    // Covers the properties that the page's readiness, builder list and buttons are refreshed on;
    // other changes are ignored. A new dependency on the runtime needs its property added here.
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::running:
        case RuntimeProperty::starting:
        case RuntimeProperty::stopping:
        case RuntimeProperty::forceStopping:
        case RuntimeProperty::engineMaintenance:
        case RuntimeProperty::containers:
        case RuntimeProperty::busy:
        case RuntimeProperty::commandRunning:
            followRuntime();
            break;
        default:
            break;
        }
    });
}

BuildHistoryView::~BuildHistoryView()
{
    pageTask_.cancel();
    detailTask_.cancel();
}

void BuildHistoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followTask();
}

// A details load that finished after the page was hidden would still replace the runtime's
// details, so it is cancelled. followTask then sees an invisible page, whose key is empty, and
// stops the monitoring.
void BuildHistoryView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    detailTask_.cancel();
    followTask();
}

// Returns a copy, which a task can keep while the list changes, and the default builder when the
// selection is not listed.
HistoryBuilder BuildHistoryView::selectedBuilder() const
{
    const auto found = std::ranges::find(shownBuilders_, selected_, &HistoryBuilder::id);
    return found == shownBuilders_.end() ? defaultBuilder() : *found;
}

// For example "default", the refresh id's text and "true" joined together. A change in any of the
// three gives a new key, which makes followTask restart the monitoring.
std::string BuildHistoryView::taskID() const
{
    return selectedBuilder().id + refreshID_.text() + (runtime_.isReady() ? "true" : "false");
}

std::string BuildHistoryView::host() const
{
    return "unix://" + runtime_.dockerSocketPath();
}

// Can be called after any change, since an unchanged key leaves the running task untouched.
void BuildHistoryView::followTask(bool force)
{
    const std::string key = isVisible() ? taskID() : std::string();
    if (!force && key == runningTaskID_)
        return;
    pageTask_.cancel();
    // Stored before the readiness check, so repeated calls while the runtime is not ready return
    // early. When it becomes ready the key's ending changes from "false" to "true" and the task
    // starts.
    runningTaskID_ = key;
    if (key.empty() || !runtime_.isReady())
        return;
    pageTask_ = TaskHandle::start([history = history_, builder = selectedBuilder(), host = host()](
                                      CancellationToken token) { return history->monitor(builder, host, token); });
}

// The order matters: rebuildPicker may reset the selection to the default, and followTask derives
// its key from that selection.
void BuildHistoryView::followRuntime()
{
    const bool ready = runtime_.isReady();
    if (!ready)
        detailTask_.cancel();
    form_->setEnabled(ready);
    rebuildPicker();
    followTask();
    followHistory();
}

void BuildHistoryView::rebuildPicker()
{
    auto builders = historyBuilders(runtime_.containers());
    // Runtime changes are frequent and mostly leave the builders alone; the entries are touched
    // only when the list differs.
    if (builders != shownBuilders_) {
        shownBuilders_ = std::move(builders);
        // An open list stays open: the entries change in place, without a signal.
        const QSignalBlocker quiet(picker_);
        // Surplus entries go from the end, then the remaining ones are renamed and missing ones
        // appended. Going from three builders to two removes entry 2 and rewrites 0 and 1.
        while (picker_->count() > static_cast<int>(shownBuilders_.size()))
            picker_->removeItem(picker_->count() - 1);
        for (std::size_t i = 0; i < shownBuilders_.size(); ++i) {
            const auto index = static_cast<int>(i);
            const QString name = QString::fromStdString(shownBuilders_[i].name);
            if (index < picker_->count())
                picker_->setItemText(index, name);
            else
                picker_->addItem(name);
        }
        // The chosen builder's container has stopped or gone. The details load belonged to it and
        // is dropped along with the selection.
        if (std::ranges::find(shownBuilders_, selected_, &HistoryBuilder::id) == shownBuilders_.end() &&
            selected_ != "default") {
            selected_ = "default";
            detailTask_.cancel();
        }
    }
    // The search succeeds, because the selection is either listed or was just reset to the
    // default, which is always in the list.
    const auto found = std::ranges::find(shownBuilders_, selected_, &HistoryBuilder::id);
    const int index = static_cast<int>(found - shownBuilders_.begin());
    // The selection follows the builder and not the position: if a new name sorts in front of the
    // selected entry 1, that builder moves to 2 and the index is corrected here.
    if (picker_->currentIndex() != index) {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(index);
    }
}

// Brings everything that depends on the controller up to date. It may run at any time, since the
// rows are rebuilt only when the records differ from those shown.
void BuildHistoryView::followHistory()
{
    const bool ready = runtime_.isReady();
    spinner_->setVisible(history_->loading() || history_->deleting());
    const auto& problem = history_->problem();
    // While the runtime is not ready a remaining problem stays hidden.
    const bool showProblem = ready && problem.has_value();
    unavailable_->setVisible(showProblem);
    problem_->setVisible(showProblem);
    if (problem) {
        // A command's output ends with a line feed, which would show as an empty line.
        QString text = QString::fromStdString(*problem);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (problem_->text() != text)
            problem_->setText(text);
    }
    // "No builds" is claimed only once a read has neither failed nor is still under way.
    empty_->setVisible(history_->records().empty() && !history_->loading() && !history_->problem());
    if (history_->records() != shownRecords_)
        rebuildRows();
    // Runs even when the records are unchanged, because a load, a deletion or a busy runtime also
    // changes which buttons are enabled.
    updateActions();
}

// Works in three passes: assign an old or new row to each record, dispose of the rows left over,
// then put the widgets in order and fill them.
void BuildHistoryView::rebuildRows()
{
    const auto& records = history_->records();
    // Each record keeps the row that showed it (a reference listed twice has a row per listing),
    // so that focus and a selection stay with their build while rows come, go and move.
    std::vector<std::unique_ptr<Row>> previous = std::move(rows_);
    rows_.clear();
    for (const auto& record : records) {
        // A row that was taken leaves a null pointer in `previous`, which has to be skipped before
        // `record` is read. That also stops two listings of one reference from sharing a row.
        const auto same =
            std::ranges::find_if(previous, [&](const auto& row) { return row && row->record.ref == record.ref; });
        rows_.push_back(same != previous.end() ? std::move(*same) : makeRow());
    }
    for (const auto& gone : previous) {
        if (!gone)
            continue;
        // Hidden at once, since deleteLater destroys the widget only when control is back in the
        // event loop.
        gone->widget->hide();
        rowsLayout_->removeWidget(gone->widget);
        gone->widget->deleteLater(); // a click in one of its buttons may still be running
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto index = static_cast<int>(i);
        QWidget* widget = rows_[i]->widget;
        // Positions before i are already final. Going from A, B, C to C, A: B is gone, C moves
        // from 1 to 0, and A is then found at 1 and stays. A new widget has index -1 and is
        // inserted.
        if (rowsLayout_->indexOf(widget) != index) {
            rowsLayout_->removeWidget(widget);
            rowsLayout_->insertWidget(index, widget);
        }
        updateRow(*rows_[i], records[i]);
    }
    // Stored last as the state that followHistory compares against; without it every change signal
    // would rebuild the rows.
    shownRecords_ = records;
}

// Builds the widgets without content; updateRow fills them. Inserting the widget into
// `rowsLayout_` later gives it that layout's parent widget in place of `form_`.
std::unique_ptr<BuildHistoryView::Row> BuildHistoryView::makeRow()
{
    auto row = std::make_unique<Row>();
    row->widget = new QWidget(form_);
    auto* stack = new QVBoxLayout(row->widget);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(6);
    auto* head = new QHBoxLayout;
    row->title = textLabel(QString(), row->widget);
    row->title->setFont(style::headlineFont(row->title->font()));
    row->status = secondary(textLabel(QString(), row->widget));
    row->status->setWordWrap(false);
    head->addWidget(row->title, 1);
    head->addWidget(row->status);
    stack->addLayout(head);
    row->times = captionLabel(QString(), row->widget);
    stack->addWidget(row->times);
    row->reference = selectable(textLabel(QString(), row->widget));
    row->reference->setFont(style::monospaceFont(style::captionFont(row->reference->font()).pointSizeF()));
    stack->addWidget(row->reference);
    auto* actions = new ActionButtons(8, row->widget);
    row->details = new QPushButton(uiText("Details"), actions);
    row->logs = new QPushButton(uiText("Logs"), actions);
    row->remove = new QToolButton(actions);
    row->remove->setIcon(dashboardTrashIcon());
    row->remove->setToolTip(uiText("Build-Verlauf löschen"));
    row->remove->setAccessibleName(uiText("Build-Verlauf löschen"));
    actions->addWidget(row->details);
    actions->addWidget(row->logs);
    actions->addWidget(row->remove);
    stack->addWidget(actions);
    // The Row lives on the heap, so this address stays valid while its unique_ptr moves between
    // `previous` and `rows_`.
    Row* raw = row.get();
    connect(row->details, &QPushButton::clicked, this, [this, raw] { openOutput(raw->record, false); });
    connect(row->logs, &QPushButton::clicked, this, [this, raw] { openOutput(raw->record, true); });
    connect(row->remove, &QToolButton::clicked, this, [this, raw] { requestDeletion(raw->record); });
    return row;
}

// Stores the record first: the click handlers and updateActions read it from the row. A build
// without a name shows its short reference as the title too.
void BuildHistoryView::updateRow(Row& row, const BuildRecord& record)
{
    row.record = record;
    const std::string shortRef = record.shortRef();
    row.title->setText(QString::fromStdString(record.name.empty() ? shortRef : record.name));
    row.status->setText(QString::fromStdString(buildStatusLabel(record.status)));
    QStringList times;
    if (const QString start = startText(record); !start.isEmpty())
        times << start;
    if (const auto duration = record.duration())
        times << QString::fromStdString(*duration);
    // The separator appears only when both start and duration are known. With neither, the label
    // is hidden and leaves no gap.
    row.times->setText(times.join(QStringLiteral("   ")));
    row.times->setVisible(!times.isEmpty());
    row.reference->setText(QString::fromStdString(shortRef));
}

// A details load or a deletion blocks the buttons of all rows. A running build still offers
// details and logs, but it cannot be deleted.
void BuildHistoryView::updateActions()
{
    const bool held = history_->showingDetails() || history_->deleting();
    const bool runtimeBusy = !runtime_.mayStartVMOperation();
    for (const auto& row : rows_) {
        row->details->setEnabled(!held);
        row->logs->setEnabled(!held);
        row->remove->setEnabled(!held && !isRunning(row->record) && !runtimeBusy);
    }
}

// A new random id changes the task key, so the history is read again even though the builder is
// the same. On a hidden page the key stays empty and nothing starts.
void BuildHistoryView::refresh()
{
    refreshID_ = Uuid::random();
    followTask();
}

// Details and logs share this path, with `logs` telling the controller which to load. A new
// request replaces the one in progress.
void BuildHistoryView::openOutput(const BuildRecord& record, bool logs)
{
    const HistoryBuilder builder = selectedBuilder();
    detailTask_.cancel();
    // Record, builder and host are captured by value, so a rebuilt row or another selection does
    // not affect the load. The runtime is held weakly because it may be gone when the load ends.
    detailTask_ = TaskHandle::start([history = history_, runtime = QPointer<RuntimeManager>(&runtime_), record, builder,
                                     host = host(), logs](CancellationToken token) -> QCoro::Task<> {
        try {
            std::string text = co_await history->loadDetails(record, builder, host, logs, token);
            // Must be checked again after the wait: the page may have been left or the runtime
            // stopped in the meantime, and the text is then discarded.
            if (token.isCancelled() || !runtime || !runtime->isReady())
                co_return;
            runtime->setDetails(std::move(text));
            runtime->resetDetailPanes();
        } catch (...) {
            // An exception that follows a cancellation is swallowed, so leaving the page or
            // switching builders does not show an error.
            if (!token.isCancelled() && runtime && runtime->isReady())
                runtime->setError(describe(std::current_exception()));
        }
    });
}

void BuildHistoryView::requestDeletion(const BuildRecord& record)
{
    // Fixes the target when the question is asked; choosing another builder while the dialog is
    // open does not redirect the deletion.
    pendingDeletion_ = PendingDeletion{.record = record, .builder = selectedBuilder(), .host = host()};
    if (Confirmation* open = deletionDialog_) {
        // Cleared before closing, so that the old dialog's `closed` handler finds it is no longer
        // the current one and leaves the new pending deletion in place.
        deletionDialog_ = nullptr;
        open->close();
    }
    Confirmation::Question question{
        .title = uiText("Build-Verlauf löschen?"),
        .message = uiText("Der ausgewählte Build-Eintrag und seine gespeicherten Logs werden gelöscht. Images und "
                          "Container bleiben erhalten."),
        .confirm = uiText("Löschen"),
        .destructive = true,
    };
    auto* dialog = new Confirmation(window(), question);
    dialog->setObjectName(QStringLiteral("buildDeletionDialog"));
    dialog->confirmButton()->setIcon(icons::symbol("trash", QColor(Qt::white)));
    // The dialog closes (which clears the pending deletion) before it tells its answer: the answer
    // runs on the deletion that it showed.
    connect(dialog, &Confirmation::confirmed, this,
            [this, shown = *pendingDeletion_]() mutable { confirmDeletion(std::move(shown)); });
    connect(dialog, &Sheet::closed, this, [this, dialog] {
        if (deletionDialog_ != dialog)
            return;
        deletionDialog_ = nullptr;
        pendingDeletion_.reset();
    });
    // Set before the dialog opens, because the `closed` handler compares against it.
    deletionDialog_ = dialog;
    dialog->open();
}

// Takes the deletion by value, as the work goes on after the dialog and perhaps the page are gone.
void BuildHistoryView::confirmDeletion(PendingDeletion taken)
{
    pendingDeletion_.reset();
    // Not the page's: it runs to its end when the page goes, and `busy` is always cleared.
    RuntimeManager* runtime = &runtime_;
    // Becomes null when the page is destroyed, in which case the deletion still completes and only
    // the refresh is skipped.
    QPointer<BuildHistoryView> page(this);
    TaskHandle::start([runtime, history = history_, taken = std::move(taken), page](CancellationToken) {
        return runtime->trackOperation([runtime, history, taken, page]() -> QCoro::Task<> {
            auto hold = runtime->holdBusy();
            // Without the hold nothing is deleted and no error is raised.
            if (!hold)
                co_return;
            // The failure is kept until the hold is released and the page refreshed, then rethrown
            // to trackOperation. Throwing straight away would skip the refresh.
            std::exception_ptr failure;
            try {
                co_await history->remove(taken.record, taken.builder, taken.host);
            } catch (...) {
                failure = std::current_exception();
            }
            // Released before the refresh, so that the page does not update while this operation
            // still holds the runtime busy.
            hold.reset();
            if (page)
                page->refresh();
            if (failure)
                std::rethrow_exception(failure);
        });
    });
}

} // namespace qb
