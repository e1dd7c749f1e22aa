/*
 * Keeps the right-hand column in step with the model, the runtime and the command launcher, along
 * two paths. The text path runs at once: showContent picks placeholder or output box and reloads
 * the box only for a new text. The path for the detail views is deferred: scheduleParts starts a
 * zero timer, and showParts then compares the views wanted with those shown, reuses the ones whose
 * inputs are equal and builds the rest. Both paths read the current state afresh, so signals need
 * only say that something changed.
 */
#include "app/dashboard/details/detail_column.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/commands/launch_controller.h"
#include "app/dashboard/details/container_metrics_view.h"
#include "app/dashboard/details/container_summary.h"
#include "app/dashboard/details/guest_summary.h"
#include "app/dashboard/details/inventory_summary.h"
#include "app/dashboard/details/output_box.h"
#include "app/dashboard/section_page.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/icons.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace qb {
namespace {

// The detail views above the output box, each for the width it is given.
QWidget* containerMetrics(DashboardModel& model, const std::string& containerID, QWidget* parent)
{
    return new ContainerMetricsView(model, containerID, parent);
}

// An empty `inspect` makes the view show that the record is still loading.
QWidget* containerSummary(DashboardModel& model, const std::optional<std::string>& inspect, QWidget* parent)
{
    return new ContainerSummaryView(model, inspect, parent);
}

QWidget* inventorySummary(DashboardModel& model, const InventorySummary& summary, QWidget* parent)
{
    return new InventorySummaryView(model, summary, parent);
}

QWidget* guestSummary(DashboardModel& model, const std::string& health, QWidget* parent)
{
    return new GuestSummaryView(model, health, parent);
}

// The output of the command page, which shows it while "Befehle" is selected.
const std::string& commandOutput(DashboardModel& model)
{
    // Static for two reasons: the returned reference must outlive the call, and showContent tells
    // texts apart by address, so "no output" needs a fixed one.
    static const std::string none;
    const auto& launcher = model.launchController();
    return launcher ? launcher->shownOutput() : none;
}

} // namespace

// The order matters: buildHeader sets `copy_`, which follow connects and showContent enables, and
// the stack with its two pages must exist before showContent chooses between them.
DetailColumn::DetailColumn(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("detailColumn");
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(dividerLine(this));

    stack_ = new QStackedLayout();
    placeholder_ = new Placeholder("sidebar.right", uiText("Details / Ausgabe"),
                                   uiText("Objekt auswählen, um Details zu sehen."), this);
    placeholder_->setObjectName("detailPlaceholder");
    output_ = new OutputBox(this);
    output_->setAccessibleName(uiText("Details / Ausgabe"));
    stack_->addWidget(placeholder_);
    stack_->addWidget(output_);
    column->addLayout(stack_, 1);

    follow();
    partsTimer_.setSingleShot(true);
    // With an interval of zero the timer fires once control is back in the event loop, so several
    // changes in one turn lead to a single showParts.
    partsTimer_.setInterval(0);
    connect(&partsTimer_, &QTimer::timeout, this, &DetailColumn::showParts);
    // The first fill is done directly, so the column is complete when the constructor returns and
    // does not wait for the timer.
    showContent(true);
    showParts();
}

// The title and the copy button.
QWidget* DetailColumn::buildHeader()
{
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 13, 16, 13);
    auto* title = plainLabel(uiText("Details / Ausgabe"), header);
    title->setObjectName("detailTitle");
    title->setFont(style::headlineFont(font()));
    headerRow->addWidget(title, 1);
    auto* copy = new QToolButton(header);
    copy->setObjectName("copyButton");
    copy->setIcon(icons::symbol("doc.on.doc"));
    copy->setToolTip(uiText("Ausgabe kopieren"));
    copy->setAccessibleName(uiText("Ausgabe kopieren"));
    copy->setAutoRaise(true);
    copy_ = copy;
    headerRow->addWidget(copy);
    return header;
}

// What the column follows of the model, the runtime and the command's output.
void DetailColumn::follow()
{
    connect(copy_, &QToolButton::clicked, this, &DetailColumn::copyOutput);
    // The command's output is shown anew when it is a new text, and only extended as it runs on.
    const auto followCommand = [this] {
        // There may be no launcher yet. This runs once at the start and again whenever the model
        // reports a change of launcher, to connect to the current one.
        LaunchController* launcher = model_.launchController().get();
        if (!launcher)
            return;
        connect(launcher, &LaunchController::changed, this, [this](LaunchProperty property) {
            // Output that changes while another section is open is ignored here. Going back to
            // "Befehle" switches to a text at another address, which makes showContent load it.
            if (property == LaunchProperty::output && model_.section() == "Befehle")
                showContent(true);
        });
        connect(launcher, &LaunchController::outputAppended, this, [this](std::size_t dropped) {
            if (model_.section() == "Befehle") {
                output_->textAppended(dropped);
                // The first appended piece can turn an empty output into one worth copying, and
                // this path does not go through showContent.
                copy_->setEnabled(!outputText().empty());
            }
        });
    };
    connect(&model_, &DashboardModel::changed, this, [this, followCommand](DashboardProperty property) {
        if (property == DashboardProperty::section) {
            // False suffices, because entering or leaving "Befehle" changes the address of the
            // text. Between two other sections the text stays the same, and the box keeps its
            // selection.
            showContent(false);
            scheduleParts();
        } else if (property == DashboardProperty::launchController) {
            followCommand();
        }
    });
    followCommand();
    connect(&model_.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::details:
            // The new details can sit in the same string object as the old ones, so the address
            // would not reveal the change and it must be stated.
            showContent(true);
            break;
        case RuntimeProperty::selectedContainerID:
        case RuntimeProperty::containerDetailMode:
        case RuntimeProperty::containerSummary:
        case RuntimeProperty::inventorySummary:
        case RuntimeProperty::guestSummary:
            // These properties leave the text alone but can decide between placeholder and box,
            // which is settled at once; only the views wait for the timer.
            showContent(false);
            scheduleParts();
            break;
        default:
            break;
        }
    });
}

const std::string& DetailColumn::outputText() const
{
    return model_.section() == "Befehle" ? commandOutput(model_) : model_.runtime().details();
}

bool DetailColumn::showsPlaceholder() const
{
    return stack_->currentWidget() == placeholder_;
}

void DetailColumn::copyOutput() const
{
    // Copies the whole underlying text, whatever is selected in the box.
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(outputText()));
}

// The box reads the text again only when it changed or another text is shown, so that its
// selection and place stay otherwise.
void DetailColumn::showContent(bool textChanged)
{
    const RuntimeManager& runtime = model_.runtime();
    // The placeholder needs both an empty text and no selected object. On "Befehle" it is never
    // shown, even before there is output.
    const bool nothing = model_.section() != "Befehle" && runtime.details().empty() && !runtime.selectedContainerID() &&
                         !runtime.inventorySummary() && !runtime.guestSummary();
    stack_->setCurrentWidget(nothing ? static_cast<QWidget*>(placeholder_) : output_);
    const std::string& text = outputText();
    // `shownText_` serves only as an identity to compare and must not be dereferenced, since the
    // string it pointed to may be gone by now.
    if (textChanged || &text != shownText_) {
        shownText_ = &text;
        output_->showText(text);
    }
    copy_->setEnabled(!text.empty());
}

void DetailColumn::scheduleParts()
{
    // Starting a timer that is already running restarts it, so repeated calls still give one
    // timeout.
    partsTimer_.start();
}

// The detail views above the box, in this order: the container's metrics or summary, the
// inventory summary, the guest summary; none on "Befehle".
void DetailColumn::showParts()
{
    const RuntimeManager& runtime = model_.runtime();
    std::vector<Part> wanted;
    if (model_.section() != "Befehle") {
        if (const auto& id = runtime.selectedContainerID()) {
            // A detail mode other than these two adds no view. The metrics carry the container's
            // ID as identity, so choosing another container builds a new view with an empty
            // history.
            if (runtime.containerDetailMode() == ContainerDetailMode::resources)
                wanted.push_back({.kind = Part::Kind::metrics, .identity = *id, .data = {}});
            else if (runtime.containerDetailMode() == ContainerDetailMode::summary)
                wanted.push_back({.kind = Part::Kind::containerSummary,
                                  .identity = runtime.containerSummary() ? "loaded" : "loading",
                                  .data = runtime.containerSummary().value_or("")});
        }
        if (const auto& summary = runtime.inventorySummary())
            wanted.push_back(
                {.kind = Part::Kind::inventorySummary, .identity = summary->section, .data = summary->data});
        if (const auto& health = runtime.guestSummary())
            wanted.push_back({.kind = Part::Kind::guestSummary, .identity = {}, .data = *health});
    }
    // The comparison covers number, order and inputs. If all agree, the widgets stay untouched,
    // and a signal without real effect costs no rebuild.
    if (std::ranges::equal(wanted, parts_, [](const Part& a, const Part& b) { return a.sameAs(b); }))
        return;

    for (Part& part : wanted) {
        // If metrics for a container are shown and a guest summary joins them, the metrics part
        // finds its equal here and takes over the widget, and only the guest summary is built
        // below.
        const auto kept = std::ranges::find_if(parts_, [&](const Part& shown) { return shown.sameAs(part); });
        if (kept != parts_.end()) {
            part.widget = kept->widget;
            continue;
        }
        switch (part.kind) {
        case Part::Kind::metrics:
            // New views start without a parent and get one when they are added to the layout at
            // the end.
            part.widget = containerMetrics(model_, part.identity, nullptr);
            break;
        case Part::Kind::containerSummary:
            part.widget = containerSummary(model_, runtime.containerSummary(), nullptr);
            break;
        case Part::Kind::inventorySummary:
            if (const auto& summary = runtime.inventorySummary())
                part.widget = inventorySummary(model_, *summary, nullptr);
            break;
        case Part::Kind::guestSummary:
            if (const auto& health = runtime.guestSummary())
                part.widget = guestSummary(model_, *health, nullptr);
            break;
        }
    }
    // A part for which no view was made must not reach the layout below, nor be kept as if it were
    // shown.
    std::erase_if(wanted, [](const Part& part) { return part.widget == nullptr; });
    parts_ = std::move(wanted);
    if (parts_.empty()) {
        output_->setTopWidget(nullptr);
        return;
    }
    // The kept views move to the new stack before the old one goes with the views no longer shown.
    auto* stacked = new QWidget;
    auto* layout = new QVBoxLayout(stacked);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Adding a widget also reparents it, which takes a kept view out of the old stack. The order
    // of `parts_` is the order on screen.
    for (const Part& part : parts_)
        layout->addWidget(part.widget);
    output_->setTopWidget(stacked);
}

} // namespace qb
