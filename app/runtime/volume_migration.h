#pragma once

// Renaming a Docker volume by copying it into a new one, inside the guest: the name rule that the
// rename, the migration and the volume import share, and the pieces of the copy's commands.

#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb {

// The image the copy container runs; it has bash, GNU cp and GNU tar.
inline constexpr std::string_view volumeUtilityImage = "debian:bookworm-slim";

// Throws AppFailure "Bitte einen anderen Volume-Namen eingeben." when `candidate` equals
// `current` (the import passes the empty text), and the form message unless it has 2 to 255
// characters, ASCII letters, digits, ".", "_" or "-", the first a letter or digit.
void validateVolumeName(std::string_view current, std::string_view candidate);

// The copy container's script: the destination must be empty; the whole tree is copied with
// owners, modes, time stamps, hard links and extended attributes, sparse where it has holes; a
// tar comparison then verifies it; the data is flushed. It fails at the first failing step.
std::string_view volumeCopyScript();

// The Docker command that runs the copy: no network, a read-only root, `source` read-only at
// "/source" and `destination` at "/destination", the image's own files kept out of both.
std::vector<std::string> volumeMigrationArguments(const std::string& source, const std::string& destination,
                                                  const std::string& container);

// Whether the first element of `volume inspect`'s answer describes a volume that the copy can
// stand in for: driver and scope "local", no driver options. Throws the migration's AppFailure
// otherwise; `inspected` is the parsed answer.
const json::Value& migratableVolume(const json::Value& inspected);

// "volume create" of a local volume `name` with the labels of `volume` (an inspected volume), in
// key order. Throws json::Error for a label whose value is not text.
std::vector<std::string> volumeCreateArguments(const json::Value& volume, const std::string& name);

// The names of containers in `ps --format {{.Names}}` output, as the message lists them: trimmed,
// invalid UTF-8 replaced; empty when none uses the volume.
std::string containerNamesOf(std::string_view output);

// Whether `volume ls --format {{.Name}}` output lists `name` exactly.
bool listsVolume(std::string_view output, std::string_view name);

} // namespace qb
