#pragma once

// BackupController is the one object of the backup engine: it holds the backup settings
// ("backups.json") as published state, knows which run is in progress and which plans failed,
// and keeps the runs apart from each other and from the runtime's own operations. The runtime
// creates it on first use (RuntimeManager::backups) and owns it.
//
// Everything here runs on the main thread. The file is read and written elsewhere
// (qb::async::runBlocking): the preferences are published once they are loaded, and every
// change is published at once and written after the ones before it.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/backup/backup_date.h"
#include "app/backup/backup_files.h"
#include "app/backup/backup_preferences.h"
#include "app/backup/backup_store.h"
#include "app/host/cli_process.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"
#include "platform/async/task_handle.h"
#include "shared/engine_records.h"
#include "shared/json.h"
#include "shared/settings.h"

namespace qb {

// The published properties, for change notices.
enum class BackupProperty { preferences, working, background, status, individualErrors };

class BackupController : public QObject {
    Q_OBJECT

public:
    // Starts reading "backups.json" of the data folder; until it is read, `preferences` is the
    // fallback record and nothing may start or change (`loaded`). Writes nothing, starts no timer.
    BackupController(RuntimeManager& runtime, Clock& clock, QObject* parent = nullptr);
    ~BackupController() override;
    BackupController(const BackupController&) = delete;
    BackupController& operator=(const BackupController&) = delete;

    RuntimeManager& runtime() const { return runtime_; }
    Clock& clock() const { return clock_; }
    // The calendar's time now, on the injected clock.
    Date now() const { return Date::fromWallTime(clock_.wallTime()); }

    // ---- Published state ------------------------------------------------------------------------
    const BackupPreferences& preferences() const { return preferences_; }
    // The one way to change the settings: publishes `value` and saves it (savePreferences).
    // Refused while the file is still being read, so that no edit replaces what it holds.
    void setPreferences(BackupPreferences value);

    bool working() const { return working_; }       // an exclusive run is in progress
    bool background() const { return background_; } // a full backup still copies its clone
    const std::string& status() const { return status_; }
    const std::map<std::string, std::string>& individualErrors() const { return individualErrors_; }

    void setWorking(bool value) { assign(working_, value, BackupProperty::working); }
    void setBackground(bool value) { assign(background_, value, BackupProperty::background); }
    void setStatus(std::string value) { assign(status_, std::move(value), BackupProperty::status); }
    void setIndividualError(const std::string& key, std::string text);
    void clearIndividualError(const std::string& key);

    // Whether "backups.json" has been read (or found missing or unreadable).
    bool loaded() const { return loaded_; }

    // ---- State of the runs, not shown ----------------------------------------------------------
    // The runtime held for the exclusive run in progress, none between runs.
    std::optional<RuntimeManager::BackupHold> runtimeHold;
    // The run in progress still holds the runtime's engine maintenance.
    bool ownsMaintenance() const { return runtimeHold && runtimeHold->ownsMaintenance(); }
    // Gives the engine maintenance back before the run ends.
    void releaseMaintenance()
    {
        if (runtimeHold)
            runtimeHold->releaseMaintenance();
    }
    // No scheduled shared backup starts before this.
    Date retryAfter = Date::distantPast();
    // Per plan key: no scheduled backup of that plan before the date.
    std::map<std::string, Date> individualRetryAfter;

    // ---- Operations ----------------------------------------------------------------------------
    // Writes `preferences` to "backups.json" (creating the data folder), after every write asked
    // for before; a failure's description becomes `status`, nothing else is reported. An
    // undecodable file that was there at the start is kept beside it before the first write.
    void savePreferences();
    // Whether a write asked for has not ended yet.
    bool saving() const { return saving_.active(); }

    // Idle: loaded, not working, and the runtime neither busy, running a command, in engine
    // maintenance nor running resource operations.
    bool canStart() const;

    // Removes the plan of `kind` and `reference` (the file is written even when there was none)
    // and forgets its error and retry hold. Does nothing unless canStart(). Its backups stay.
    void removePlan(IndividualBackupTarget::Kind kind, const std::string& reference);

    // ---- Scheduler and exclusive runs (backup_scheduler.cpp) ------------------------------------
    // Starts the scheduler: a tick every 30 seconds on the clock, the first one 30 seconds from
    // now, for the life of the controller. Later calls do nothing.
    void startScheduler();
    bool schedulerStarted() const { return timer_ != nullptr; }
    // One tick: unless canStart(), nothing. With the shared plan on, its backup when it is due and
    // not held back (retryAfter): a full backup, or in resource mode a resource backup of a
    // non-empty set while the runtime is ready. With it off, the most overdue individual plan. At
    // most one run.
    void schedulerTick();
    // The shared plan's backups into its folder, scheduled or by hand; nothing without a folder,
    // and a resource backup also nothing without resources or while the runtime is not ready.
    void startFullBackup(bool automatic);
    void startResourceBackup(bool automatic);

    // Runs `operation` as the one exclusive run, unless canStart() is false (then nothing runs and
    // nothing is said). Before it returns, `working`, the runtime's `backupInProgress` and its
    // engine maintenance are on and `status` is "Bitte warten …"; the operation then runs on the
    // main thread, and what it throws becomes `status` and the runtime's `error` and holds the
    // shared plan back for 300 seconds. Every flag is released at its end.
    void runExclusive(std::function<QCoro::Task<>()> operation);
    // The end of a failed run, and the end of every run.
    void failExclusive(const std::exception_ptr& error);
    void finishExclusive();

    // The folder that the user chose for the shared plan, stored and saved; nothing for a
    // cancelled choice.
    void chooseFolder(const std::optional<std::string>& chosen);

    // ---- Individual plans and their runs (backup_individual.cpp) --------------------------------
    // Starts the enabled plan with a folder that is due at `now`, not held back and whose target
    // the runtime lists, choosing the earliest next backup date (the first of equal ones). Needs
    // a ready runtime.
    void runDueIndividualPlan(Date now);
    // Stores `plan` under its key and forgets the key's hold and error. Unless canStart(), nothing.
    void savePlan(const IndividualBackupPlan& plan);
    // A plan, with the defaults of a new one, for each target that has none; the preferences are
    // saved even when nothing was added. Unless canStart(), nothing.
    void addPlans(const std::vector<IndividualBackupTarget>& targets);
    // Moves the plan of `target`, whose container is gone, to `container` when the runtime lists
    // that container under the plan's name. Needs canStart() and a ready runtime.
    void relinkContainerPlan(const IndividualBackupTarget& target, const DockerContainer& container);
    // A manual backup of `target` into `destination` now, by its plan or, without one, by a
    // plan of the shared plan's number of versions. The stored plan is left as it is.
    void backUpNow(const IndividualBackupTarget& target, const std::string& destination);
    // One individual backup, then the retention of its series. Never throws: a failure becomes
    // the plan's error and `status`, and, for a scheduled run, a hold of 300 seconds for the plan,
    // for a manual one the runtime's `error`. A scheduled success moves the plan's `lastBackup`.
    QCoro::Task<> performIndividualBackup(IndividualBackupPlan plan, bool automatic);
    // Stages, exports, finalizes and names the backup of one plan in its folder; the new backup.
    // A failure removes the staging folder and is thrown.
    QCoro::Task<std::string> beginIndividualBackup(IndividualBackupPlan plan, bool automatic, std::string retentionKey);

    // ---- Export of one container or volume (backup_export.cpp) ----------------------------------
    // Creates `target` (0700; it must not exist) and exports the plan's container or volume into
    // it: "container.json" and the image of the committed container, or the volume's tar archive
    // and "volume-name.txt".
    QCoro::Task<> exportTarget(IndividualBackupPlan plan, std::string target);
    QCoro::Task<> exportContainer(IndividualBackupPlan plan, std::string target);
    // The tar archive of the local volume `name` without driver options, made inside the VM, as
    // `archive` (0600). The VM must run.
    QCoro::Task<> exportVolume(std::string name, std::string archive);

    // ---- Container and volume import (backup_import.cpp) ---------------------------------------
    // One run of the Docker tool against the app's engine, in the home folder; a non-zero exit
    // status is thrown (CLIResult::requireSuccess).
    QCoro::Task<CLIResult> runDockerCLI(std::vector<std::string> arguments);

    // Creates, without starting it, a container `name` from the individual container backup in
    // `folder` ("container.json" and the image archive; both are checked against the manifest
    // of the backup that holds them, if any): the volumes it used must exist (imported first
    // under their names), its image is loaded and the engine creates it from the saved record.
    // Then the plan of the saved container moves to the new one when it had the same name and
    // is gone. Sets `status` as it goes; throws what stops it.
    QCoro::Task<> importContainer(std::string folder, std::string name);

    // Creates a volume `name`, labelled with a fresh import id, and fills it from the tar
    // `archive` (checked against the manifest of the backup that holds it, if any) in a
    // short-lived container that writes only into an empty volume. A failed fill leaves the new
    // volume for inspection and says so. Sets `status` as it goes; throws what stops it.
    QCoro::Task<> importVolume(std::string archive, std::string name);

    // Moves the plan of container `from` to container `to` under `name`, unless the ids are
    // equal, `from` has no plan or `to` has one already.
    void movePlan(const std::string& from, const std::string& to, const std::string& name);

    // The endpoint settings of a saved network that a creation may carry again: "IPAMConfig",
    // "Links", "Aliases" and "DriverOpts", those that are not null.
    static json::Value cleanedEndpointSettings(const json::Value& settings);

    // ---- Network restore (backup_network_restore.cpp) ------------------------------------------
    // The keys of a saved network record that a creation request may carry.
    static const std::set<std::string>& restorableNetworkKeys();
    // Configuration-only networks ("ConfigOnly" the Boolean true) first, each group in its order,
    // so that they exist before the networks that name them in "ConfigFrom".
    static void networkRestoreOrder(std::vector<json::Value>& networks);
    // The entries of `network` whose key is in `allowed` and whose value is not null, unchanged.
    static json::Value restorableNetworkFields(const json::Value& network, const std::set<std::string>& allowed);

    // ---- Full backup and its restore (backup_full.cpp, backup_full_restore.cpp) ----------------
    // What the runs do on disk: the host's file operations unless a caller watches them, and the
    // clone of a full backup's snapshot, which is the file system's own (a true clone, or none
    // where it has none) unless one is given. Both outlive every run that uses them.
    const BackupFiles* backupFiles = &BackupFiles::host();
    BackupStore::CloneOperation snapshotClone{};

    // The engine's running containers, in its order (the runtime's own list).
    QCoro::Task<std::vector<std::string>> runningContainerIDs();
    // Starts the VM, then asks the engine to start each of `containers`, in order, and refreshes.
    // One that runs already or is gone counts as started. AppFailure "Runtime ist beschäftigt
    // oder gestoppt." when the start left the VM down; the first start the engine refuses ends it
    // with the engine's error.
    QCoro::Task<> restartRuntime(std::vector<std::string> containers);

    // The full backup of "image" and "data.raw" into `destination` (runs inside an exclusive
    // run): stops a running VM, clones both under the runtime lock and starts the VM and its
    // containers again, then saves and verifies the clone while the engine is in use again
    // (`background`); where nothing can be cloned, copies with the VM stopped. Then applies
    // retention to the full backups, the new one always kept. Whatever fails, the VM is started
    // again if this run stopped it, and the failure names every step that went wrong.
    QCoro::Task<> performFullBackup(std::string destination, bool automatic, RuntimeSettings settings);

    // Replaces "image" and "data.raw" with those of the verified full backup `backup` (runs inside
    // an exclusive run), after a "backup-restore" recovery snapshot of the current data, and starts
    // the VM and the backup's containers again when the VM ran. The backup is verified before the
    // VM is touched; after a failure the VM stays as the failure left it, and the text says so.
    QCoro::Task<> restoreFullBackup(std::string backup);

    // ---- Shared-resource backup (backup_shared.cpp) --------------------------------------------
    // Backs up the engine's `resources` while the VM runs (inside an exclusive run): one archive
    // per image in "images" (all its references in it), the saved networks in
    // "networks/networks.json", each container's export in "containers", each local volume's
    // archive in "volumes"; finalized into a verified backup of `kind` ("resources" or
    // "volumes"), then retention keeps `keep` of that kind, the new one always among them. Any
    // failure before the backup is finalized removes the staging folder: no backup, no record
    // of an automatic run.
    QCoro::Task<> performResourceBackup(std::string destination, bool automatic, std::string kind,
                                        std::set<SharedBackupResource> resources, std::int64_t keep);

    // ---- Image and network restore (backup_resource_restore.cpp) -------------------------------
    // Loads the image archive `archive` into the engine and refreshes. An archive that a backup's
    // manifest lists is checked against its hash first.
    QCoro::Task<> restoreImages(std::string archive);
    // Creates the networks of the saved network list `file` whose names are not taken, in
    // creation order (networkRestoreOrder), from their restorable fields; a file that is not a
    // list of named networks with drivers creates nothing. A creation that fails does not stop
    // the others; the run then fails with the summary and one line per failure.
    QCoro::Task<> restoreNetworks(std::string file);

signals:
    // After a published property changed its value.
    void changed(qb::BackupProperty property);

private:
    template <typename T>
    void assign(T& field, T value, BackupProperty property)
    {
        if (!(field == value)) {
            field = std::move(value);
            emit changed(property);
        }
    }

    void finishLoading(std::optional<BackupPreferences> stored);

    // The first steps of a full backup and of its restore: lists the running containers and stops
    // the VM when it runs, saying so ("VM wird gestoppt und gesichert …") either way. The
    // containers that ran, or none when the VM was not running. A failed list leaves the VM
    // running; a stop that leaves it running is thrown.
    QCoro::Task<std::optional<std::vector<std::string>>> stopForBackup();

    // The steps of performResourceBackup, each into the staging folder.
    QCoro::Task<> saveImages(std::string staging, BackupManifest& manifest);
    QCoro::Task<> saveNetworks(std::string staging);
    QCoro::Task<> saveContainers(std::string staging);
    QCoro::Task<> saveVolumes(std::string staging);

    RuntimeManager& runtime_;
    Clock& clock_;
    BackupPreferences preferences_;
    bool working_ = false;
    bool background_ = false;
    std::string status_;
    std::map<std::string, std::string> individualErrors_;

    bool loaded_ = false;
    TaskHandle loading_;
    void armScheduler();

    // The scheduler's next tick, and the alarm of the tick under way.
    std::unique_ptr<Clock::Alarm> timer_;
    std::unique_ptr<Clock::Alarm> ringing_;
    Clock::Instant nextTick_{};

    // The record waiting to be written next, and the writer, which writes one after the other.
    std::optional<BackupPreferences> pendingSave_;
    TaskHandle saving_;
};

} // namespace qb
