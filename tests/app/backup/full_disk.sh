#!/usr/bin/env bash
# Runs the given test program's full-disk tests with QB_FULL_DISK_FOLDER on a file system of
# 8 MiB, so that a backup runs out of space for real. Needs unshare (an ordinary user mounts it
# as root of a user namespace of its own); without it, it says why and is skipped.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
command -v unshare >/dev/null || skip "needs unshare"
namespaces=(--mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user "${namespaces[@]}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/small"

# A mount namespace of its own: the mount ends with the process, however it ends.
# shellcheck disable=SC2016
unshare "${namespaces[@]}" bash -c '
  set -euo pipefail
  mount -t tmpfs -o size=8m tmpfs "$1/small" || { echo "skipped: the mount was refused"; exit 77; }
  QB_FULL_DISK_FOLDER=$1/small "$2" --gtest_filter="FullDisk*"
' full-disk "$scratch" "$1"
