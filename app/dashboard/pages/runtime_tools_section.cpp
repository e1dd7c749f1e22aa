// The "Werkzeuge" section of the runtime page: the last complete refresh, the engine's socket, the
// guest's status and the VM's console in the detail column, and the terminals' default Docker
// context with the load that fills its choice each time the page is shown.

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/pages/runtime_page.h"
#include "app/dashboard/pages/runtime_page_rows.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/layouts.h"
#include "app/views/localized_text.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"
#include "platform/async/task_handle.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/settings.h"
#include "shared/texts.h"

namespace qb {

using runtime_page::setText;

std::string contextDisplayName(std::string_view name)
{
    if (name == "desktop-linux")
        return "Docker Desktop";
    if (name == "orbstack")
        return "OrbStack";
    if (name == "quillbarrow")
        return "Quillbarrow";
    return std::string(name);
}

std::string consoleSnapshot(const std::string& dataFolder)
{
    std::optional<std::string> bytes;
    try {
        bytes = files::readIfPresent(paths::join(dataFolder, "console.log"));
    } catch (const std::exception&) {
        // An unreadable console reads as none.
    }
    if (!bytes)
        return localized("Noch keine Konsole vorhanden.");
    // A console holds whatever the guest wrote, cut lines and stray bytes included: each invalid
    // byte becomes a replacement character, and the rest stays readable.
    return QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())).toStdString();
}

void RuntimePage::buildToolsSection()
{
    form_->addSection(uiText("Werkzeuge"));
    buildDiagnosticRows();
    buildTerminalDefaultRows();
}

// The last full refresh, the Docker socket, and the guest's status and console.
void RuntimePage::buildDiagnosticRows()
{
    RuntimeManager& runtime = runtime_;

    QLabel* lastRefresh = plainLabel({}, form_);
    lastRefresh->setObjectName(QStringLiteral("lastRefresh"));
    QWidget* lastRefreshRow = form_->addRow(uiText("Letzte vollständige Aktualisierung"), lastRefresh);

    QLabel* socket = plainLabel(QString::fromStdString(runtime.dockerSocketPath()), form_);
    socket->setObjectName(QStringLiteral("dockerSocket"));
    socket->setFont(style::captionFont(socket->font()));
    socket->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    socket->setWordWrap(true);
    socket->setMinimumWidth(260); // wrapped only when the path is longer
    form_->addRow(uiText("Docker-Socket"), socket);

    auto* guestStatus = new QPushButton(uiText("Gaststatus und IP-Adressen"), form_);
    guestStatus->setObjectName(QStringLiteral("showGuestStatus"));
    form_->addWideRow(runtime_page::leading(guestStatus));
    connect(guestStatus, &QPushButton::clicked, this,
            [this] { track([](RuntimeManager& runtime) { return runtime.showGuestSummary(); }); });

    auto* console = new QPushButton(uiText("VM-Konsole anzeigen"), form_);
    console->setObjectName(QStringLiteral("showConsole"));
    form_->addWideRow(runtime_page::leading(console));
    connect(console, &QPushButton::clicked, this, &RuntimePage::showConsole);

    updates_.emplace_back([&runtime, lastRefresh, lastRefreshRow, guestStatus] {
        const auto& refreshed = runtime.lastSynchronization();
        GroupedForm::setRowShown(lastRefreshRow, refreshed.has_value());
        if (refreshed) {
            const auto time = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(refreshed->time_since_epoch()).count());
            setText(lastRefresh, QLocale().toString(time.time(), QLocale::ShortFormat));
        }
        guestStatus->setEnabled(runtime.running());
    });
}

// The Docker context that new terminals use.
void RuntimePage::buildTerminalDefaultRows()
{
    RuntimeManager& runtime = runtime_;
    DashboardModel& model = model_;

    auto* picker = runtime_page::picker("terminalContext", form_);
    form_->addRow(uiText("Terminal-Standard"), picker);
    connect(picker, &QComboBox::activated, this, [&model, picker](int index) {
        model.setTerminalSelection(picker->itemData(index).toString().toStdString());
    });

    auto* buttons = new ActionButtons(8, form_);
    auto* apply = new QPushButton(uiText("Als Terminal-Standard verwenden"), buttons);
    apply->setObjectName(QStringLiteral("applyTerminalDefault"));
    auto* reload = new QPushButton(uiText("Aktualisieren"), buttons);
    reload->setObjectName(QStringLiteral("reloadTerminalContexts"));
    buttons->addWidget(apply);
    buttons->addWidget(reload);
    form_->addWideRow(buttons);
    connect(apply, &QPushButton::clicked, this, [this, &model] {
        track([model = QPointer(&model)](RuntimeManager& runtime) -> QCoro::Task<> {
            if (model)
                co_await runtime.setTerminalDefault(model->terminalSelection());
        });
    });
    connect(reload, &QPushButton::clicked, this, [this, &model] {
        track([model = QPointer(&model)](RuntimeManager& runtime) -> QCoro::Task<> {
            co_await runtime.refreshTerminalContexts();
            if (model)
                model->setTerminalSelection(runtime.terminalContext());
        });
    });

    QLabel* status = captionLabel({}, form_);
    status->setObjectName(QStringLiteral("terminalStatus"));
    form_->addWideRow(status);
    form_->addWideRow(captionLabel(
        uiText("Installierte Docker-Contexts werden angeboten. Die gewählte Runtime muss laufen. Neue Terminals "
               "verwenden die Auswahl; DOCKER_HOST, DOCKER_CONTEXT oder DOCKER_CONFIG können sie überschreiben. Die "
               "App verwaltet weiterhin ihre eigene VM."),
        form_));

    updates_.emplace_back([&runtime, &model, picker, apply, status] {
        // The options, and the chosen one, change only what the runtime or the model changed.
        runtime_page::Options options{{uiText("—"), {}}};
        for (const std::string& name : runtime.terminalContexts())
            options.emplace_back(QString::fromStdString(contextDisplayName(name)), QString::fromStdString(name));
        runtime_page::showOptions(picker, options, QString::fromStdString(model.terminalSelection()));

        apply->setEnabled(!model.terminalSelection().empty() && !runtime.commandRunning() && !runtime.busy());
        setText(status, uiText(runtime.terminalStatus()));
    });
}

void RuntimePage::showConsole()
{
    // The snapshot is the latest detail load: an answer to an earlier one (logs, an inspection,
    // the guest's status) that arrives later is dropped rather than shown over it.
    runtime_.beginDetailLoad();
    runtime_.setDetails(consoleSnapshot(RuntimeSettings::directory()));
    runtime_.resetDetailPanes();
}

void RuntimePage::loadTerminalContexts()
{
    // One load per showing: a newer one replaces an older one that is still under way.
    contextLoad_.cancel();
    contextLoad_ = CancellationToken();
    TaskHandle::start([runtime = QPointer(&runtime_), model = QPointer(&model_),
                       token = contextLoad_](CancellationToken) -> QCoro::Task<> {
        if (!runtime)
            co_return;
        std::exception_ptr failure;
        try {
            co_await runtime->refreshTerminalContexts(token);
        } catch (const Cancelled&) {
            co_return; // the page went away, and its load with it: nothing to tell
        } catch (...) {
            failure = std::current_exception();
        }
        // A load that the page's leaving overtook has nothing to say any more.
        if (token.isCancelled() || !runtime || !model)
            co_return;
        if (failure)
            runtime->setTerminalStatus(describe(failure));
        else
            model->setTerminalSelection(runtime->terminalContext());
    });
}

} // namespace qb
