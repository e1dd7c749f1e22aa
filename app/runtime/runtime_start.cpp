// The VM start: the runtime lock, the settings, the base image, the machine, the guest's ports,
// the guest service and then the engine, each step after checking that the start is still wanted.
//
// A start carries the generation it set. A hard stop or a reset that comes in meanwhile renews
// the generation or asks the start to end; the next check then throws Cancelled, and the failure
// path ends quietly: whoever ended the run has said so already. Every start ends with
// clearStartFlags, whichever way it goes.

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/host/guest_mount_server.h"
#include "app/host/socket_http.h"
#include "app/host/socket_relay.h"
#include "app/host/terminal_mount_server.h"
#include "app/host/volume_finder.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/runtime_lock.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/vm_configuration.h"
#include "channel/wire.h"
#include "platform/async/cancellation.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;
using paths::join;

namespace {

constexpr auto guestServiceLimit = 90s;
constexpr auto dockerLimit = 30s;
constexpr auto retryPause = 100ms;

constexpr const char* baseImageTooOld = "Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.";

// The unix relays of a run, in this order; the SMB relay is the loopback port for 2377.
struct UnixRelay {
    const char* name;
    std::uint16_t guestPort;
};
constexpr UnixRelay unixRelays[] = {
    {"docker.sock", channel::ports::engine},
    {"control.sock", channel::ports::control},
    {"vm-terminal.sock", channel::ports::terminal},
};

std::string imageFile(const char* name)
{
    return join(join(RuntimeSettings::directory(), "image"), name);
}

} // namespace

// What one start carries from step to step.
struct RuntimeManager::StartRun {
    Uuid generation;
    CancellationToken token;
    bool updatedBaseImage = false; // a "base-image" snapshot was taken before the image was replaced
    std::optional<MacAddress> customMACAddress;
};

QCoro::Task<> RuntimeManager::start(CancellationToken token)
{
    if (vm_ || busy())
        co_return;
    // Not a hold: clearStartFlags releases both, on every way out.
    setBusy(true);
    setStarting(true);
    startStopRequested_ = false;
    setState("VM wird gestartet …");
    generation_ = Uuid::random();
    StartRun run;
    run.generation = generation_;
    run.token = std::move(token);

    std::exception_ptr failure;
    try {
        co_await bringUp(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await failStart(failure, run);
}

QCoro::Task<> RuntimeManager::bringUp(StartRun& run)
{
    const auto dataFolder = RuntimeSettings::directory();
    files::createFolders(dataFolder);
    lockDescriptor_ = RuntimeLock::take(dataFolder, RuntimeLock::startTexts).releaseDescriptor();
    co_await cleanUpRecoverySnapshots();

    co_await prepareStart(run);
    co_await bootVM(run);
    const auto health = co_await connectGuestServices(run);
    co_await applyGuestHealth(health, run);
    co_await waitForDocker(run);
    finishStart(run);
}

void RuntimeManager::checkStart(const StartRun& run) const
{
    if (startStopRequested_ || generation_ != run.generation)
        throw Cancelled();
}

QCoro::Task<> RuntimeManager::prepareStart(StartRun& run)
{
    checkStart(run);
    auto limited = settings();
    clampResources(limited, host::processorCount(), services_.machines.limits(), host::physicalMemory());
    setSettings(std::move(limited));
    (void)effectiveNetworkSettings().payload(); // throws for settings the guest cannot take
    run.customMACAddress = acceptedCustomMACAddress(settings().customVMMACAddress);
    settings().save();
    files::createFolders(socketDirectory(), 0700);
    run.updatedBaseImage = co_await updateBaseImageIfNeeded();
}

QCoro::Task<> RuntimeManager::bootVM(const StartRun& run)
{
    checkStart(run);
    const auto dataFolder = RuntimeSettings::directory();
    const auto limits = services_.machines.limits();
    const auto& current = settings();
    const auto dataDisk = join(dataFolder, "data.raw");
    createDataDiskIfMissing(dataDisk, current.dataGiB);

    MachineConfiguration configuration{
        .kernel = imageFile("vmlinuz"),
        .initialRamdisk = imageFile("initramfs"),
        .commandLine = std::string(guestKernelCommandLine),
        .disks = {imageFile("system.raw"), dataDisk},
        .cpus = clampCPUs(
            static_cast<unsigned>(std::clamp<std::int64_t>(current.cpus, 0, std::numeric_limits<unsigned>::max())),
            limits),
        // The start limited memoryGiB to the machine's maximum, which is a byte count itself.
        .memoryBytes = static_cast<std::uint64_t>(current.memoryGiB) << 30,
        .macAddress = vmMACAddress(run.customMACAddress, dataFolder),
        .bridge = bridgeAdapter(),
        .consoleLog = join(dataFolder, "console.log"),
        .shares = exportableShares(),
    };
    exportedShares_ = current.shares;

    vm_ = services_.machines.create(std::move(configuration));
    Machine& machine = *vm_;
    watch(machine);
    const auto use = useMachine(machine);
    co_await machine.start();
}

std::string RuntimeManager::bridgeAdapter() const
{
    const std::string bridge = activeBridgeID();
    if (bridge.empty())
        return bridge;
    for (const auto& adapter : services_.machines.adapters())
        if (adapter.identifier == bridge)
            return bridge;
    throw AppFailure(localized("Netzwerkschnittstelle nicht verfügbar."));
}

std::vector<MachineShare> RuntimeManager::exportableShares()
{
    multipleDirectorySharing_ = files::exists(imageFile(multipleDirectorySharingMarker));
    const auto& shares = settings().shares;
    if (multipleDirectorySharing_) {
        std::vector<HostShare> present;
        for (const auto& share : shares)
            if (files::isFolder(share.path))
                present.push_back(share);
        return multipleDirectoryShares(present);
    }
    // The older layout gives each share a device of its own, slot i for share i, and no more than
    // 16. This host's machine has only the one "macos" device, so the slots' folders go there
    // under their keys; the limit and the slot tags of the descriptors hold all the same.
    std::vector<MachineShare> exported;
    for (auto& slot : legacyShareDevices(shares))
        if (slot)
            exported.push_back(std::move(*slot));
    return exported;
}

QCoro::Task<json::Value> RuntimeManager::connectGuestServices(const StartRun& run)
{
    checkStart(run);
    const auto socketFolder = socketDirectory();

    guestMountServer_ = std::make_unique<GuestMountServer>(
        [weak = QPointer<RuntimeManager>(this), generation = run.generation](TerminalMountRequest request) {
            return prepareGuestMounts(weak, generation, std::move(request));
        });
    vm_->listen(channel::ports::mounts,
                [weak = QPointer<RuntimeManager>(this), generation = run.generation](UniqueFd connection) {
                    if (weak && weak->generation_ == generation && weak->guestMountServer_)
                        weak->guestMountServer_->acceptConnection(std::move(connection));
                });

    for (const auto& [name, guestPort] : unixRelays) {
        auto relay = SocketRelay::unixSocket(join(socketFolder, name));
        relay->start(connectGuestPort(guestPort));
        relays_.push_back(std::move(relay));
    }
    auto smb = SocketRelay::loopbackTCP();
    smb->start(connectGuestPort(channel::ports::smb));
    smbRelay_ = std::move(smb);

    // Each run has a finder of its own, with a fresh password.
    volumeFinder_ = services_.makeVolumeFinder();

    setState("Linux/Docker starten ...");
    co_return co_await waitForGuestService(run);
}

QCoro::Task<json::Value> RuntimeManager::waitForGuestService(const StartRun& run)
{
    const auto deadline = services_.clock.now() + guestServiceLimit;
    while (services_.clock.now() < deadline) {
        run.token.check();
        checkStart(run);
        std::optional<std::string> answer;
        try {
            answer = co_await SocketHTTP::request(guestRequests::health(guestRequests::healthAtStart));
        } catch (const std::exception&) {
            // Not up yet: the relay finds no guest service, or it does not answer yet.
        }
        if (answer)
            if (auto health = healthObject(*answer)) {
                setGuestInfo(prettyJSON(*answer));
                co_return std::move(*health);
            }
        co_await sleep(services_.clock, retryPause, run.token);
    }
    setMacvlanPolicyAvailable(false);
    setVmTerminalAvailable(false);
    setAutomaticMacBindsAvailable(false);
    throw AppFailure(localized("Gastdienst nicht bereit. Bitte VM-Konsole prüfen."));
}

QCoro::Task<> RuntimeManager::applyGuestHealth(const json::Value& health, const StartRun& run)
{
    const auto guest = guestCapabilities(health);
    setMacvlanPolicyAvailable(guest.macvlanPolicy);
    setVmTerminalAvailable(guest.terminal);
    setAutomaticMacBindsAvailable(guest.automaticMacBinds);
    if (!guest.ipv6Policy)
        throw AppFailure(localized(baseImageTooOld));
    for (const auto& share : settings().shares) {
        if (files::isFolder(share.path))
            continue;
        if (guest.missingShareGuard)
            break; // the guest takes it, marked unavailable
        throw AppFailure(localized(baseImageTooOld));
    }
    checkStart(run);

    const auto network = effectiveNetworkSettings();
    if (guest.parallelStartup) {
        const bool bridge = !activeBridgeID().empty();
        const auto answer = co_await SocketHTTP::request(
            guestRequests::startup(network.payloadValue(), guestShareDescriptors(), bridge));
        checkStart(run);
        applyShareMounts(answer);
    } else if (guest.networkConfiguration) {
        co_await SocketHTTP::request(guestRequests::network(network.payload()));
        checkStart(run);
        co_await updateGuestShares();
    } else if (network.automatic()) {
        co_await updateGuestShares(); // the guest takes DHCP by itself
    } else {
        throw AppFailure(localized("Das installierte Linux-Image unterstützt feste IP-Adressen noch nicht. VM "
                                   "stoppen und unter Runtime das enthaltene Basisimage aktualisieren. "
                                   "Containerdaten bleiben erhalten."));
    }
}

QCoro::Task<> RuntimeManager::waitForDocker(const StartRun& run)
{
    checkStart(run);
    const auto deadline = services_.clock.now() + dockerLimit;
    while (services_.clock.now() < deadline) {
        run.token.check();
        checkStart(run);
        bool answered = false;
        try {
            co_await SocketHTTP::request(engineRequests::ping());
            answered = true;
        } catch (const std::exception&) {
            // The engine is not up yet.
        }
        if (answered)
            co_return;
        co_await sleep(services_.clock, retryPause, run.token);
    }
    throw AppFailure(localized("Docker wurde nicht rechtzeitig bereit."));
}

void RuntimeManager::finishStart(const StartRun& run)
{
    checkStart(run);
    auto server = std::make_unique<TerminalMountServer>(join(socketDirectory(), "terminal-mounts.sock"));
    server->start([weak = QPointer<RuntimeManager>(this), generation = run.generation](TerminalMountRequest request) {
        return prepareTerminalMounts(weak, generation, std::move(request));
    });
    terminalMountServer_ = std::move(server);
    setRunning(true);
    setState("Läuft");
    startRunTasks();
    clearStartFlags();
}

QCoro::Task<> RuntimeManager::prepareGuestMounts(QPointer<RuntimeManager> runtime, Uuid run,
                                                 TerminalMountRequest request)
{
    if (!runtime || runtime->generation_ != run || !runtime->running() || runtime->startStopRequested_)
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    if (request.requireBridge.value_or(false)) {
        runtime->scheduleBridgePrompt(); // macvlan needs a bridge; the user decides
        co_return;
    }
    co_await runtime->prepareMacBinds(std::move(request.binds), !runtime->engineMaintenance(), run);
}

bool RuntimeManager::takesTerminalRequests(const Uuid& run) const
{
    return generation_ == run && running() && !busy() && !engineMaintenance();
}

QCoro::Task<> RuntimeManager::prepareTerminalMounts(QPointer<RuntimeManager> runtime, Uuid run,
                                                    TerminalMountRequest request)
{
    const auto refuse = [] { return AppFailure(localized("Runtime ist beschäftigt oder gestoppt.")); };
    if (!runtime || !runtime->takesTerminalRequests(run))
        throw refuse();
    const auto command = runtime->holdCommandRunning();
    const auto turn = co_await runtime->macBindQueue_.acquire();
    // The run may have ended, or a start, stop or maintenance begun, while the request waited.
    if (!runtime || !runtime->takesTerminalRequests(run))
        throw refuse();
    co_await runtime->prepareMacBindsInTurn(std::move(request.binds), true, run);
}

QCoro::Task<> RuntimeManager::failStart(std::exception_ptr failure, const StartRun& run)
{
    if (generation_ != run.generation) {
        clearStartFlags(); // whoever renewed the generation has reset the runtime and said so
        co_return;
    }
    Machine* const machine = vm_.get();
    if (forceStopping() && machine != nullptr && machine->state() == MachineState::stopping) {
        clearStartFlags(); // the hard stop that is stopping it resets the runtime
        co_return;
    }
    if (machine != nullptr && machine->canStop()) {
        try {
            co_await powerOff(*machine);
        } catch (const std::exception&) {
            // The reset lets go of it whatever it did.
        }
    }
    resetAfterStop();
    if (startStopRequested_) {
        setState("Gestoppt");
        clearStartFlags();
        co_return;
    }
    setState("Start fehlgeschlagen");
    if (!run.updatedBaseImage) {
        clearStartFlags();
        std::rethrow_exception(failure);
    }
    auto outcome = co_await rollBackAutomaticBaseImage(baseImageContext(), describe(failure));
    clearStartFlags();
    throw outcome;
}

} // namespace qb
