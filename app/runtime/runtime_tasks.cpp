// What lives while the VM runs: the terminal setup, the poll loop, the relays' connections to the
// guest, and the guest summary of the detail pane.

#include <chrono>
#include <utility>

#include "app/host/guest_streams.h"
#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_manager.h"
#include "shared/failure.h"
#include "shared/formatting.h"

namespace qb {

using namespace std::chrono_literals;

void RuntimeManager::startRunTasks()
{
    const QPointer self(this);
    const auto run = generation();
    terminalSetupTask_ =
        TaskHandle::start([self, run](CancellationToken token) { return runTerminalSetup(self, run, token); });
    poll_ = TaskHandle::start([self, run](CancellationToken token) { return pollLoop(self, run, token); });
}

QCoro::Task<> RuntimeManager::runTerminalSetup(QPointer<RuntimeManager> runtime, Uuid run, CancellationToken token)
{
    if (!runtime || runtime->generation() != run)
        co_return;
    try {
        co_await runtime->prepareDockerContext(token);
    } catch (const Cancelled&) {
        // The run ended; its reset cancelled us.
    } catch (const std::exception& error) {
        if (runtime && runtime->generation() == run)
            runtime->setTerminalStatus(describe(error)); // not for a run that is over
    }
}

QCoro::Task<> RuntimeManager::pollLoop(QPointer<RuntimeManager> runtime, Uuid run, CancellationToken token)
{
    Clock& clock = runtime->services_.clock; // main keeps it for longer than the runtime
    while (!token.isCancelled()) {
        if (!runtime || runtime->generation() != run || !runtime->running())
            co_return;
        if (!runtime->engineMaintenance() && !runtime->diskFull()) {
            try {
                co_await runtime->synchronize(token);
            } catch (const std::exception&) {
                // A failed pass shows itself through synchronizationError, and a stale one may be
                // a stop that fails yet: only the checks above end the loop, or a cancellation.
                if (token.isCancelled())
                    co_return;
            }
        }
        if (!runtime)
            co_return;
        try {
            co_await sleep(clock, 3s, token);
        } catch (const Cancelled&) {
            co_return;
        }
    }
}

SocketRelay::Connect RuntimeManager::connectGuestPort(std::uint16_t guestPort)
{
    return connectOnMainThread([self = QPointer(this), run = generation(), guestPort]() -> QCoro::Task<UniqueFd> {
        if (!self || self->generation() != run || !self->vm_)
            throw AppFailure("VM zuerst starten.");
        Machine& machine = *self->vm_;
        const auto use = self->useMachine(machine); // a reset meanwhile does not destroy it under the connect
        co_return co_await machine.connect(guestPort);
    });
}

QCoro::Task<> RuntimeManager::showGuestSummary()
{
    const QPointer self(this);
    const auto load = ++detailLoads_;
    const auto answer = co_await SocketHTTP::request(guestRequests::health(guestRequests::healthWhileRunning));
    if (!self || detailLoads_ != load)
        co_return; // A later detail load owns the pane.
    setDetails(prettyJSON(answer));
    setGuestSummary(answer); // after the details, whose assignment clears the summaries
}

} // namespace qb
