// The offer to switch to bridged networking when macvlan needs it: scheduled by the error sink
// and by the guest's bind requests, shown once the runtime is idle, and, when the user accepts,
// a restart of the VM on the chosen adapter.

#include <QPointer>

#include "app/runtime/runtime_manager.h"
#include "shared/failure.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

// Measured from the last time a question was opened or answered.
constexpr auto quietTime = 5s;
constexpr auto firstDelay = 500ms;
constexpr auto idleCheck = 250ms;

} // namespace

void RuntimeManager::scheduleBridgePrompt()
{
    // At most one prompt task exists at a time, and none is started while a bridge is active or
    // the VM is down.
    if (!activeBridgeID().empty() || !running() || bridgePromptTask_.active())
        return;
    if (lastBridgePrompt_ && services_.clock.now() - *lastBridgePrompt_ <= quietTime)
        return;
    // The task can outlive the manager, so it holds a weak pointer and takes the clock separately
    // for the first sleep.
    bridgePromptTask_ = TaskHandle::start(
        [weak = QPointer<RuntimeManager>(this), &clock = services_.clock](CancellationToken token) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await sleep(clock, firstDelay, token);
                if (weak)
                    co_await weak->promptBridgeForMacvlan(token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!weak)
                co_return;
            // A cancelled prompt ends silently; any other failure is shown. The handle is cleared
            // after that in both cases, which lets a later call schedule again.
            if (failure && !isCancellation(failure))
                weak->setError(describe(failure));
            weak->bridgePromptTask_ = {};
        });
}

QCoro::Task<> RuntimeManager::promptBridgeForMacvlan(CancellationToken token)
{
    const QPointer<RuntimeManager> self(this);
    // Let the action that failed finish and drop its flags first.
    while (!isIdle() || volumeMountBusy()) {
        // Tested on each round, so that a stopped VM or a cancellation ends a wait that might
        // otherwise never become idle.
        if (!running() || token.isCancelled())
            co_return;
        co_await sleep(services_.clock, idleCheck, token);
        if (!self)
            co_return;
    }
    // The wait may have been long, so the conditions of scheduling are tested again.
    if (!running() || !activeBridgeID().empty() || !services_.bridgePrompt)
        co_return;

    BridgeQuestion question;
    question.message = "Bridge für Macvlan verwenden?";
    if (nativeBridgeEnabled())
        question.adapters = services_.machines.adapters();
    if (question.adapters.empty()) {
        question.informativeText = "Macvlan benötigt eine Bridge-Anbindung. Aktuell ist kein Bridge-Adapter verfügbar.";
    } else {
        question.informativeText =
            "Macvlan benötigt eine Bridge-Anbindung. Wähle einen Netzwerkadapter. Beim Wechsel wird die VM mit allen "
            "Containern gestoppt und neu gestartet. Danach den Container oder Befehl erneut starten.";
        question.preselected = preselectedAdapter(question.adapters, settings().bridgeID);
    }
    // The question is moved into the prompt, while the answer is an index into this list.
    const auto adapters = question.adapters;
    lastBridgePrompt_ = services_.clock.now();
    const auto chosen = co_await services_.bridgePrompt->ask(std::move(question));
    if (!self)
        co_return;
    // Stamped a second time so that the quiet time counts from the answer: a question left open
    // for 60 seconds still blocks new ones for 5 seconds after it closes.
    lastBridgePrompt_ = services_.clock.now();
    // With no adapters, any index is out of range, so the purely informative question ends here.
    if (!chosen || *chosen >= adapters.size())
        co_return;

    const std::string identifier = adapters[*chosen].identifier;
    // The runtime may have changed while the question was open. Since the user has already
    // accepted, this is reported as a failure and not dropped silently.
    if (!running() || !mayStartVMOperation() || backupInProgress())
        throw AppFailure("Runtime ist beschäftigt oder gestoppt.");
    const CountHold switching(published_.activeOperations, [self] {
        if (self)
            emit self->changed(RuntimeProperty::activeOperations);
    });
    // The adapter is stored only after the stop, so a failed stop leaves the settings untouched,
    // and before the start, so that the VM comes up with the new choice.
    co_await stop(token);
    auto changedSettings = settings();
    changedSettings.bridgeID = identifier;
    setSettings(changedSettings);
    changedSettings.save();
    co_await start();
}

} // namespace qb
