#include "app/shell/quit_rules.h"

#include "shared/failure.h"

#include <utility>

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
        quitOnce();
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
    if (quitting_)
        co_return; // a hard stop ended the quit meanwhile
    if (!failure) {
        quitOnce();
        co_return;
    }
    terminating_ = false;
    runtime_.setError(describe(failure));
}

void QuitRules::requestQuitFromTerminal()
{
    if (!terminating_) {
        requestQuit();
        return;
    }
    if (forcing_ || quitting_)
        return;
    forcing_ = true;
    forceStopAndQuit();
}

QCoro::Task<> QuitRules::forceStopAndQuit()
{
    std::exception_ptr failure;
    try {
        co_await runtime_.forceStop();
    } catch (...) {
        failure = std::current_exception();
    }
    forcing_ = false;
    if (!failure) {
        quitOnce();
        co_return;
    }
    // The graceful stop still waits; one more request tries the hard stop again.
    runtime_.setError(describe(failure));
}

void QuitRules::quitOnce()
{
    if (std::exchange(quitting_, true))
        return;
    quit_();
}

} // namespace qb
