#!/usr/bin/env bash
# The dashboard's resource list with 1,000 images and 1,000 containers, offscreen, no VM, on the
# "Images" and the "Container" page: a changed poll (every image's users line and every container
# card changes) and a scroll step each hold the main thread for under 16 ms, in that thread's CPU
# time, and an unchanged poll repaints no row. The peer in the same run is the list made anew for
# its section. The resident memory of the whole process is shown against the app's budget of
# 150 MiB beside the VM.
set -euo pipefail

bench=$QB_TREE/bench/dashboard_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

for section in Images Container; do
  read -r changed scroll painted peer rss < <("$bench" "$section" 1000 1000 20 2>/dev/null)
  awk -v section="$section" -v changed="$changed" -v scroll="$scroll" -v painted="$painted" -v peer="$peer" -v rss="$rss" 'BEGIN {
    printf "%s, changed poll with 1,000 images and 1,000 containers: longest main-thread hold %.2f ms   the list made anew %.2f ms   ratio %.3f   target under 16 ms (%s)\n",
      section, changed, peer, changed / peer, changed < 16 ? "met" : "MISSED"
    printf "%s, scroll step of three rows: longest main-thread hold %.2f ms   the list made anew %.2f ms   ratio %.3f   target under 16 ms (%s)\n",
      section, scroll, peer, scroll / peer, scroll < 16 ? "met" : "MISSED"
    printf "%s, unchanged polls: rows repainted %d   target 0 (%s)\n", section, painted, painted == 0 ? "met" : "MISSED"
    printf "%s, resident memory of the list process: %.1f MiB   target under 150 MiB (%s)\n", section, rss, rss < 150 ? "met" : "MISSED"
  }'
done
