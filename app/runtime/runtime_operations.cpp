// Operation tracking, the error sink of every user action, and the start at launch.

#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

bool mentions(const std::exception_ptr& error, std::string_view text)
{
    return describe(error).find(text) != std::string::npos;
}

} // namespace

QCoro::Task<> RuntimeManager::trackOperation(std::function<QCoro::Task<>()> operation)
{
    const QPointer self(this);
    ++published_.activeOperations;
    emit changed(RuntimeProperty::activeOperations);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return; // The runtime ended meanwhile: nobody is left to count the operation or to be told.
    // Told while it still counts: whoever waits for no operation in flight sees its error first.
    if (failure)
        report(failure);
    if (!self)
        co_return;
    --published_.activeOperations;
    emit changed(RuntimeProperty::activeOperations);
}

void RuntimeManager::report(const std::exception_ptr& error)
{
    if (mentions(error, "Macvlan requires Bridge mode")) {
        scheduleBridgePrompt();
        return;
    }
    setError(describe(error));
}

QCoro::Task<> RuntimeManager::startOnLaunch(CancellationToken token)
{
    const bool newDataDisk = !files::exists(paths::join(RuntimeSettings::directory(), "data.raw"));
    std::exception_ptr failure;
    try {
        co_await start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The guest's NAT networking may not be ready at the very first boot of a new data disk.
    if (!newDataDisk || !activeBridgeID().empty() || !mentions(failure, "Guest networking did not become ready"))
        std::rethrow_exception(failure);
    setState("NAT-Netzwerk noch nicht bereit. Einmaliger neuer Startversuch …");
    co_await sleep(services_.clock, 1s, token);
    token.check();
    co_await start();
}

} // namespace qb
