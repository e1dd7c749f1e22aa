#pragma once

// The backup settings of "backups.json" in the data folder: the shared plan (one folder and one
// schedule for full VM backups or for chosen Docker resources) and the individual plans (one
// container or one volume each, with a folder, a schedule and a number of versions of its own).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/backup/backup_date.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace qb {

// What a shared-resource backup can hold, in the order of the list of all of them.
enum class SharedBackupResource { containers, images, volumes, networks };

inline constexpr SharedBackupResource allSharedBackupResources[] = {
    SharedBackupResource::containers, SharedBackupResource::images, SharedBackupResource::volumes,
    SharedBackupResource::networks};

// "containers", "images", "volumes", "networks": also the JSON form.
std::string_view rawValue(SharedBackupResource resource);

// Something that can be backed up on its own.
struct IndividualBackupTarget {
    enum class Kind { container, volume };

    Kind kind = Kind::container;
    std::string reference{}; // a container's id, a volume's name
    std::string name{};      // the display name

    // The plan key: "container:" or "volume:" and the reference.
    std::string id() const;
    bool operator==(const IndividualBackupTarget&) const = default;
};

// "container" or "volume": also the JSON form.
std::string_view rawValue(IndividualBackupTarget::Kind kind);

// The plan key of a target of `kind` with `reference`.
std::string planKey(IndividualBackupTarget::Kind kind, std::string_view reference);

// Schedule and retention of one target.
struct IndividualBackupPlan {
    IndividualBackupTarget::Kind kind = IndividualBackupTarget::Kind::container;
    std::string reference{};
    std::string name{};   // the target's display name when the plan was stored
    std::string folder{}; // "" = none chosen
    bool enabled = false;
    std::int64_t interval = 24;
    std::string unit = "hours"; // "hours", "days", "weeks" or "months"; any other text is hours
    Date enabledAt{};
    std::optional<Date> lastBackup{}; // the last successful automatic backup
    // The plan's series of backups. Decoding takes it as stored, and never invents one.
    std::optional<Uuid> retentionID = Uuid::random();
    std::optional<std::int64_t> keep{}; // absent: 7

    // The plan that a target gets when it is added: no folder, off, every 24 hours, 7 versions,
    // a series of its own, switched on `now`.
    static IndividualBackupPlan forTarget(const IndividualBackupTarget& target, Date now);

    std::string key() const { return planKey(kind, reference); }
    IndividualBackupTarget target() const { return {.kind = kind, .reference = reference, .name = name}; }
    std::int64_t versionsToKeep() const { return keep.value_or(7); }

    // `lastBackup`, else `enabledAt`, advanced by max(interval, 1) units.
    Date nextBackupDate() const;
    // The retention ID in lower case; without one, the SHA-256 of the plan key in hexadecimal.
    std::string retentionKey() const;

    static IndividualBackupPlan fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const IndividualBackupPlan&) const = default;
};

// The whole content of "backups.json".
struct BackupPreferences {
    std::string folder{}; // the shared plan's folder; "" = none
    bool enabled = false; // the shared schedule is on
    std::optional<bool> sharedPlan{};
    std::int64_t hours = 24; // the shared plan's interval, counted in `intervalUnit`
    std::optional<std::string> intervalUnit{};
    std::optional<bool> volumesOnly{}; // an older setting, read while `sharedFullBackup` is absent
    std::optional<bool> sharedFullBackup{};
    std::optional<std::set<SharedBackupResource>> sharedResources{};
    std::int64_t keep = 7; // below 1 counts as 1
    std::optional<Date> lastAutomatic{};
    Date enabledAt{};
    std::optional<std::map<std::string, IndividualBackupPlan>> individualPlans{};

    // What stands in for a file that is missing or cannot be read: nothing chosen, off, every
    // 24 hours, 7 versions, switched on `now`.
    static BackupPreferences fallback(Date now);

    // Shared-plan mode: `sharedPlan`, else `enabled`. On, the scheduler runs the shared plan
    // only; off, the individual plans only.
    bool sharedPlanMode() const { return sharedPlan.value_or(enabled); }
    // Full VM backups unless `sharedFullBackup` is false, or absent with `volumesOnly` true.
    bool makesFullBackups() const;
    // `sharedResources`; when absent, the volumes alone for the older volumes-only setting, else
    // all four.
    std::set<SharedBackupResource> effectiveResources() const;
    // "volumes" when the effective resources are the volumes alone, else "resources".
    std::string resourceBackupKind() const;
    std::int64_t versionsToKeep() const { return keep < 1 ? 1 : keep; }

    // `lastAutomatic`, else `enabledAt`, advanced by max(hours, 1) units of `intervalUnit`.
    Date nextBackupDate() const;
    // `enabled`, a folder, and the next backup date at or before `now`; shared-plan mode aside.
    bool isDue(Date now) const;

    // The plan stored under `key`, if any.
    const IndividualBackupPlan* plan(const std::string& key) const;

    static BackupPreferences fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const BackupPreferences&) const = default;
};

} // namespace qb
