#pragma once

// RuntimeManager is the one runtime object of the app. It owns the virtual machine and what lives
// only while it runs (relays, mount servers, the runtime lock, background tasks), the long-lived
// host services that serve the VM (the two port forwarders, the volume finder, the host-name
// publisher, the bind queue), the persisted VM settings, and the published state that the menu,
// the dashboard and the terminal integration show and act on.
//
// One class by design: this header is grouped by concern, and each concern has its own source
// file, named below. Whatever needs none of its state is a free function with its own header.
// Everything here runs on the main thread; blocking work runs elsewhere and hands its result
// back, where the run's generation is compared before the result is applied.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "app/host/cli_process.h"
#include "app/host/mac_bind_queue.h"
#include "app/host/mount_conversation.h"
#include "app/host/socket_relay.h"
#include "app/runtime/base_image.h"
#include "app/runtime/bridge_prompt.h"
#include "app/runtime/inventory.h"
#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_state.h"
#include "platform/async/cancellation.h"
#include "platform/async/clock.h"
#include "platform/async/flags.h"
#include "platform/async/task_handle.h"
#include "platform/machine.h"
#include "shared/bind_requirement.h"
#include "shared/json.h"
#include "shared/network_settings.h"
#include "shared/terminal_mount.h"
#include "shared/uuid.h"

namespace qb {

class BackupController;
class GuestMountServer;
class SocketRelay;
class TCPPortForwarder;
class TerminalMountServer;
class VMHostname;
class VolumeFinder;

class RuntimeManager : public QObject {
    Q_OBJECT

public:
    // What main chooses for the runtime. The references outlive it.
    struct Services {
        MachineHost& machines;
        Clock& clock;
        // A fresh finder for every VM start.
        std::function<std::unique_ptr<VolumeFinder>()> makeVolumeFinder;
        std::unique_ptr<VMHostname> hostname;
        // The app's resources: Info.json, DockerTools, LinuxImage (paths::resourcesFolder()).
        std::string resourcesFolder;
        // Asks whether to switch to a bridge when macvlan needs one; none: the question is not shown.
        std::unique_ptr<BridgePrompt> bridgePrompt{};
        // Opens a URL with the desktop's opener (a folder in the file manager); none: nothing opens.
        std::function<void(const QUrl&)> openURL{};
    };

    // Never fails and never blocks on the VM or the network: reads "settings.json", the recovery
    // snapshots and the host's addresses, changes nothing on disk, takes no lock, starts nothing.
    explicit RuntimeManager(Services services, QObject* parent = nullptr);
    // Releases what it holds and nothing else: a running VM is not stopped gracefully.
    ~RuntimeManager() override;
    RuntimeManager(const RuntimeManager&) = delete;
    RuntimeManager& operator=(const RuntimeManager&) = delete;

    // ---- Published state (runtime_manager.cpp) -------------------------------------------------
    // Every setter announces a real change through `changed`; assigning `details` also resets the
    // structured detail panes (resetDetailPanes), whatever the value.
#define QB_RUNTIME_ACCESSORS(type, name, Name, initial)                                                                \
    const type& name() const { return published_.name; }                                                               \
    void set##Name(type value) { assign(published_.name, std::move(value), RuntimeProperty::name); }
    QB_RUNTIME_PUBLISHED_STATE(QB_RUNTIME_ACCESSORS)
#undef QB_RUNTIME_ACCESSORS

    // Sets `guestSummary`, `inventorySummary` and `containerSummary` to none and the detail mode
    // to `output`, in this order.
    void resetDetailPanes();

    // Holds `commandRunning` for one command: a run of the command dialog or one terminal
    // request. The flag is set while any hold lives and cleared when the last one ends, so that
    // several commands at once keep it set until all of them have ended. A hold that outlives
    // the runtime does nothing.
    class CommandHold {
    public:
        CommandHold(CommandHold&& other) noexcept;
        CommandHold(const CommandHold&) = delete;
        CommandHold& operator=(const CommandHold&) = delete;
        CommandHold& operator=(CommandHold&&) = delete;
        ~CommandHold();

    private:
        friend class RuntimeManager;
        explicit CommandHold(RuntimeManager& runtime);
        QPointer<RuntimeManager> runtime_;
    };
    [[nodiscard]] CommandHold holdCommandRunning();

    // Holds `busy` for one piece of exclusive work outside the runtime (the build history's
    // deletion of a record), so that operations that change the VM refuse to start meanwhile.
    // None while `busy`, `commandRunning` or `engineMaintenance` is set: the work must not run.
    // A hold that outlives the runtime does nothing.
    class BusyHold {
    public:
        BusyHold(BusyHold&& other) noexcept;
        BusyHold(const BusyHold&) = delete;
        BusyHold& operator=(const BusyHold&) = delete;
        BusyHold& operator=(BusyHold&&) = delete;
        ~BusyHold();

    private:
        friend class RuntimeManager;
        explicit BusyHold(RuntimeManager& runtime);
        QPointer<RuntimeManager> runtime_;
    };
    [[nodiscard]] std::optional<BusyHold> holdBusy();

    // Holds the runtime for one exclusive run of the backup engine: `backupInProgress` and
    // `engineMaintenance` are set while it lives and cleared when it ends. The maintenance can be
    // given back earlier (releaseMaintenance), when the VM and the engine are the user's again
    // while the backup goes on; then the end leaves `engineMaintenance` as it finds it. A hold
    // that outlives the runtime does nothing.
    class BackupHold {
    public:
        BackupHold(BackupHold&& other) noexcept;
        BackupHold(const BackupHold&) = delete;
        BackupHold& operator=(const BackupHold&) = delete;
        BackupHold& operator=(BackupHold&&) = delete;
        ~BackupHold();
        // Clears `engineMaintenance` once; nothing when it was given back already.
        void releaseMaintenance();
        // Whether the hold still owns `engineMaintenance`.
        bool ownsMaintenance() const { return ownsMaintenance_; }

    private:
        friend class RuntimeManager;
        explicit BackupHold(RuntimeManager& runtime);
        QPointer<RuntimeManager> runtime_;
        bool ownsMaintenance_ = true;
    };
    [[nodiscard]] BackupHold holdBackup();

    // Identifies the current VM run; renewed by every start and every reset.
    const Uuid& generation() const { return generation_; }

    // The clock that the runtime's waits count on, for views that poll at its pace.
    Clock& clock() const { return services_.clock; }

    // `running`, and neither starting, stopping, hard-stopping nor in engine maintenance.
    bool isReady() const;

    // Whether an operation that changes the VM or the engine may start now: neither a VM
    // operation (`busy`), a command (`commandRunning`) nor maintenance (`engineMaintenance`) holds
    // the runtime. `running` does not enter it.
    bool mayStartVMOperation() const;
    // Whether nothing holds the runtime at all: mayStartVMOperation, no backup and no operation
    // counted in `activeOperations`.
    bool isIdle() const;
    // What keeps the app from quitting now, asked in this order: a command, then a VM operation,
    // maintenance or a backup.
    enum class QuitHold { none, command, vmOperation };
    QuitHold quitHold() const;
    bool mayQuit() const { return quitHold() == QuitHold::none; }

    // ---- Operation tracking, error reporting, start on launch (runtime_operations.cpp) ---------
    // Runs one user operation, counted in `activeOperations` while it runs; what it throws goes to
    // report() and not to the caller. The operation is called only once the count includes it.
    QCoro::Task<> trackOperation(std::function<QCoro::Task<>()> operation);
    // The error sink of every user action: the one failure that a bridge would mend ("Macvlan
    // requires Bridge mode") schedules the bridge prompt; any other becomes `error`.
    void report(const std::exception_ptr& error);
    // Starts the VM at launch. The very first start on a new data disk is tried once more, after a
    // notice and 1 s, when NAT networking in the guest was not ready yet.
    QCoro::Task<> startOnLaunch(CancellationToken token = {});

    // ---- Start (runtime_start.cpp) -------------------------------------------------------------
    // Brings the VM up: takes the runtime lock, limits and saves the settings, installs or
    // updates the base image, boots the machine, relays the guest's ports and waits for the guest
    // service (90 s) and then the engine (30 s). Returns at once while a machine exists or `busy`
    // is set; returns with `running` and "Läuft" once the engine answers. A start that a hard stop
    // or a newer run ended meanwhile returns quietly. Any other failure stops what was started,
    // shows "Start fehlgeschlagen" and is thrown; after an automatic base-image update in this
    // start the previous image is put back first, and the error says how that went. Cancelling
    // `token` ends the start at its next wait.
    QCoro::Task<> start(CancellationToken token = {});

    // ---- Stop, hard stop, restart and the reset (runtime_stop.cpp) -----------------------------
    // The graceful stop: the volumes in the file manager are let go, the guest prepares the
    // power-off (or, when it does not know how, shuts down by itself within 40 s), then the power
    // goes. Returns when the VM is down, or at once when there is none or `busy` is set; throws
    // when the VM keeps running, with `state` as it was before.
    QCoro::Task<> stop(CancellationToken token = {});
    // (`running` or `starting` or a machine) and not already `forceStopping`.
    bool canForceStop() const;
    // The hard stop: cuts the power of the current machine, and makes a start under way give up.
    QCoro::Task<> forceStop();
    // Stops and starts again, only when the VM runs and nothing else holds the runtime.
    QCoro::Task<> restartVM(CancellationToken token = {});
    // Ends a VM run: releases every per-run object and the runtime lock. Cannot fail; safe twice.
    void resetAfterStop();
    // busy, starting and forceStopping false, in this order; every start ends with it.
    void clearStartFlags();
    // Hands the machine's own ends of a run (the guest powered off, the machine failed) and its
    // troubles to the runtime. The start calls it for every machine it creates, before starting
    // it. A failed device (the folder shares) is told and the VM stopped gracefully, ending in
    // "VM-Fehler"; while the machine waits for room on the data folder's disk, `diskFull` is
    // set, the status says so, the poll rests and a graceful stop is refused (the guest cannot
    // prepare), and once it runs on all is as before.
    void watch(Machine& machine);
    bool diskFull() const { return diskFull_; }

    // ---- Devices and share descriptors (runtime_devices.cpp) -----------------------------------
    // What the guest is told about its network, for the current settings (vm_configuration.h).
    VMNetworkSettings effectiveNetworkSettings() const;
    // One descriptor per share of the settings, in their order, in the layout of the current run.
    json::Value guestShareDescriptors() const;
    // Takes the guest's mounted answer of "/startup" or "/shares" into `shareMounts`; an answer
    // without an array "mounted" changes nothing. Never fails.
    void applyShareMounts(std::string_view answer);
    // The folders of the one "macos" device for `shares`: a share that is exported already keeps
    // its entry, the others need their folder now ("Freigabe fehlt: "). Replaces the exported
    // folders only when every share succeeded.
    std::vector<MachineShare> multipleDirectoryShares(const std::vector<HostShare>& shares);

    // ---- Inventory requests and synchronisation (runtime_inventory.cpp, runtime_synchronization.cpp)
    // One refresh of what the app shows of a running VM: the host's and the guest's addresses, the
    // engine's four lists, the host name and the forwarded ports. Throws Cancelled when `token` is
    // cancelled or the run went stale meanwhile (another generation, a stop or a hard stop under
    // way), with nothing published from its requests; AppFailure with the failed lists' texts,
    // one a line, after publishing the others. It has no guard of its own.
    QCoro::Task<> synchronize(CancellationToken token = {});
    // synchronize with every error dropped: what follows a resource action.
    QCoro::Task<> synchronizeAfterAction();
    // GET `path` on "docker.sock", within 8 s. Never throws: a failure comes back in the answer.
    QCoro::Task<InventoryAnswer> inventoryRequest(std::string path);
    // The body of the guest service's "/health", within 5 s; throws the request's error.
    QCoro::Task<std::string> fetchGuestHealth();
    // A forwarder's listening report, brought to the main thread: the ports it listens on now,
    // published unless the run `run` is over or a bridge took over meanwhile.
    void publishForwardedTCPPorts(std::set<std::uint16_t> ports, const Uuid& run);
    void publishForwardedIPv6TCPPorts(std::set<std::uint16_t> ports, const Uuid& run);
    // The IPv4 forwarder's report against what it was asked for: a published port it cannot listen
    // on (another program of this host holds it) becomes the runtime's error once, when it first
    // fails, and again only after it has been forwarded meanwhile. Nothing for an ended run.
    void reportUnavailablePorts(const std::set<std::uint16_t>& wanted, const std::set<std::uint16_t>& listening,
                                const Uuid& run);

    // ---- Tasks of a running VM (runtime_tasks.cpp) ---------------------------------------------
    // Starts the current run's terminal setup and then its poll loop (the reset cancels both). The
    // loop synchronises at once and then 3 s after each pass, skipping passes during engine
    // maintenance; it ends only when cancelled, when the run is over or when the VM stops running.
    void startRunTasks();
    // A relay's connect function to `guestPort` of the current run's machine; no connection once
    // the run is over.
    SocketRelay::Connect connectGuestPort(std::uint16_t guestPort);
    // The guest service's "/health" answer in the detail pane, pretty-printed, and as the guest
    // summary. A failed request changes nothing and is thrown.
    QCoro::Task<> showGuestSummary();

    // ---- Docker volumes over SMB (runtime_volumes.cpp) -----------------------------------------
    // Mounts the volume's SMB share through the volume finder and returns its folder. Throws
    // Cancelled at once when the VM does not run, the runtime is busy, another mount runs or there
    // is no SMB relay; "Noch keine Adresse zugewiesen" when a bridge is active and the VM has no
    // IPv4 address; the finder's error otherwise.
    QCoro::Task<std::string> mountVolume(std::string volume);
    // Mounts each volume of settings.automaticSMBVolumes once per run, in name order, one at a
    // time; a failure is kept in `automaticVolumeErrors`. Never throws.
    QCoro::Task<> mountAutomaticVolumes();
    // mountVolume, then the mount folder in the file manager (Services::openURL).
    QCoro::Task<> openVolumeInFinder(std::string volume);
    // Adds the volume to settings.automaticSMBVolumes, or removes it when it is there (the list
    // stays sorted, each name once), saves, and makes it due again: its attempt and its error are
    // forgotten and a pass of mountAutomaticVolumes starts. A save that fails sets `error` and
    // changes nothing. Removing a name leaves a mounted share mounted.
    void toggleAutomaticSMBVolume(const std::string& volume);

    // ---- Volume migration by copy (runtime_volume_migration.cpp) -------------------------------
    // Renames a volume: validateVolumeName, then, while the VM runs and neither `busy` nor
    // `commandRunning` is set (else "Runtime ist beschäftigt oder gestoppt."), under `busy`: the
    // old volume must be unused and local without driver options, the new name free; the utility
    // image is pulled when missing and the old volume's SMB mount let go; a new local volume with
    // the old labels is created, filled and verified by a copy container, and the old volume is
    // removed; the automatic SMB list follows the rename. Before the new volume exists a failure
    // is thrown as it is; after, both volumes stay and "Migration nicht abgeschlossen. …" names the
    // new one. Cancelling `token` cancels the running Docker command.
    QCoro::Task<> migrateVolume(std::string from, std::string to, CancellationToken token = {});
    // One run of the Docker tool with `host`, in the home folder; a non-zero exit status is
    // thrown (CLIResult::requireSuccess). Cancelling `token` cancels the tool.
    QCoro::Task<CLIResult> runDockerCLI(std::vector<std::string> arguments, std::string host,
                                        CancellationToken token = {});
    // Throws the list of containers, stopped ones too, that use `volume`.
    QCoro::Task<> ensureVolumeUnused(std::string volume, std::string host, CancellationToken token = {});
    // Throws "Der neue Volume-Name existiert bereits." when a volume of that name exists.
    QCoro::Task<> ensureVolumeAbsent(std::string volume, std::string host, CancellationToken token = {});

    // ---- Resource requests, removal, logs, inspection and pulls (runtime_resources.cpp) ---------
    // The engine request behind container start, stop and restart and the dashboard's creations
    // and deletions, `path` with its query as it stands and `body` as JSON. A start, stop or
    // restart shows its activity text in `containerActivities` while it runs and is dropped
    // silently while the container shows one; afterwards the container list is read again. The
    // default networks are refused by the name the engine reports; a volume's SMB mount is let go
    // before the volume is deleted, and its automatic mount is forgotten afterwards. Ends with a
    // synchronisation whose failures stay with it. Throws what the engine or the socket fails with.
    QCoro::Task<> send(std::string method, std::string path, std::optional<json::Value> body = std::nullopt);
    // Removes a container safely, under `busy`: a paused one is unpaused, a running one stopped,
    // then it is deleted and the inventory synchronised. Returns at once while `busy` is set. A
    // container that removes itself once stopped may be gone or going by the time of the deletion,
    // which then counts as done.
    QCoro::Task<> removeContainer(std::string id);
    // Selects the container and shows its last 500 lines of output in the detail pane.
    QCoro::Task<> showLogs(std::string containerID);
    // Shows one engine document in the detail pane: a container's inspect data ("/containers/<id>/
    // json") as its summary, a stats sample ("…/stats?…") as its resources, an image's or a
    // network's inspect data as the inventory summary. Selects the container it names, or none.
    // Of the detail loads in flight (logs, inspections, the guest summary) only the latest is
    // shown, and only while the selection and the mode it set still hold.
    QCoro::Task<> inspect(std::string path);
    // A detail load made elsewhere takes its turn in the same count: its number, and whether it
    // is still the latest detail load when its answer arrives (else the answer is dropped).
    std::uint64_t beginDetailLoad() { return ++detailLoads_; }
    bool isLatestDetailLoad(std::uint64_t load) const { return detailLoads_ == load; }
    // Pulls the image the user named (the latest tag when none is named), fails on an error that
    // the progress reports, shows the progress and synchronises, whose failure is thrown too.
    QCoro::Task<> pullImage(std::string reference);
    // Whether the create sheet may offer macvlan: a bridge is active and the guest supports it;
    // else the reason, which names the bridge first.
    bool macvlanAvailable() const;
    std::string macvlanUnavailableReason() const;

    // ---- Network rename by re-creation (runtime_networks.cpp) ----------------------------------
    // Renames the network `id` to `name` by re-creating it, under `busy`, and synchronises after
    // every attempt. Refused with "Runtime ist beschäftigt oder gestoppt." unless the VM runs and
    // neither the runtime nor a command is busy. The rename's failure wins over the
    // synchronisation's.
    QCoro::Task<> renameNetwork(std::string id, std::string name);
    // The re-creation itself: checks the name and the network, writes the old network's create
    // body into a new file of `recoveryDirectory`, deletes the network and creates it under the new
    // name. When that creation fails the old network is created again from the file. The file is
    // removed after a success only; every failure after the deletion says what state the network
    // is in, and where the file is when that state needs the user.
    QCoro::Task<> recreateNetwork(std::string id, std::string name, std::string recoveryDirectory);
    // One engine request of the rename (30 s); the answer's body. Throws what the request does.
    QCoro::Task<std::string> dockerRequest(std::string method, std::string path,
                                           std::optional<std::string> body = std::nullopt);

    // ---- Backups (app/backup/backup_controller.cpp, in the backup engine's library) -------------
    // The backup engine, created on first use and kept, a child of the runtime; it refers back to
    // the runtime without owning it.
    BackupController& backups();

    // ---- Bridge prompt (runtime_bridge_prompt.cpp) ---------------------------------------------
    // Offers bridged networking for macvlan, at most once at a time and not within 5 s of the
    // last question: after 0.5 s, once the runtime is idle (promptBridgeForMacvlan).
    void scheduleBridgePrompt();

    // ---- Base image, recovery and engine maintenance (runtime_maintenance.cpp) -----------------
    // The app's base image into the data folder's "image"; without `force` a complete image
    // stays. The status line shows the install; callers set their own afterwards.
    QCoro::Task<> installBaseImage(bool force);
    // Before a VM start, under the start's lock: installs a missing image, or replaces one that
    // another app version installed, after a "base-image" snapshot when there is a data disk.
    // True when that snapshot was written, so that a failed start can put the old image back.
    QCoro::Task<bool> updateBaseImageIfNeeded();
    // The forced install behind the manual update, under the runtime lock it takes itself. Does
    // nothing while the VM runs or the runtime is busy.
    QCoro::Task<> reinstallBaseImage();

    // Replaces the base image with the app's, keeping the data disk: stops a running VM, takes a
    // "base-image" snapshot, reinstalls, starts the VM again and its containers. Returns at once
    // while the runtime is busy, a command runs or maintenance is under way.
    QCoro::Task<> updateBaseImage();
    // Puts the newest recovery snapshot back in place of the image and the data disk, then starts
    // the VM and the snapshot's containers. Returns at once under the same conditions.
    QCoro::Task<> restoreFromRecovery();
    void finishBaseImageUpdate();
    void finishEngineMaintenance();

    // The engine's running containers, in its order.
    QCoro::Task<std::vector<std::string>> runningContainerIDs();
    // The state of the container `id` exactly, or none when it does not exist.
    QCoro::Task<std::optional<std::string>> containerState(std::string id);
    // Starts those of `ids` that exist and do not run, in order, then synchronises. The first
    // container that stays stopped ends it with the engine's error.
    QCoro::Task<> restartContainers(std::vector<std::string> ids);

    // Recovery snapshots of the data folder, off the main thread. The snapshot takes the runtime
    // lock, so the VM must be stopped; the cleanup runs under the start's lock and logs a failure.
    QCoro::Task<> createRecoverySnapshot(std::vector<std::string> containers, RecoveryKind kind);
    QCoro::Task<> cleanUpRecoverySnapshots();
    // The newest complete snapshot of any kind, or none; reads a few small files.
    std::optional<std::string> latestRecoverySnapshot() const;

    // Docker Engine update (runtime_engine_update.cpp). The check shows the installed engine, the
    // version an upgrade would install and the guest's pending upgrades in `engineUpdateStatus`,
    // and sets `engineUpdateAvailable` when there are some. The update, after such a check, stops
    // the VM, takes an "engine-update" snapshot, starts the VM, has the guest upgrade the packages
    // and starts the containers that ran. Both return at once unless the VM runs and neither the
    // runtime, a command nor other maintenance is busy.
    QCoro::Task<> checkEngineUpdates();
    QCoro::Task<> updateEngine();

    // ---- Host binds and folder shares (runtime_shares.cpp) -------------------------------------
    // The one check of the host paths that a Docker command binds, for the guest's and the
    // terminal's requests and the command dialog, one at a time in arrival order: the folders
    // they need must exist and lie in shares that allow the access; missing ones are added as
    // automatic shares when `automatic` holds, engine maintenance is off and the settings allow
    // their area. Every accepted check ends with applyShares. With a `run`, that VM run must still
    // be the current one (ensureCurrentRun). Returns the paths of the shares it added, shortest
    // first. Throws AppFailure, Cancelled when `token` is cancelled before the check begins, or
    // what applyShares throws.
    QCoro::Task<std::vector<std::string>> prepareMacBinds(std::vector<BindRequirement> binds, bool automatic,
                                                          std::optional<Uuid> run, CancellationToken token = {});
    // Appends `folder` (the folder the user chose) as a writable share and applies the shares in
    // a tracked operation. A folder that is the root, not absolute, or overlaps a share sets
    // `error` instead.
    void addShare(const std::string& folder);
    // Switches automatic sharing of the area "/Users" or "/Volumes" on or off, dropping the
    // automatic shares it no longer allows, and applies the shares in a tracked operation.
    // Does nothing while the VM runs, while busy or in engine maintenance, or for another root.
    void setAutomaticSharing(bool enabled, const std::string& root);
    // Brings the share list to the VM and saves the settings. Without a VM it only saves. A running
    // VM takes only shares appended to those it exports; it exports them, the guest is told
    // (updateGuestShares), and only once the guest accepted are the settings saved.
    QCoro::Task<> applyShares();
    // Sends every share's descriptor to the guest ("/shares") and records where it mounted them.
    QCoro::Task<> updateGuestShares();
    // Throws AppFailure "Runtime ist beschäftigt oder gestoppt." unless `run` is the current
    // generation, the runtime is running, no hard stop was asked during the start, and the VM runs.
    void ensureCurrentRun(const Uuid& run) const;

    // ---- Paths, the docker wrapper and the app's Docker context (runtime_paths.cpp,
    //      runtime_docker_context.cpp) -----------------------------------------------------------
    // The socket folder (paths::socketFolder(), read anew each time; nothing is created) and the
    // engine's socket in it.
    std::string socketDirectory() const;
    std::string dockerSocketPath() const;
    // The app's resources folder, the one the Docker tool's runners are made for.
    const std::string& resourcesFolder() const { return services_.resourcesFolder; }
    // The bridge chosen in the settings when the bundle allows bridged networking, else empty
    // (NAT). A bridge is active exactly when this is not empty.
    std::string activeBridgeID() const;
    // What the settings pages offer of this host: whether the bundle allows bridged networking
    // (the resources' Info.json holds QuillbarrowNativeBridgeEnabled true), the machines' limits
    // and the interfaces a VM can be bridged to. Each is asked anew on every call, so an edit of
    // Info.json counts from the next one.
    bool nativeBridgeEnabled() const;
    MachineLimits machineLimits() const { return services_.machines.limits(); }
    std::vector<NetworkAdapter> bridgeableAdapters() const { return services_.machines.adapters(); }
    // Opens `url` with the desktop's opener (Services::openURL); false when none is set.
    bool openURL(const QUrl& url) const;
    // Writes the `docker` wrapper (0700) into the socket folder's "bin" (the socket folder itself
    // is created 0700) and returns that folder. Throws AppFailure when the companion or the Docker
    // tool is missing from the resources, or the system's error; an older wrapper then stays.
    std::string installDockerShim();
    // installDockerShim, then the PATH block in ".zshrc" of `directory`, else $ZDOTDIR (when not
    // empty), else the home folder, added once; sets `terminalStatus`.
    void installZshIntegration(const std::optional<std::string>& directory = std::nullopt);
    // installDockerShim, then makes sure the app's own Docker configuration has the context
    // "quillbarrow" for this socket folder: created when missing, refused when one of that name
    // points elsewhere. Sets `terminalStatus` on success. Cancelling `token` cancels the Docker
    // tool's run, and the operation ends with Cancelled.
    QCoro::Task<> prepareDockerContext(CancellationToken token = {});

    // ---- The terminal's default context (runtime_terminal_default.cpp) ------------------------
    // Only these change the user's own Docker configuration, ".docker" in the home folder.
    // One run of the Docker tool on that configuration, in the home folder; its standard output.
    // A non-zero exit status is thrown; cancelling `token` cancels the tool.
    QCoro::Task<std::string> runUserDocker(std::vector<std::string> arguments, CancellationToken token = {});
    // Publishes the contexts of that configuration as `terminalContexts` (the app's own among
    // them) and then its current one as `terminalContext`. A failed run is thrown; when the second
    // fails, the new list stays published and `terminalContext` keeps its value.
    QCoro::Task<> refreshTerminalContexts(CancellationToken token = {});
    // Makes `context`, one of `terminalContexts` (else nothing happens), the default of new
    // terminals: the app's own context is made in the user's configuration when missing and
    // refused when one of that name points elsewhere; the app's plug-in folder is registered in
    // "config.json", which keeps its mode (0600 when new) and is written through a link; the
    // wrapper and the profile block are installed, the context is switched to, the list is read
    // again and `terminalStatus` names the current context. Steps done before a failure stay.
    QCoro::Task<> setTerminalDefault(std::string context, CancellationToken token = {});

signals:
    // After a published property changed its value.
    void changed(qb::RuntimeProperty property);

private:
    template <typename T>
    void assign(T& field, T value, RuntimeProperty property)
    {
        if (!(field == value)) {
            field = std::move(value);
            emit changed(property);
        }
        if (property == RuntimeProperty::details)
            resetDetailPanes();
    }

    // A hold of one published flag for the scope of an operation.
    FlagHold hold(bool& flag, RuntimeProperty property)
    {
        return FlagHold(flag, [this, property] { emit changed(property); });
    }

    struct Published {
#define QB_RUNTIME_FIELD(type, name, Name, initial) type name = initial;
        QB_RUNTIME_PUBLISHED_STATE(QB_RUNTIME_FIELD)
#undef QB_RUNTIME_FIELD
    };

    Services services_;
    Published published_;

    // Run state that nobody shows.
    Uuid generation_ = Uuid::random();
    bool startStopRequested_ = false; // a hard stop arrived while starting
    int commandHolds_ = 0;            // the CommandHolds alive
    int consecutiveSynchronizationFailures_ = 0;
    std::set<std::uint16_t> unavailablePorts_; // published ports the IPv4 forwarder could not listen on
    std::set<std::string> attemptedAutomaticVolumes_;
    TaskHandle bridgePromptTask_;
    std::optional<Clock::Instant> lastBridgePrompt_; // none: the distant past

    // Per-run objects: they exist only between a start and the following reset. The machine
    // writes the console log itself (MachineConfiguration::consoleLog).
    std::unique_ptr<Machine> vm_;
    std::vector<std::unique_ptr<SocketRelay>> relays_;
    std::unique_ptr<SocketRelay> smbRelay_;
    std::unique_ptr<GuestMountServer> guestMountServer_;
    std::unique_ptr<TerminalMountServer> terminalMountServer_;
    TaskHandle poll_;
    TaskHandle terminalSetupTask_;
    TaskHandle deviceFailureStop_;                          // the stop after a device of the machine failed
    bool diskFull_ = false;                                 // the machine waits for room on the data folder's disk
    std::string stateBeforeDiskFull_;                       // the state the pause for the full disk took the place of
    int lockDescriptor_ = -1;                               // "runtime.lock", see RuntimeLock::releaseDescriptor
    std::vector<HostShare> exportedShares_;                 // the shares the running VM was configured with
    bool multipleDirectorySharing_ = false;                 // the running VM has the one multi-folder device
    std::map<std::string, MachineShare> sharedDirectories_; // by share key

    // Long-lived services: created once, reconfigured, stopped and restarted by the runs.
    std::unique_ptr<TCPPortForwarder> tcpForwarder_;
    std::unique_ptr<TCPPortForwarder> ipv6TCPForwarder_;
    std::unique_ptr<VolumeFinder> volumeFinder_;
    std::unique_ptr<VMHostname> vmHostname_;
    MacBindQueue macBindQueue_;

    // Base image, recovery and engine maintenance.
    // The base-image operations' view of the runtime: its folders and the setters they publish
    // through, which hold the runtime weakly.
    BaseImageContext baseImageContext();
    // reinstallBaseImage; false when it did nothing because the VM runs or the runtime is busy.
    QCoro::Task<bool> reinstallBaseImageIfIdle();
    // Steps of the manual update and the restore that a failure ends.
    QCoro::Task<> replaceBaseImageKeepingData();
    QCoro::Task<> restoreAndRestart();
    // stop(), which a start or stop under way makes return early: then the VM still runs.
    QCoro::Task<> stopForMaintenance();
    void refreshEngineRecoveryAvailable();

    // Stop, hard stop and the reset (runtime_stop.cpp). A machine lives on after its run until no
    // stop still refers to it and no callback of its own is still running, so that an ended run
    // is never destroyed under its caller and no later machine can take its address.
    // Keeps one machine alive for the scope of an operation that refers to it.
    class MachineUse {
    public:
        MachineUse(RuntimeManager& runtime, const Machine& machine) : runtime_(&runtime), machine_(&machine)
        {
            ++runtime.machineUses_[machine_];
        }
        MachineUse(MachineUse&& other) noexcept
            : runtime_(std::exchange(other.runtime_, nullptr))
            , machine_(other.machine_)
        {
        }
        MachineUse(const MachineUse&) = delete;
        MachineUse& operator=(const MachineUse&) = delete;
        MachineUse& operator=(MachineUse&&) = delete;
        ~MachineUse()
        {
            if (runtime_ == nullptr)
                return;
            const auto use = runtime_->machineUses_.find(machine_);
            if (--use->second == 0) {
                runtime_->machineUses_.erase(use);
                runtime_->dropRetiredMachines();
            }
        }

    private:
        RuntimeManager* runtime_;
        const Machine* machine_;
    };
    [[nodiscard]] MachineUse useMachine(Machine& machine);
    bool isUp(const Machine& machine) const;
    QCoro::Task<> shutDownGuest(Machine& machine, CancellationToken token);
    QCoro::Task<> powerOff(Machine& machine);
    void retire(std::unique_ptr<Machine> machine);
    void dropRetiredMachines();
    void machineStopped(Machine& machine);
    void machineFailed(Machine& machine, const std::string& reason);
    void machineDeviceFailed(Machine& machine, const std::string& reason);
    void machineDiskFull(Machine& machine, bool full);
    std::string diskFullText() const;
    std::map<const Machine*, int> machineUses_;
    std::vector<std::unique_ptr<Machine>> retiredMachines_;

    // Bridge prompt (runtime_bridge_prompt.cpp).
    QCoro::Task<> promptBridgeForMacvlan(CancellationToken token);
    // Docker Engine update.
    QCoro::Task<> updateEngineInMaintenance();
    // Asks the guest to upgrade and polls it; the new engine version, when the guest tells it.
    QCoro::Task<std::optional<std::string>> upgradeEngineInGuest();

    // Host binds and folder shares: the apply task of the share settings, and the turn that keeps
    // two applies from exporting at once.
    void applySharesInBackground();
    // prepareMacBinds for a caller that holds macBindQueue_ already.
    QCoro::Task<std::vector<std::string>> prepareMacBindsInTurn(std::vector<BindRequirement> binds, bool automatic,
                                                                std::optional<Uuid> run);
    // updateGuestShares for `shares`, the list that an apply has just exported.
    QCoro::Task<> tellGuestShares(std::vector<HostShare> shares);
    MacBindQueue shareApplyQueue_;

    // Synchronisation and the tasks of a run (runtime_synchronization.cpp, runtime_tasks.cpp).
    bool bridgeActive() const;
    void publishHostAddresses(std::vector<std::string> ipv6, std::optional<std::string> ipv4);
    void publishGuestAddresses(const std::optional<std::string>& health);
    void updateForwarding(const Uuid& run);
    void publishSynchronizationOutcome(const std::vector<std::string>& errors);
    // Replaced lists, freed off the main thread.
    using Garbage = std::vector<std::shared_ptr<void>>;
    // An inventory list's setter that leaves what it replaces (or the equal fresh list) in `garbage`.
    template <class List>
    void publishList(List& field, List fresh, RuntimeProperty property, Garbage& garbage);
    static QCoro::Task<> pollLoop(QPointer<RuntimeManager> runtime, Uuid run, CancellationToken token);
    static QCoro::Task<> runTerminalSetup(QPointer<RuntimeManager> runtime, Uuid run, CancellationToken token);

    // Start (runtime_start.cpp): its steps, in order, each given what the start carries along.
    struct StartRun;
    QCoro::Task<> bringUp(StartRun& run);
    // Throws Cancelled once a hard stop asked the start to end or a newer run began.
    void checkStart(const StartRun& run) const;
    QCoro::Task<> prepareStart(StartRun& run);
    QCoro::Task<> bootVM(const StartRun& run);
    // The host bridge of an active bridge, which must exist; empty for NAT.
    std::string bridgeAdapter() const;
    // The folders of the "macos" device for this run, in the layout the installed image mounts.
    std::vector<MachineShare> exportableShares();
    // Returns the guest service's first health answer.
    QCoro::Task<json::Value> connectGuestServices(const StartRun& run);
    QCoro::Task<json::Value> waitForGuestService(const StartRun& run);
    QCoro::Task<> applyGuestHealth(const json::Value& health, const StartRun& run);
    QCoro::Task<> waitForDocker(const StartRun& run);
    void finishStart(const StartRun& run);
    QCoro::Task<> failStart(std::exception_ptr failure, const StartRun& run);
    // What the run's mount servers do with a request, for the run `run` only: the guest's asks for
    // a bridge prompt or shares the host folders a container binds; the terminal's shares them as
    // a command that holds `commandRunning`, in its turn behind the other bind checks (other
    // terminal requests and commands of the dialog among them), and only while the run takes
    // terminal requests, both when it arrives and when its turn comes. Other requests are refused
    // with "Runtime ist beschäftigt oder gestoppt.".
    static QCoro::Task<> prepareGuestMounts(QPointer<RuntimeManager> runtime, Uuid run, TerminalMountRequest request);
    // Whether a terminal request of the run `run` may be prepared now: the run is current and
    // running, and neither a start or stop (`busy`) nor engine maintenance holds the runtime.
    bool takesTerminalRequests(const Uuid& run) const;
    static QCoro::Task<> prepareTerminalMounts(QPointer<RuntimeManager> runtime, Uuid run,
                                               TerminalMountRequest request);

    // Volume migration by copy (runtime_volume_migration.cpp): pulls the utility image unless the
    // engine has it.
    QCoro::Task<> ensureUtilityImage(std::string host, CancellationToken token);

    // Resource requests (runtime_resources.cpp): the number of the latest detail load; an answer
    // to an earlier one is dropped.
    std::uint64_t detailLoads_ = 0;

    // Backups (app/backup/backup_controller.cpp): the engine once used, deleted with the runtime
    // as its child.
    BackupController* backups_ = nullptr;
};

} // namespace qb
