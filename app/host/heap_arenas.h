#pragma once

// How the process's heap is shared among its threads.

namespace qb {

// Serves every thread from a few heap arenas. Most of the app's threads live briefly: one for each
// blocking call, and a pool of event loops for each relay, made anew for every run of the VM. glibc
// gives a thread that finds no idle arena a new one, up to eight for each core, and the blocks that
// threads free leave the pages of their arena partly used; spread over dozens of arenas, resident
// memory rose with every VM restart while the live heap stayed flat. Call once at start, before any
// thread allocates: glibc fixes its limit when it makes its ninth arena.
void limitHeapArenas() noexcept;

} // namespace qb
