#pragma once

// What the app and quillbarrow-shares say to each other: one JSON object a line in each direction.
// The helper runs inside a mount namespace of its own (and a user namespace when the app is not
// root), serves the staging folder to the guest through virtiofsd and bind-mounts each share
// into it. Paths travel as JSON strings, so any byte a path may hold arrives as it was.
//
//   helper → app   {"ready": true}                      once virtiofsd runs
//   app → helper   {"add": {"key", "source", "readOnly"}}  →  {"ok": true} | {"error": text}
//   app → helper   {"remove": key}                      →  {"ok": true} | {"error": text}
//
// The helper ends, and ends virtiofsd, when its standard input closes.

#include <string>
#include <string_view>

#include "platform/machine_configuration.h"

namespace qb::shares {

std::string addRequest(const MachineShare& share);
std::string removeRequest(std::string_view key);

// A value of virtiofsd's -o list: "," and "\" escaped with "\".
std::string fuseOptionValue(std::string_view text);

// The folders of one helper below its private run folder: `staging` is the writable tmpfs that
// holds one folder per share, `exported` its read-only twin that virtiofsd serves, `preparing`
// where a share is readied before it moves into place.
struct Layout {
    std::string staging;
    std::string exported;
    std::string preparing;
};

Layout layoutIn(const std::string& runFolder);

} // namespace qb::shares
