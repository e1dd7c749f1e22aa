#!/usr/bin/env bash
# A 64 MiB output in the detail column, offscreen, no VM: the longest time one turn of the event
# loop holds the main thread from handing over the text until it is painted, and a scroll step
# (a page down in the middle, painted). The peer in the same run is a read-only QPlainTextEdit
# given the same text with setPlainText. Target: under 16 ms for both, so that the window never
# freezes.
set -euo pipefail

bench=$QB_TREE/bench/output_box_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

read -r hold scroll total peer_hold peer_scroll < <("$bench" 64 2>/dev/null)
awk -v hold="$hold" -v scroll="$scroll" -v total="$total" -v ph="$peer_hold" -v ps="$peer_scroll" 'BEGIN {
  held = hold < 16 ? "met" : "MISSED"
  stepped = scroll < 16 ? "met" : "MISSED"
  printf "64 MiB output, longest main-thread hold: output box %.2f ms (all shown after %.0f ms)   QPlainTextEdit %.2f ms   ratio %.4f   target under 16 ms (%s)\n",
    hold, total, ph, hold / ph, held
  printf "64 MiB output, scroll step painted: output box %.2f ms   QPlainTextEdit %.2f ms   ratio %.2f   target under 16 ms (%s)\n",
    scroll, ps, scroll / ps, stepped
}'
