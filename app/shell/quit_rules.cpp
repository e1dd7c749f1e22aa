#include "app/shell/quit_rules.h"

#include "shared/failure.h"

#include <utility>

namespace qb {

namespace {

constexpr const char* busyMessage = "Bitte den laufenden VM-Vorgang abwarten, bevor die App beendet wird.";

} // namespace

QuitRules::QuitRules(RuntimeManager& runtime, std::function<void()> quit,
                     std::function<void(bool terminating)> terminatingChanged)
    : runtime_(runtime)
    , quit_(std::move(quit))
    , terminatingChanged_(std::move(terminatingChanged))
{
}

void QuitRules::applicationShouldTerminate()
{
    if (terminating_)
        return; // the one pending stop decides
    stopRefusedForFullDisk_ = false;
    switch (runtime_.quitHold()) {
    case RuntimeManager::QuitHold::command:
        refuse("Bitte die CLI-Ausführung beenden oder unter Befehle abbrechen, bevor die App geschlossen wird.");
        return;
    case RuntimeManager::QuitHold::vmOperation:
        refuse(busyMessage);
        return;
    case RuntimeManager::QuitHold::none:
        break;
    }
    if (!runtime_.running()) {
        quitOnce();
        return;
    }
    setTerminating(true);
    stopRuntimeAndReply();
}

QCoro::Task<> QuitRules::stopRuntimeAndReply()
{
    std::exception_ptr failure;
    try {
        co_await runtime_.stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (quitting_)
        co_return; // a hard stop ended the quit meanwhile
    if (failure) {
        stopRefusedForFullDisk_ = runtime_.diskFull();
        setTerminating(false);
        refuse(describe(failure));
        co_return;
    }
    if (runtime_.running()) {
        // The stop returned without stopping: another VM operation holds the runtime.
        setTerminating(false);
        refuse(busyMessage);
        co_return;
    }
    quitOnce();
}

void QuitRules::requestQuitFromTerminal()
{
    if (!terminating_) {
        if (std::exchange(hardStopOffered_, false) && runtime_.diskFull() && !forcing_ && !quitting_) {
            forcing_ = true;
            forceStopAndQuit();
            return;
        }
        fromTerminal_ = true;
        applicationShouldTerminate();
        if (!terminating_)
            fromTerminal_ = false; // decided at once; a pending stop keeps it until it ends
        hardStopOffered_ = stopRefusedForFullDisk_;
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
    if (failure) {
        // The graceful stop still waits; one more request tries the hard stop again.
        const std::string message = describe(failure);
        runtime_.setError(message);
        if (terminalRefused_)
            terminalRefused_(message); // asked for from the terminal, always
        co_return;
    }
    // The hard stop returns at once, without stopping, while another one is under way: the VM is
    // then not down yet, and the pending graceful stop quits once it is.
    if (!runtime_.running())
        quitOnce();
}

void QuitRules::refuse(const std::string& message)
{
    runtime_.setError(message);
    if (std::exchange(fromTerminal_, false) && terminalRefused_)
        terminalRefused_(message);
}

void QuitRules::setTerminating(bool terminating)
{
    terminating_ = terminating;
    if (terminatingChanged_)
        terminatingChanged_(terminating);
}

void QuitRules::quitOnce()
{
    if (std::exchange(quitting_, true))
        return;
    quit_();
}

} // namespace qb
