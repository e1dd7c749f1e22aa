#pragma once

// The host's processors and memory, which the VM's default and largest sizes are derived from.

#include <cstdint>

namespace qb::host {

// Every processor the host has, also those that are offline at the moment; at least 1.
std::int64_t processorCount();

// The host's physical memory in bytes; 0 when the system does not say.
std::uint64_t physicalMemory();

struct Resources {
    std::int64_t processorCount = 1;
    std::uint64_t physicalMemory = 0;
};

// The figures of this host, read anew on every call.
Resources resources();

} // namespace qb::host
