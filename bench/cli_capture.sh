#!/usr/bin/env bash
# The Docker CLI runner keeps the newest 16 MiB of a tool's output however much it writes, so
# capturing must cost time in proportion to the output's size. 50 MiB is the peer of 200 MiB in
# the same run; the ratio of their median times should be about 4. Filling the 16 MiB buffers
# once is a fixed cost of both, which pulls the ratio below 4; a ratio above 5 would mean that
# the cost per byte grows with the output.
set -euo pipefail

bench=$QB_TREE/bench/cli_capture_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

small=$("$bench" 50 7)
large=$("$bench" 200 7)
awk -v small="$small" -v large="$large" 'BEGIN {
  ratio = large / small
  verdict = ratio <= 5 ? "met" : "MISSED"
  printf "CLI capture: 50 MiB %.3f s   200 MiB %.3f s   ratio %.2f   target about 4, at most 5 (%s)\n",
    small, large, ratio, verdict
}'
