/*
 * Builds the toolbar buttons that start, stop and restart the VM and open terminals, and describes
 * the port buttons that are painted elsewhere. A click hands the runtime a closure through track()
 * and changes no button itself. The way back is the runtime's changed signal, which leads to
 * follow(), the one place that derives titles and enabled states from the runtime. The click
 * handlers capture the runtime and launcher rather than the widget, so a tracked operation does
 * not depend on the controls still existing.
 */
#include "app/dashboard/vm_controls.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <utility>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/launch/launcher.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "shared/texts.h"

namespace qb {
namespace {

QToolButton* makeButton(const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // StrongFocus accepts focus by Tab and by click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Label of the terminal buttons: the terminal symbol and a title shown as it stands.
QToolButton* makeTerminalButton(const char* name, const QString& title, const QString& accessibleName, QWidget* parent)
{
    QToolButton* button = makeButton(name, parent);
    button->setIcon(icons::symbol("terminal"));
    button->setText(title);
    // The visible title is only a short name such as "Docker", so assistive tools get the full
    // action instead.
    button->setAccessibleName(accessibleName);
    return button;
}

// Starts `operation` of the runtime as a tracked operation and returns at once; the runtime
// outlives it, and its failure becomes the runtime's error.
void track(RuntimeManager& runtime, std::function<QCoro::Task<>()> operation)
{
    runtime.trackOperation(std::move(operation));
}

} // namespace

PortControl portControl(const DockerPort& port, bool containerRunning)
{
    // Only the enabled state depends on the container: a browser-capable port of a stopped
    // container gives opens = true and enabled = false, while a port that is not capable stays
    // disabled even when the container runs.
    if (port.browserCapable())
        return {.label = port.label(),
                .opens = true,
                .enabled = containerRunning,
                .help = localized("Veröffentlichten Port auf der VM im Browser öffnen. Der Dienst muss HTTP oder "
                                  "HTTPS anbieten.")};
    return {.label = port.label(),
            .opens = false,
            .enabled = false,
            .help = localized("Dieser Port ist nur an die Loopback-Adresse der VM gebunden.")};
}

std::vector<PortScheme> portSchemeMenu()
{
    return {{localized("Mit HTTP öffnen"), "http"}, {localized("Mit HTTPS öffnen"), "https"}};
}

void openPort(RuntimeManager& runtime, Launcher& launcher, DockerPort port, std::optional<std::string> scheme)
{
    // Port and scheme move into the closure because the caller's values may be gone when it runs;
    // the launcher is only referenced and must outlive the operation.
    track(runtime,
          [&launcher, port = std::move(port), scheme = std::move(scheme)] { return launcher.openPort(port, scheme); });
}

VMControls::VMControls(DashboardModel& model, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , launcher_(model.launcher())
    , toggle_(makeButton("vmToggle", this))
    , restart_(makeButton("vmRestart", this))
    , dockerTerminal_(
          makeTerminalButton("dockerTerminal", QStringLiteral("Docker"), uiText("Docker-Terminal öffnen"), this))
    , vmTerminal_(
          makeTerminalButton("vmTerminal", QStringLiteral("Linux VM"), uiText("Linux-VM-Terminal öffnen"), this))
{
    restart_->setIcon(icons::symbol("arrow.clockwise"));
    restart_->setText(uiText("VM neu starten"));
    restart_->setToolTip(uiText("VM neu starten"));
    // The Linux VM button gets its tooltip in follow(), since that text depends on the runtime's
    // state.
    dockerTerminal_->setToolTip(uiText("Docker-Terminal öffnen"));

    // A widget of its own gives the VM buttons a spacing of 4, while the outer layout keeps 12
    // between the two groups.
    auto* vmGroup = new QWidget(this);
    auto* group = new QHBoxLayout(vmGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    group->addWidget(toggle_);
    group->addWidget(restart_);
    auto* terminals = new ActionButtons(6, this);
    terminals->addWidget(dockerTerminal_);
    terminals->addWidget(vmTerminal_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(vmGroup);
    layout->addWidget(terminals);

    RuntimeManager& runtime = runtime_;
    connect(toggle_, &QToolButton::clicked, this, [&runtime] {
        // Decided when the task runs, not by the title the user saw.
        track(runtime, [&runtime] { return runtime.running() ? runtime.stop() : runtime.start(); });
    });
    connect(restart_, &QToolButton::clicked, this,
            [&runtime] { track(runtime, [&runtime] { return runtime.restartVM(); }); });
    Launcher* launcher = launcher_;
    // The launcher may be null here. follow() then keeps both terminal buttons disabled, and a
    // disabled button emits no click, so the pointer is not used.
    connect(dockerTerminal_, &QToolButton::clicked, this, [&runtime, launcher] {
        track(runtime, [launcher]() -> QCoro::Task<> {
            launcher->openDockerTerminal();
            co_return;
        });
    });
    connect(vmTerminal_, &QToolButton::clicked, this, [&runtime, launcher] {
        track(runtime, [launcher]() -> QCoro::Task<> {
            launcher->openVMTerminal();
            co_return;
        });
    });
    // A new input to follow() needs its property in this list, otherwise the buttons stay stale
    // until a listed property changes.
    connect(&runtime_, &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::running:
        case RuntimeProperty::busy:
        case RuntimeProperty::commandRunning:
        case RuntimeProperty::engineMaintenance:
        case RuntimeProperty::vmTerminalAvailable:
        case RuntimeProperty::starting:
        case RuntimeProperty::stopping:
        case RuntimeProperty::forceStopping:
            follow();
            break;
        default:
            break;
        }
    });
    // The signal reports only later changes, so the first state is set here, including the
    // toggle's title and symbol.
    follow();
}

void VMControls::follow()
{
    const bool running = runtime_.running();
    const bool occupied = !runtime_.mayStartVMOperation();
    // An empty optional differs from both true and false, so the first call always sets title and
    // symbol; later calls do so only when the running state flips.
    if (shownRunning_ != running) {
        shownRunning_ = running;
        toggle_->setText(uiText(running ? "Stoppen" : "Starten"));
        toggle_->setIcon(icons::symbol(running ? "stop.fill" : startSymbol));
    }
    toggle_->setEnabled(!occupied);
    // The toggle works in both states, but a restart also needs a running VM.
    restart_->setEnabled(running && !occupied);
    // Without a launcher no terminal can open on this desktop.
    const bool opens = launcher_ != nullptr;
    dockerTerminal_->setEnabled(opens && running && !runtime_.engineMaintenance());
    vmTerminal_->setEnabled(opens && runtime_.isReady() && runtime_.vmTerminalAvailable());
    // The hint about the base image appears only while the VM runs without offering a terminal; a
    // stopped VM keeps the ordinary tooltip on its disabled button.
    vmTerminal_->setToolTip(running && !runtime_.vmTerminalAvailable()
                                ? uiText("Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.")
                                : uiText("Linux-VM-Terminal öffnen"));
}

} // namespace qb
