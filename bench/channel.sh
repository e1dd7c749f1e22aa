#!/usr/bin/env bash
# The channel beside the raw virtio-serial port of the same VM, in each direction, in the same
# run: one VM with a second, raw port, and the figures of both (see bench/channel_bench.cpp).
set -euo pipefail
shopt -s inherit_errexit

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mib=${QB_CHANNEL_BENCH_MIB:-128}
declare -A rate
while read -r name value; do rate[$name]=$value; done < <(
    "$QB_TREE/bench/channel_bench" "$QB_BUNDLE/Resources/LinuxImage" "$work/vm" "$mib")

for direction in in out; do
    awk -v name="channel, host to guest" -v d="$direction" -v ours="${rate[channel-$direction]}" \
        -v peer="${rate[raw-$direction]}" 'BEGIN {
        if (d == "out") name = "channel, guest to host"
        r = ours / peer
        printf "%-32s %8.1f MB/s, %5.2f x the raw port (%.1f MB/s) (target >= 0.80)  %s\n",
               name, ours, r, peer, (r >= 0.8 ? "ok" : "MISSED")
    }'
done
