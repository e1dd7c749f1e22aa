#!/usr/bin/env bash
# The dashboard's resource list with 1,000 images and 1,000 containers, offscreen, no VM: a
# changed poll (every image's users line changes) and a scroll step each hold the main thread for
# under 16 ms, in that thread's CPU time, and an unchanged poll repaints no row. The peer in the
# same run is the list made anew for its section. The resident memory of the whole process is
# shown against the app's budget of 150 MiB beside the VM.
set -euo pipefail

bench=$QB_TREE/bench/dashboard_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

read -r changed scroll painted peer rss < <("$bench" 1000 1000 20 2>/dev/null)
awk -v changed="$changed" -v scroll="$scroll" -v painted="$painted" -v peer="$peer" -v rss="$rss" 'BEGIN {
  printf "Changed poll, 1,000 images and 1,000 containers: longest main-thread hold %.2f ms   the list made anew %.2f ms   ratio %.3f   target under 16 ms (%s)\n",
    changed, peer, changed / peer, changed < 16 ? "met" : "MISSED"
  printf "Scroll step of three rows: longest main-thread hold %.2f ms   the list made anew %.2f ms   ratio %.3f   target under 16 ms (%s)\n",
    scroll, peer, scroll / peer, scroll < 16 ? "met" : "MISSED"
  printf "Unchanged polls: rows repainted %d   target 0 (%s)\n", painted, painted == 0 ? "met" : "MISSED"
  printf "Resident memory of the list process: %.1f MiB   target under 150 MiB (%s)\n", rss, rss < 150 ? "met" : "MISSED"
}'
