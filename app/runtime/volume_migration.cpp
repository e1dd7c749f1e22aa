/*
 * Holds the rules of a volume migration as functions without state: checks of the new name and of
 * the inspected volume, the argument lists for the Docker tool, and the script that copies and
 * verifies. `RuntimeManager::migrateVolume` runs the lists and removes the old volume only after
 * the copy's run has succeeded. `migratableVolume` has to come before `volumeCreateArguments`,
 * which carries over the labels but no driver options.
 */
#include "app/runtime/volume_migration.h"

#include <algorithm>

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

bool isLetterOrDigit(char c)
{
    // Spelled-out ranges admit ASCII only, whatever the locale: the bytes of "ä" are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isNameCharacter(char c)
{
    return isLetterOrDigit(c) || c == '_' || c == '.' || c == '-';
}

bool isEmptyOrNull(const json::Value* value)
{
    return value == nullptr || value->is_null() || (value->is_object() && value->empty());
}

const json::Value* member(const json::Value& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isText(const json::Value* value, std::string_view expected)
{
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

} // namespace

void validateVolumeName(std::string_view current, std::string_view candidate)
{
    if (candidate == current)
        throw AppFailure(localized("Bitte einen anderen Volume-Namen eingeben."));
    // The length test has to come first, as `front` on an empty name is undefined.
    const bool wellFormed = candidate.size() >= 2 && candidate.size() <= 255 && isLetterOrDigit(candidate.front()) &&
                            std::all_of(candidate.begin(), candidate.end(), isNameCharacter);
    if (!wellFormed)
        throw AppFailure(localized("Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, Punkt, Unterstrich "
                                   "oder Bindestrich. Das erste Zeichen muss ein Buchstabe oder eine Zahl sein."));
}

std::string_view volumeCopyScript()
{
    // With `pipefail` a failure of either `tar` fails the run, and the caller then keeps the old
    // volume. The comparison only covers entries that the source has, so the destination must be
    // empty at the start or extra files would go unnoticed.
    return "set -euo pipefail\n"
           "test -z \"$(ls -A /destination)\"\n"
           "cp -a --preserve=mode,ownership,timestamps,links,xattr --sparse=always /source/. /destination/\n"
           "tar --create --sparse --numeric-owner --acls --xattrs --xattrs-include='*' -C /source . | "
           "tar --compare --numeric-owner --acls --xattrs --xattrs-include='*' -f - -C /destination\n"
           "sync";
}

std::vector<std::string> volumeMigrationArguments(const std::string& source, const std::string& destination,
                                                  const std::string& container)
{
    // `volume-nocopy` stops Docker from filling an empty volume with image content, which would
    // break the script's emptiness test. There is no `--rm`: the caller removes the container by
    // its name.
    return {"run",
            "--name",
            container,
            "--network",
            "none",
            "--read-only",
            "--mount",
            "type=volume,source=" + source + ",target=/source,readonly,volume-nocopy",
            "--mount",
            "type=volume,source=" + destination + ",target=/destination,volume-nocopy",
            std::string(volumeUtilityImage),
            "bash",
            "-c",
            std::string(volumeCopyScript())};
}

const json::Value& migratableVolume(const json::Value& inspected)
{
    const bool qualifies = inspected.is_array() && !inspected.empty() && inspected.front().is_object() &&
                           isText(member(inspected.front(), "Driver"), "local") &&
                           isEmptyOrNull(member(inspected.front(), "Options")) &&
                           isText(member(inspected.front(), "Scope"), "local");
    if (!qualifies)
        throw AppFailure(localized("Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."));
    // The result refers into `inspected`, which must outlive it.
    return inspected.front();
}

std::vector<std::string> volumeCreateArguments(const json::Value& volume, const std::string& name)
{
    std::vector<std::string> arguments{"volume", "create", "--driver", "local"};
    if (const auto* labels = member(volume, "Labels"); labels != nullptr && !labels->is_null()) {
        if (!labels->is_object())
            throw json::Error("$.Labels: not an object");
        for (const auto& [key, value] : labels->items()) { // the keys in ascending order
            if (!value.is_string())
                throw json::Error("$.Labels." + key + ": not a string");
            // Labels {"b": "2", "a": "1"} become --label a=1 --label b=2, ahead of the volume
            // name.
            arguments.push_back("--label");
            arguments.push_back(key + "=" + value.get<std::string>());
        }
    }
    arguments.push_back(name);
    return arguments;
}

std::string containerNamesOf(std::string_view output)
{
    return std::string(characters::trimmed(characters::repaired(output)));
}

bool listsVolume(std::string_view output, std::string_view name)
{
    const auto text = characters::repaired(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Whole lines are compared, so "data" does not match "data2". Without a final line feed
        // `end` is npos, and `substr` then yields the entire rest, so the last line counts too.
        if (rest.substr(0, end) == name)
            return true;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return false;
}

} // namespace qb
