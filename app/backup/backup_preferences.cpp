/*
 * Translates the backup settings to and from JSON and answers the scheduler's questions about
 * them: when a plan is next due, what it covers and which series its backups belong to.
 * Enumerators go through rawValue in both directions: toJson writes its text, and the Decode
 * specialisations search for the value whose text matches. Optional settings that are missing from
 * the JSON stay missing, and the getters work out the fallback on each call.
 */
#include "app/backup/backup_preferences.h"

#include <algorithm>

#include "shared/digest.h"

namespace qb {
namespace {

// Finds the enumerator whose rawValue equals the text exactly, so "Volumes" does not match
// "volumes".
template <typename Enum, std::size_t N>
Enum enumNamed(const std::string& text, const Enum (&all)[N], const std::string& where)
{
    const auto* found = std::ranges::find_if(all, [&](Enum value) { return rawValue(value) == text; });
    // The dereference below relies on json::typeError not returning, because `found` is then one
    // past the end of the array.
    if (found == std::end(all))
        json::typeError(where, "a known value");
    return *found;
}

// A kind that is missing here could be written by toJson but not read back.
constexpr IndividualBackupTarget::Kind allKinds[] = {IndividualBackupTarget::Kind::container,
                                                     IndividualBackupTarget::Kind::volume};

} // namespace

namespace json {

// The specialisations have to be declared before the fromJson functions below, whose calls of
// in.required and in.optional need them.
template <>
struct Decode<IndividualBackupTarget::Kind> {
    static IndividualBackupTarget::Kind read(const Value& v, const std::string& where)
    {
        return enumNamed(Decode<std::string>::read(v, where), allKinds, where);
    }
};

template <>
struct Decode<SharedBackupResource> {
    static SharedBackupResource read(const Value& v, const std::string& where)
    {
        return enumNamed(Decode<std::string>::read(v, where), allSharedBackupResources, where);
    }
};

} // namespace json

std::string_view rawValue(SharedBackupResource resource)
{
    switch (resource) {
    case SharedBackupResource::containers:
        return "containers";
    case SharedBackupResource::images:
        return "images";
    case SharedBackupResource::volumes:
        return "volumes";
    case SharedBackupResource::networks:
        return "networks";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about an enumerator without a case.
    return "containers";
}

std::string_view rawValue(IndividualBackupTarget::Kind kind)
{
    return kind == IndividualBackupTarget::Kind::volume ? "volume" : "container";
}

std::string planKey(IndividualBackupTarget::Kind kind, std::string_view reference)
{
    // A volume "data" gives "volume:data"; the prefix keeps it apart from a container with the
    // same reference.
    std::string key(rawValue(kind));
    key += ':';
    key += reference;
    return key;
}

std::string IndividualBackupTarget::id() const
{
    return planKey(kind, reference);
}

IndividualBackupPlan IndividualBackupPlan::forTarget(const IndividualBackupTarget& target, Date now)
{
    // The fresh retentionID means that a target added again starts a new series instead of
    // continuing its former one.
    return {.kind = target.kind,
            .reference = target.reference,
            .name = target.name,
            .enabledAt = now,
            .retentionID = Uuid::random(),
            .keep = 7};
}

Date IndividualBackupPlan::nextBackupDate() const
{
    // An interval of 0 or less counts as 1, so that a finished run is not due again at once. With
    // a last backup on 1 March, interval 2 and unit "days", the result is 3 March.
    return advanced(lastBackup.value_or(enabledAt), calendarUnitNamed(unit), std::max<std::int64_t>(interval, 1));
}

std::string IndividualBackupPlan::retentionKey() const
{
    if (retentionID)
        return retentionID->lowerText();
    // Hashing the plan key gives a plan without an ID the same series on every run. A changed
    // display name does not affect it, as only kind and reference go in.
    return sha256Hex(sha256(key()));
}

IndividualBackupPlan IndividualBackupPlan::fromJson(const json::Reader& in)
{
    // Naming retentionID here overrides the member's random default. Without that, a stored plan
    // lacking an ID would get a new series on each load, and its earlier backups would no longer
    // match its retentionKey.
    return {.kind = in.required<IndividualBackupTarget::Kind>("kind"),
            .reference = in.required<std::string>("reference"),
            .name = in.required<std::string>("name"),
            .folder = in.required<std::string>("folder"),
            .enabled = in.required<bool>("enabled"),
            .interval = in.required<std::int64_t>("interval"),
            .unit = in.required<std::string>("unit"),
            .enabledAt = in.required<Date>("enabledAt"),
            .lastBackup = in.optional<Date>("lastBackup"),
            .retentionID = in.optional<Uuid>("retentionID"),
            .keep = in.optional<std::int64_t>("keep")};
}

json::Value IndividualBackupPlan::toJson() const
{
    json::Value out = {
        {"kind", rawValue(kind)}, {"reference", reference}, {"name", name}, {"folder", folder},
        {"enabled", enabled},     {"interval", interval},   {"unit", unit}, {"enabledAt", qb::toJson(enabledAt)}};
    if (lastBackup)
        out["lastBackup"] = qb::toJson(*lastBackup);
    if (retentionID)
        out["retentionID"] = retentionID->text();
    if (keep)
        out["keep"] = *keep;
    return out;
}

BackupPreferences BackupPreferences::fallback(Date now)
{
    return {.enabledAt = now};
}

bool BackupPreferences::makesFullBackups() const
{
    // A stored value decides even when it is false; volumesOnly counts only without one.
    if (sharedFullBackup)
        return *sharedFullBackup;
    return !volumesOnly.value_or(false);
}

std::set<SharedBackupResource> BackupPreferences::effectiveResources() const
{
    // A stored set is returned even when it is empty; only an absent one falls through to the
    // rules below.
    if (sharedResources)
        return *sharedResources;
    // Once sharedFullBackup is stored, a leftover volumesOnly no longer narrows the result, which
    // is then all four resources.
    if (!sharedFullBackup && volumesOnly.value_or(false))
        return {SharedBackupResource::volumes};
    return {std::begin(allSharedBackupResources), std::end(allSharedBackupResources)};
}

std::string BackupPreferences::resourceBackupKind() const
{
    // The whole set is compared: {volumes} gives "volumes", while {images, volumes} and the empty
    // set both give "resources".
    return effectiveResources() == std::set{SharedBackupResource::volumes} ? "volumes" : "resources";
}

Date BackupPreferences::nextBackupDate() const
{
    return advanced(lastAutomatic.value_or(enabledAt), calendarUnitNamed(intervalUnit.value_or("hours")),
                    std::max<std::int64_t>(hours, 1));
}

bool BackupPreferences::isDue(Date now) const
{
    return enabled && !folder.empty() && nextBackupDate() <= now;
}

const IndividualBackupPlan* BackupPreferences::plan(const std::string& key) const
{
    if (!individualPlans)
        return nullptr;
    // The pointer leads into individualPlans, so it must not be used after that entry is erased or
    // the preferences are replaced or destroyed.
    const auto found = individualPlans->find(key);
    return found == individualPlans->end() ? nullptr : &found->second;
}

BackupPreferences BackupPreferences::fromJson(const json::Reader& in)
{
    // The JSON list is collected into a set, so ["images", "images"] becomes one entry. An empty
    // list gives a set that is present but empty, which effectiveResources treats differently from
    // an absent key.
    std::optional<std::set<SharedBackupResource>> resources;
    if (auto listed = in.optional<std::vector<SharedBackupResource>>("sharedResources"))
        resources.emplace(listed->begin(), listed->end());
    return {.folder = in.required<std::string>("folder"),
            .enabled = in.required<bool>("enabled"),
            .sharedPlan = in.optional<bool>("sharedPlan"),
            .hours = in.required<std::int64_t>("hours"),
            .intervalUnit = in.optional<std::string>("intervalUnit"),
            .volumesOnly = in.optional<bool>("volumesOnly"),
            .sharedFullBackup = in.optional<bool>("sharedFullBackup"),
            .sharedResources = std::move(resources),
            .keep = in.required<std::int64_t>("keep"),
            .lastAutomatic = in.optional<Date>("lastAutomatic"),
            .enabledAt = in.required<Date>("enabledAt"),
            .individualPlans = in.optional<std::map<std::string, IndividualBackupPlan>>("individualPlans")};
}

json::Value BackupPreferences::toJson() const
{
    json::Value out = {{"folder", folder},
                       {"enabled", enabled},
                       {"hours", hours},
                       {"keep", keep},
                       {"enabledAt", qb::toJson(enabledAt)}};
    if (sharedPlan)
        out["sharedPlan"] = *sharedPlan;
    if (intervalUnit)
        out["intervalUnit"] = *intervalUnit;
    if (volumesOnly)
        out["volumesOnly"] = *volumesOnly;
    if (sharedFullBackup)
        out["sharedFullBackup"] = *sharedFullBackup;
    if (sharedResources) {
        // Starting from an array writes an empty selection as [], which keeps it distinct from an
        // absent one. The set iterates in enumerator order, so equal selections are written alike.
        json::Value resources = json::Value::array();
        for (const auto resource : *sharedResources)
            resources.push_back(rawValue(resource));
        out["sharedResources"] = std::move(resources);
    }
    if (lastAutomatic)
        out["lastAutomatic"] = qb::toJson(*lastAutomatic);
    if (individualPlans) {
        // Starting from an object writes an empty map as {} and not as null.
        json::Value plans = json::Value::object();
        for (const auto& [key, plan] : *individualPlans)
            plans[key] = plan.toJson();
        out["individualPlans"] = std::move(plans);
    }
    return out;
}

} // namespace qb
