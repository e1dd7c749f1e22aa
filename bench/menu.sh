#!/usr/bin/env bash
# A refresh of the open tray menu with 200 running containers, offscreen, no VM: each refresh
# changes every container's title (an activity comes and goes), its actions and the status line.
# The refresh runs in turns of the event loop (the items, their widgets, their layout when a title
# needs more room); the figure is the longest time one turn holds the main thread, in that
# thread's own CPU time, with the wall clock beside it. The repaint of the changed items that Qt
# does afterwards, in an event of its own, is shown beside. The peer in the same run is the menu's
# full rebuild for the same list, which every opening of the menu costs. Target: under 5 ms.
set -euo pipefail

bench=$QB_TREE/bench/menu_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

read -r cpu wall paint peer < <("$bench" 200 40 2>/dev/null)
awk -v cpu="$cpu" -v wall="$wall" -v paint="$paint" -v peer="$peer" 'BEGIN {
  verdict = cpu < 5 ? "met" : "MISSED"
  printf "Refresh of the open menu with 200 containers: longest main-thread hold %.2f ms (wall %.2f ms; repaint after it %.2f ms)   the full rebuild %.2f ms   ratio %.3f   target under 5 ms (%s)\n",
    cpu, wall, paint, peer, cpu / peer, verdict
}'
