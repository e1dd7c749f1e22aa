#pragma once

// The decision behind every host bind of a Docker command: which host folders the command needs,
// whether the shares cover them, and which shares would have to be added. It reads the file system
// (whether a path exists, and whether it is a folder) and changes nothing.

#include <string>
#include <vector>

#include "shared/bind_requirement.h"
#include "shared/settings.h"

namespace qb {

// The shares that `binds` need beyond `shares`, shortest path first, each marked automatic and
// writable unless every bind that needs it is read-only. Sources that are the engine's own socket
// or lie outside the shares and the two host areas are no host binds and are skipped. A source
// below "/macos" names the guest's mount of a share and is read as that share's host path.
// Throws AppFailure for the first bind that cannot be served: a source with a NUL character, one
// that leads out of the host areas, a missing path, a writable bind into a read-only share, or a
// folder that holds a share.
std::vector<HostShare> planMacBinds(const std::vector<BindRequirement>& binds, const std::vector<HostShare>& shares);

// Throws AppFailure with the list of `added` unless it is empty, or `mayAdd` holds and `settings`
// allow every one of them to be shared automatically.
void requireAutomaticSharing(const std::vector<HostShare>& added, const RuntimeSettings& settings, bool mayAdd);

} // namespace qb
