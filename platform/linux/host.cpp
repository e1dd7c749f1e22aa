/*
 * Reads the processor count and memory size from sysconf and returns both as one value, with 1
 * processor or 0 bytes standing in when the system gives no usable figure.
 */
#include "platform/host.h"

#include <unistd.h>

#include <limits>

namespace qb::host {

std::int64_t processorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_CONF);
    return count < 1 ? 1 : static_cast<std::int64_t>(count);
}

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages < 1 || pageSize < 1)
        return 0;
    std::uint64_t bytes = 0;
    // An overflowing product saturates at the largest value instead of wrapping round to a small
    // one.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize), &bytes))
        return std::numeric_limits<std::uint64_t>::max();
    return bytes;
}

Resources resources()
{
    return {.processorCount = processorCount(), .physicalMemory = physicalMemory()};
}

} // namespace qb::host
