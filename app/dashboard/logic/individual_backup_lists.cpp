/*
 * Splits the runtime's containers and volumes by whether a stored plan exists for them, and
 * answers the questions that follow for single targets. Both kinds first become one list of
 * targets; a plan lookup by target id sends each to the rows or to the offer, and plans whose
 * object is gone join the rows at the end. Sorting, relinking and finding ties work on such
 * targets. Nothing is kept between calls.
 */
#include "app/dashboard/logic/individual_backup_lists.h"

#include <algorithm>

#include "app/runtime/inventory.h"

namespace qb {

using Kind = IndividualBackupTarget::Kind;

// A container is referred to by its Id and a volume by its name; relatedTargets compares against
// these same references.
std::vector<IndividualBackupTarget> availableTargets(const std::vector<DockerContainer>& containers,
                                                     const std::vector<DockerVolume>& volumes)
{
    std::vector<IndividualBackupTarget> targets;
    targets.reserve(containers.size() + volumes.size());
    for (const auto& container : containers)
        targets.push_back({.kind = Kind::container, .reference = container.Id, .name = container.name()});
    for (const auto& volume : volumes)
        targets.push_back({.kind = Kind::volume, .reference = volume.Name, .name = volume.Name});
    return targets;
}

IndividualBackupLists individualBackupLists(const std::vector<DockerContainer>& containers,
                                            const std::vector<DockerVolume>& volumes,
                                            const BackupPreferences& preferences)
{
    IndividualBackupLists lists;
    for (auto& target : availableTargets(containers, volumes)) {
        // The id has to be read before the target is moved into one of the two lists below.
        lists.available.insert(target.id());
        (preferences.plan(target.id()) != nullptr ? lists.rows : lists.offered).push_back(std::move(target));
    }
    if (preferences.individualPlans)
        for (const auto& [key, plan] : *preferences.individualPlans) {
            IndividualBackupTarget target = plan.target();
            // An available target was already placed by the loop above, so this check keeps its
            // plan from giving a second row.
            if (!lists.available.contains(target.id()))
                lists.rows.push_back(std::move(target));
        }
    return lists;
}

std::vector<IndividualBackupTarget> sortedTargets(const std::vector<IndividualBackupTarget>& targets, Kind kind)
{
    std::vector<std::size_t> positions; // equal names keep their order by position
    for (std::size_t index = 0; index < targets.size(); ++index)
        if (targets[index].kind == kind)
            positions.push_back(index);
    const LocalizedOrder order;
    std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const int compared = order.compare(targets[a].name, targets[b].name);
        // std::sort may swap equal elements, so the position decides: of two targets with the same
        // name at 1 and 4, the one at 1 stays first.
        return compared != 0 ? compared < 0 : a < b;
    });
    std::vector<IndividualBackupTarget> sorted;
    sorted.reserve(positions.size());
    for (const std::size_t index : positions)
        sorted.push_back(targets[index]);
    return sorted;
}

const DockerContainer* relinkCandidate(const IndividualBackupTarget& target, bool available,
                                       const std::vector<DockerContainer>& containers,
                                       const BackupPreferences& preferences)
{
    if (available || target.kind != Kind::container)
        return nullptr;
    const auto candidate = std::find_if(containers.begin(), containers.end(),
                                        [&target](const auto& container) { return container.name() == target.name; });
    // Only the first container of that name counts: if it has a plan, the result is null even when
    // a later one of the same name has none.
    if (candidate == containers.end() || preferences.plan(planKey(Kind::container, candidate->Id)) != nullptr)
        return nullptr;
    // The pointer refers into `containers` and holds only while that vector is left unchanged.
    return &*candidate;
}

std::vector<IndividualBackupTarget> relatedTargets(const IndividualBackupTarget& target,
                                                   const std::vector<IndividualBackupTarget>& offered,
                                                   const std::vector<DockerContainer>& containers)
{
    std::set<std::string> tied; // references of the other kind
    if (target.kind == Kind::volume) {
        for (const auto& container : containers)
            if (container.usesVolume(target.reference))
                tied.insert(container.Id);
    } else {
        const auto container = std::find_if(containers.begin(), containers.end(),
                                            [&target](const auto& entry) { return entry.Id == target.reference; });
        // A container that is not listed, or one without mounts, leaves `tied` empty and so has no
        // related targets.
        if (container != containers.end())
            for (const auto& mount : container->Mounts.value_or(std::vector<ContainerMount>{}))
                if (mount.Type == "volume" && mount.Name)
                    tied.insert(*mount.Name);
    }
    const Kind other = target.kind == Kind::volume ? Kind::container : Kind::volume;
    std::vector<IndividualBackupTarget> related;
    // Tied objects that `offered` does not hold are left out.
    for (const auto& candidate : offered)
        if (candidate.kind == other && tied.contains(candidate.reference))
            related.push_back(candidate);
    return related;
}

} // namespace qb
