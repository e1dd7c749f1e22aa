#!/usr/bin/env bash
# Without file clones (ext4), a recovery snapshot copies the data disk, keeping its holes. The
# peer is GNU cp with --sparse=always --reflink=never on the same file in the same run, followed
# by a sync of the copy, since ours reaches the disk before it returns: a data disk of 4 GiB of
# which 256 MiB hold data, in 64 islands. Our copy should take at most 1.25 times the peer's
# median time and allocate no more blocks than cp's copy.
set -euo pipefail

bench=$QB_TREE/bench/snapshot_copy_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
disk=$scratch/data.raw
truncate -s 4G "$disk"
for island in $(seq 0 63); do
  dd if=/dev/urandom of="$disk" bs=4M count=1 seek=$((island * 16)) conv=notrunc status=none
done
sync

ours=() peer=()
for _ in 1 2 3; do
  rm -f "$scratch/ours" "$scratch/peer"
  ours+=("$("$bench" "$disk" "$scratch/ours")")
  start=$(date +%s.%N)
  cp --sparse=always --reflink=never "$disk" "$scratch/peer"
  sync "$scratch/peer"
  peer+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
cmp "$disk" "$scratch/ours"
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
awk -v ours="$(median "${ours[@]}")" -v peer="$(median "${peer[@]}")" \
  -v oursBlocks="$(stat -c %b "$scratch/ours")" -v peerBlocks="$(stat -c %b "$scratch/peer")" \
  -v fs="$(stat -f -c %T "$scratch")" 'BEGIN {
  ratio = ours / peer
  verdict = ratio <= 1.25 && oursBlocks <= peerBlocks ? "met" : "MISSED"
  printf "Snapshot copy on %s: ours %.3f s   cp and sync %.3f s   ratio %.2f   blocks %d vs %d   target at most 1.25, no more blocks (%s)\n",
    fs, ours, peer, ratio, oursBlocks, peerBlocks, verdict
}'
