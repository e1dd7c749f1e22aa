#!/usr/bin/env bash
# A synchronisation of 1,000 containers (with 200 images, 200 volumes and 50 networks) against a
# stand-in engine on the runtime's sockets, no VM. The figure is the longest time one pass holds
# the main thread, in that thread's own CPU time; the wall-clock gap beside it also counts the
# time other processes had the core. The peer in the same run is the same decoding and ordering
# done on the main thread. Target: under 5 ms.
set -euo pipefail

bench=$QB_TREE/bench/sync_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

read -r cpu wall peer < <("$bench" 1000 20)
awk -v cpu="$cpu" -v wall="$wall" -v peer="$peer" 'BEGIN {
  verdict = cpu < 5 ? "met" : "MISSED"
  printf "Synchronisation of 1,000 containers: longest main-thread hold %.2f ms (wall %.2f ms)   the same decode on the main thread %.2f ms   ratio %.3f   target under 5 ms (%s)\n",
    cpu, wall, peer, cpu / peer, verdict
}'
