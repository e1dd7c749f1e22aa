#!/usr/bin/env bash
# A full backup without file clones (ext4): the runtime's items are copied keeping their holes,
# hashed side by side, written down, read back and checked while the VM is down. The peer is one
# `openssl dgst -sha256` of the data disk in the same run: a sparse disk of QB_BENCH_DISK_GIB GiB
# (64, the default disk) of which 256 MiB hold data, in 64 islands, beside a base image of
# 256 MiB. The backup should take at most 1.5 times the peer, and its copy of the disk should
# occupy no more blocks than the disk.
set -euo pipefail

bench=$QB_TREE/bench/backup_bench
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
size=${QB_BENCH_DISK_GIB:-64}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data/image" "$scratch/backups"
disk=$scratch/data/data.raw
truncate -s "${size}G" "$disk"
spacing=$((size * 256 / 64)) # in 4 MiB blocks
for island in $(seq 0 63); do
  dd if=/dev/urandom of="$disk" bs=4M count=1 seek=$((island * spacing)) conv=notrunc status=none
done
head -c 8M /dev/urandom >"$scratch/data/image/vmlinuz"
head -c 32M /dev/urandom >"$scratch/data/image/initramfs"
head -c 256M /dev/urandom >"$scratch/data/image/system.raw"
sync

start=$(date +%s.%N)
openssl dgst -sha256 "$disk" >"$scratch/peer.txt"
peer=$(echo "$(date +%s.%N) - $start" | bc)
read -r ours finished < <(QUILLBARROW_HOME=$scratch/data "$bench" "$scratch/backups")

grep -q "$(cut -d' ' -f2 "$scratch/peer.txt")" "$finished/backup.json" || { echo "the disk's hash differs" >&2; exit 1; }
awk -v ours="$ours" -v peer="$peer" -v size="$size" \
  -v oursBlocks="$(stat -c %b "$finished/data.raw")" -v diskBlocks="$(stat -c %b "$disk")" \
  -v fs="$(stat -f -c %T "$scratch")" 'BEGIN {
  ratio = ours / peer
  verdict = ratio <= 1.5 && oursBlocks <= diskBlocks ? "met" : "MISSED"
  printf "Full backup of a %d GiB sparse disk on %s: ours %.2f s   openssl dgst %.2f s   ratio %.2f   blocks %d vs %d   target at most 1.5, no more blocks (%s)\n",
    size, fs, ours, peer, ratio, oursBlocks, diskBlocks, verdict
}'
