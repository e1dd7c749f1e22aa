#include "app/shell/quit_rules.h"

#include "shared/failure.h"

namespace qb {

QuitRules::QuitRules(RuntimeManager& runtime, std::function<void()> quit) : runtime_(runtime), quit_(std::move(quit)) {}

void QuitRules::requestQuit()
{
    if (terminating_)
        return; // the one pending stop decides
    if (runtime_.commandRunning()) {
        runtime_.setError(
            "Bitte die CLI-Ausführung beenden oder unter Befehle abbrechen, bevor die App geschlossen wird.");
        return;
    }
    if (runtime_.busy() || runtime_.engineMaintenance() || runtime_.backupInProgress()) {
        runtime_.setError("Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.");
        return;
    }
    if (!runtime_.running()) {
        quit_();
        return;
    }
    terminating_ = true;
    stopAndQuit();
}

QCoro::Task<> QuitRules::stopAndQuit()
{
    std::exception_ptr failure;
    try {
        co_await runtime_.stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        quit_();
        co_return;
    }
    terminating_ = false;
    runtime_.setError(describe(failure));
}

} // namespace qb
