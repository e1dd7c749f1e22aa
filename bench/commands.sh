#!/usr/bin/env bash
# A command that prints 100 MiB on the "Befehle" page, offscreen, no VM: its output reaches the
# transcript in chunks of 16 KiB from a thread of their own, and the detail column follows it.
# The longest time one event holds the main thread, in that thread's CPU time, until the end is
# shown. The peer in the same run is a read-only QPlainTextEdit that gets the same chunks at its
# end, kept to the transcript's size. Target: under 16 ms, so that the window never freezes.
set -euo pipefail

bench=$QB_TREE/bench/commands_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

read -r hold total peer_hold peer_total < <("$bench" 100 2>/dev/null)
awk -v hold="$hold" -v total="$total" -v ph="$peer_hold" -v pt="$peer_total" 'BEGIN {
  printf "100 MiB of command output, longest main-thread hold: command page %.2f ms (all shown after %.0f ms)   QPlainTextEdit %.2f ms (after %.0f ms)   ratio %.3f   target under 16 ms (%s)\n",
    hold, total, ph, pt, hold / ph, hold < 16 ? "met" : "MISSED"
}'
