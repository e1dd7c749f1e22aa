#include "app/host/heap_arenas.h"

#include <malloc.h>

namespace qb {

namespace {

// Over thirty VM restarts through the toolbar against the fakes, over the real channel, resident
// memory rose 135–250 KiB a restart with glibc's default (49 arenas on 15 cores) and 6–11 KiB with
// four, with the same live heap; a trim of every arena after each restart still left 84 KiB.
constexpr int arenas = 4;

} // namespace

void limitHeapArenas() noexcept
{
    ::mallopt(M_ARENA_MAX, arenas); // NOLINT(concurrency-mt-unsafe): called before any other thread
}

} // namespace qb
