#pragma once

// One host path that a container binds, which must be visible inside the VM before it starts.
// It travels in the terminal-mount protocol and is what the Mac-bind check reads.

#include <string>

#include "shared/json.h"

namespace qb {

struct BindRequirement {
    std::string source; // absolute and resolved
    bool readOnly = false;

    bool operator==(const BindRequirement&) const = default;

    // Both keys are always written and both are required when read.
    json::Value toJson() const { return {{"source", source}, {"readOnly", readOnly}}; }
    static BindRequirement fromJson(const json::Reader& in)
    {
        return {.source = in.required<std::string>("source"), .readOnly = in.required<bool>("readOnly")};
    }
};

} // namespace qb
