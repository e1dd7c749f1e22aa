// The end of a VM run: the graceful stop, the hard stop, the restart, the reset through which
// every end passes, and the machine's own ends (the guest powered off, the machine failed).
//
// The same-VM rule: an operation remembers the machine it began with, and each of its steps that
// touches the VM (a guest request, the power-off, a wait, the reset, the status line) runs only
// while that machine is still the current one. Whatever ended the run meanwhile has reset it and
// said so; a newer run is never touched.

#include <QPointer>

#include "app/host/guest_mount_server.h"
#include "app/host/socket_http.h"
#include "app/host/socket_relay.h"
#include "app/host/tcp_port_forwarder.h"
#include "app/host/terminal_mount_server.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_lock.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/main_thread.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

constexpr auto powerOffLimit = 40s;
constexpr auto powerOffCheck = 10ms;

bool unknownToGuest(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SocketHTTPFailure& refusal) {
        return refusal.status() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

RuntimeManager::MachineUse RuntimeManager::useMachine(Machine& machine)
{
    return MachineUse(*this, machine);
}

bool RuntimeManager::isUp(const Machine& machine) const
{
    return vm_.get() == &machine && machine.state() != MachineState::stopped;
}

QCoro::Task<> RuntimeManager::stop(CancellationToken token)
{
    Machine* const machine = vm_.get();
    if (machine == nullptr || busy())
        co_return;
    if (diskFull_)
        throw AppFailure(diskFullText());
    const auto use = useMachine(*machine);
    const auto holdsBusy = hold(published_.busy, RuntimeProperty::busy);
    setStopping(true);
    setSynchronizationError(std::nullopt);
    try {
        if (volumeFinder_)
            co_await volumeFinder_->disconnect(std::nullopt);
    } catch (...) {
        setStopping(false);
        throw;
    }

    const std::string stateBefore = state();
    setState("Wird heruntergefahren …");
    std::exception_ptr failure;
    try {
        co_await shutDownGuest(*machine, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && vm_.get() == machine) {
        // The VM keeps running; the hard stop remains possible.
        setStopping(false);
        setState(stateBefore);
        std::rethrow_exception(failure);
    }
    // The VM is down: by this stop, or by a hard stop or a power-off of the guest that ended the
    // run meanwhile, whose failure here (the guest's connection cut) does not count.
    if (vm_.get() == machine)
        resetAfterStop();
    setState("Gestoppt");
}

// Asks the guest to prepare and then cuts the power; a guest that does not know the request is
// asked to shut down by itself and given 40 s. Returns when `machine` is down or no longer the
// current one.
QCoro::Task<> RuntimeManager::shutDownGuest(Machine& machine, CancellationToken token)
{
    if (!isUp(machine))
        co_return;
    std::exception_ptr refusal;
    try {
        co_await SocketHTTP::request(guestRequests::preparePoweroff());
    } catch (...) {
        refusal = std::current_exception();
    }
    if (!refusal) {
        if (isUp(machine))
            co_await powerOff(machine);
        co_return;
    }
    if (!unknownToGuest(refusal))
        std::rethrow_exception(refusal);

    if (!isUp(machine))
        co_return;
    co_await SocketHTTP::request(guestRequests::shutdown());
    const auto deadline = services_.clock.now() + powerOffLimit;
    while (isUp(machine) && services_.clock.now() < deadline)
        co_await sleep(services_.clock, powerOffCheck, token);
    if (isUp(machine))
        throw AppFailure("Linux fährt noch herunter. Konsole prüfen oder ausdrücklich hart stoppen.");
}

QCoro::Task<> RuntimeManager::powerOff(Machine& machine)
{
    const auto use = useMachine(machine);
    co_await machine.stop();
}

bool RuntimeManager::canForceStop() const
{
    return (running() || starting() || vm_ != nullptr) && !forceStopping();
}

QCoro::Task<> RuntimeManager::forceStop()
{
    if (!canForceStop())
        co_return;
    if (starting())
        startStopRequested_ = true;
    setForceStopping(true);
    Machine* const machine = vm_.get();
    if (machine != nullptr && machine->canStop()) {
        try {
            co_await powerOff(*machine);
        } catch (...) {
            setForceStopping(false);
            throw;
        }
        // Another end of this run may have come first, and a newer run may hold `vm` by now.
        if (vm_.get() == machine) {
            resetAfterStop();
            setState("Gestoppt");
        }
    }
    // A start under way reads the flag between its steps and clears it when it ends.
    if (!starting())
        setForceStopping(false);
}

QCoro::Task<> RuntimeManager::restartVM(CancellationToken token)
{
    if (!running() || busy() || commandRunning())
        co_return;
    co_await stop(token);
    token.check();
    co_await start();
}

void RuntimeManager::resetAfterStop()
{
    tcpForwarder_->stop();
    ipv6TCPForwarder_->stop();
    setForwardedTCPPorts({});
    setForwardedIPv6TCPPorts({});
    unavailablePorts_.clear();
    setMacvlanPolicyAvailable(false);
    if (vmHostname_)
        vmHostname_->stop();
    if (volumeFinder_)
        volumeFinder_->stop();
    if (smbRelay_) {
        smbRelay_->stop();
        smbRelay_.reset();
    }
    generation_ = Uuid::random(); // work of the ended run drops its results from here on
    poll_.cancel();
    poll_ = {};
    terminalSetupTask_.cancel();
    terminalSetupTask_ = {};
    deviceFailureStop_.cancel(); // ends at its next wait, having found its run gone
    if (terminalMountServer_) {
        terminalMountServer_->stop();
        terminalMountServer_.reset();
    }
    if (guestMountServer_) {
        guestMountServer_->stop();
        guestMountServer_.reset();
    }
    setAutomaticMacBindsAvailable(false);
    setVmTerminalAvailable(false);
    for (const auto& relay : relays_)
        relay->stop();
    relays_.clear();
    retire(std::move(vm_));
    setRunning(false);
    setStopping(false);
    diskFull_ = false;
    setVmIPAddresses({});
    setAssignedIP("VM ist gestoppt");
    exportedShares_.clear();
    sharedDirectories_.clear();
    RuntimeLock::unlock(std::exchange(lockDescriptor_, -1));
    setContainers({});
    setImages({});
    setVolumes({});
    setNetworks({});
    attemptedAutomaticVolumes_.clear();
    setAutomaticVolumeErrors({});
    consecutiveSynchronizationFailures_ = 0;
    setSynchronizationError(std::nullopt);
    setLastSynchronization(std::nullopt);
}

void RuntimeManager::clearStartFlags()
{
    setBusy(false);
    setStarting(false);
    setForceStopping(false);
}

// A retired machine is destroyed from the event loop, never inside the callback or the stop that
// ended its run. Its callbacks stay: they find it no longer current and do nothing.
void RuntimeManager::retire(std::unique_ptr<Machine> machine)
{
    if (!machine)
        return;
    retiredMachines_.push_back(std::move(machine));
    dropRetiredMachines();
}

void RuntimeManager::dropRetiredMachines()
{
    async::postToMainThread([weak = QPointer<RuntimeManager>(this)] {
        if (!weak)
            return;
        std::erase_if(weak->retiredMachines_, [&](const std::unique_ptr<Machine>& machine) {
            return !weak->machineUses_.contains(machine.get());
        });
    });
}

void RuntimeManager::watch(Machine& machine)
{
    machine.onGuestStopped = [this, &machine] { machineStopped(machine); };
    machine.onStoppedWithError = [this, &machine](const std::string& reason) { machineFailed(machine, reason); };
    machine.onDeviceFailed = [this, &machine](const std::string& reason) { machineDeviceFailed(machine, reason); };
    machine.onDiskFull = [this, &machine](bool full) { machineDiskFull(machine, full); };
}

void RuntimeManager::machineStopped(Machine& machine)
{
    if (vm_.get() != &machine)
        return;
    resetAfterStop();
    setState("Gestoppt");
}

void RuntimeManager::machineFailed(Machine& machine, const std::string& reason)
{
    if (vm_.get() != &machine)
        return;
    resetAfterStop();
    setState("VM-Fehler");
    setError(reason);
}

// What the guest uses of the device waits for good, and only a new run brings it back: the VM
// is stopped gracefully, so that the guest's own disks are written out first. The stop belongs to
// the run that failed: once that run has ended otherwise (a hard stop, the guest's own power-off),
// it does nothing more, whatever machine the runtime holds by then.
void RuntimeManager::machineDeviceFailed(Machine& machine, const std::string& reason)
{
    if (vm_.get() != &machine || deviceFailureStop_.active())
        return;
    setError(reason + "\n" +
             localized("Die VM wird gestoppt; nach dem nächsten Start sind die Ordner wieder erreichbar."));
    deviceFailureStop_ = TaskHandle::start(
        [weak = QPointer<RuntimeManager>(this), run = generation_, reason](CancellationToken token) -> QCoro::Task<> {
            const auto current = [&] { return weak && weak->generation() == run; };
            try {
                // An operation under way (a backup, an engine update) holds the runtime: the stop
                // waits for it.
                while (current() && weak->busy())
                    co_await sleep(weak->services_.clock, 1s, token);
                if (!current())
                    co_return;
                co_await weak->stop(token);
            } catch (const std::exception& error) {
                if (current()) // the VM still runs
                    weak->setError(reason + "\n" + describe(error));
                co_return;
            }
            if (weak && weak->vm_ == nullptr) {
                weak->setState("VM-Fehler");
                weak->setError(reason + "\n" +
                               localized("Die VM wurde gestoppt; nach dem nächsten Start sind die Ordner wieder "
                                         "erreichbar."));
            }
        });
}

// The pause leaves whatever was under way (a start, a graceful stop, the running VM) as it was:
// its state comes back, and the error goes only while it still tells of the full disk.
void RuntimeManager::machineDiskFull(Machine& machine, bool full)
{
    if (vm_.get() != &machine || diskFull_ == full)
        return;
    diskFull_ = full;
    constexpr const char* paused = "Angehalten: Datenträger voll";
    if (full) {
        stateBeforeDiskFull_ = state();
        setState(paused);
        setError(diskFullText());
        return;
    }
    if (state() == paused)
        setState(std::exchange(stateBeforeDiskFull_, {}));
    if (error() == diskFullText())
        setError(std::nullopt);
}

std::string RuntimeManager::diskFullText() const
{
    return localized("Auf dem Datenträger des Datenordners ist kein Platz mehr (%1). Die VM ist angehalten und hat "
                     "nichts verloren; bitte dort Platz schaffen, dann läuft sie von selbst weiter.",
                     {RuntimeSettings::directory()});
}

} // namespace qb
