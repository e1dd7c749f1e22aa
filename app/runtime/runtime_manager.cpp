// The runtime object as a whole: its construction and its published state.

#include "app/runtime/runtime_manager.h"

#include <sys/socket.h>

#include "app/host/guest_mount_server.h"
#include "app/host/guest_streams.h"
#include "app/host/lan_addresses.h"
#include "app/host/socket_relay.h"
#include "app/host/tcp_port_forwarder.h"
#include "app/host/terminal_mount_server.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/recovery_snapshots.h"
#include "shared/failure.h"

namespace qb {

namespace {

std::optional<std::string> first(std::vector<std::string> addresses)
{
    if (addresses.empty())
        return std::nullopt;
    // The vector is this function's own copy, so its first element can be moved out.
    return std::move(addresses.front());
}

} // namespace

RuntimeManager::RuntimeManager(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    // Written straight into the fields, without the setters, so construction emits no change
    // signal.
    published_.engineRecoveryAvailable =
        RecoveryStore(RuntimeSettings::directory()).latestRecoverySnapshot().has_value();
    published_.macIPAddress = first(hostLANAddresses(AF_INET));
    published_.macIPv6Addresses = hostLANAddresses(AF_INET6);

    // The forwarders outlive every run; each connection reaches the VM of the moment.
    const auto dial = [this](std::string host, std::uint16_t port) -> QCoro::Task<UniqueFd> {
        // Checked for each connection, not once: between runs there is no machine, and the
        // connection is refused.
        if (!vm_)
            throw AppFailure("VM zuerst starten.");
        co_return co_await vm_->dial(std::move(host), port);
    };
    tcpForwarder_ = std::make_unique<TCPPortForwarder>(dialOnMainThread(dial));
    ipv6TCPForwarder_ = std::make_unique<TCPPortForwarder>(dialOnMainThread(dial));
    volumeFinder_ = services_.makeVolumeFinder();
    vmHostname_ = std::move(services_.hostname);
}

// The background tasks hold the runtime weakly; cancelled, they end at their next wait instead of
// waiting on for good.
RuntimeManager::~RuntimeManager()
{
    poll_.cancel();
    terminalSetupTask_.cancel();
    bridgePromptTask_.cancel();
    deviceFailureStop_.cancel();
}

RuntimeManager::CommandHold::CommandHold(RuntimeManager& runtime) : runtime_(&runtime)
{
    // Two commands at once count 1, then 2; the first to end leaves 1 and the flag set, the second
    // reaches 0 and clears it.
    ++runtime.commandHolds_;
    runtime.setCommandRunning(true);
}

// The source is left with a null runtime, so its destructor does not count down a second time.
RuntimeManager::CommandHold::CommandHold(CommandHold&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr))
{
}

RuntimeManager::CommandHold::~CommandHold()
{
    if (runtime_ && --runtime_->commandHolds_ == 0)
        runtime_->setCommandRunning(false);
}

RuntimeManager::CommandHold RuntimeManager::holdCommandRunning()
{
    return CommandHold(*this);
}

RuntimeManager::BusyHold::BusyHold(RuntimeManager& runtime) : runtime_(&runtime)
{
    // Needs no count: holdBusy makes a hold only while busy is clear.
    runtime.setBusy(true);
}

RuntimeManager::BusyHold::BusyHold(BusyHold&& other) noexcept : runtime_(std::exchange(other.runtime_, nullptr)) {}

RuntimeManager::BusyHold::~BusyHold()
{
    if (runtime_)
        runtime_->setBusy(false);
}

std::optional<RuntimeManager::BusyHold> RuntimeManager::holdBusy()
{
    // The check and the setting of the flag follow each other without a suspension, so two callers
    // on the main thread cannot both get a hold.
    if (!mayStartVMOperation())
        return std::nullopt;
    return BusyHold(*this);
}

RuntimeManager::BackupHold::BackupHold(RuntimeManager& runtime) : runtime_(&runtime)
{
    runtime.setBackupInProgress(true);
    runtime.setEngineMaintenance(true);
}

RuntimeManager::BackupHold::BackupHold(BackupHold&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr))
    , ownsMaintenance_(std::exchange(other.ownsMaintenance_, false))
{
}

RuntimeManager::BackupHold::~BackupHold()
{
    if (!runtime_)
        return;
    runtime_->setBackupInProgress(false);
    releaseMaintenance();
}

void RuntimeManager::BackupHold::releaseMaintenance()
{
    // Ownership goes first, so the destructor does not clear the flag again after an early
    // release; by then another operation may have set it for itself.
    if (!std::exchange(ownsMaintenance_, false) || !runtime_)
        return;
    runtime_->setEngineMaintenance(false);
}

// Unlike holdBusy this refuses nothing. The caller must make sure beforehand that no other backup
// or maintenance is under way, because the end clears both flags without a count.
RuntimeManager::BackupHold RuntimeManager::holdBackup()
{
    return BackupHold(*this);
}

void RuntimeManager::resetDetailPanes()
{
    // When new details are assigned this runs after their change signal, so listeners hear of the
    // details first and of the panes after.
    setGuestSummary(std::nullopt);
    setInventorySummary(std::nullopt);
    setContainerSummary(std::nullopt);
    setContainerDetailMode(ContainerDetailMode::output);
}

bool RuntimeManager::isReady() const
{
    // running alone is not enough: updateBaseImage, for one, sets maintenance while the VM still
    // runs.
    return running() && !starting() && !stopping() && !forceStopping() && !engineMaintenance();
}

bool RuntimeManager::mayStartVMOperation() const
{
    // A backup alone does not count here, so once its hold has given the maintenance back, VM
    // operations may start while it goes on.
    return !busy() && !commandRunning() && !engineMaintenance();
}

bool RuntimeManager::isIdle() const
{
    return mayStartVMOperation() && !backupInProgress() && activeOperations() == 0;
}

RuntimeManager::QuitHold RuntimeManager::quitHold() const
{
    // With a command and a backup at once the answer is command. Operations counted in
    // activeOperations do not hold up quitting, although they make isIdle false.
    if (commandRunning())
        return QuitHold::command;
    if (busy() || engineMaintenance() || backupInProgress())
        return QuitHold::vmOperation;
    return QuitHold::none;
}

} // namespace qb
