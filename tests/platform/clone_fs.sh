#!/usr/bin/env bash
# Runs the given test programs with their temporary folders on XFS, a file system with clones,
# so that the clone paths run for real (the usual temporary folder is ext4, which has none).
# Needs the superuser (its tests are labelled "root"), loop devices and mkfs.xfs; without them it
# says why and is skipped.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs the superuser to mount a loop device"
command -v mkfs.xfs >/dev/null || skip "needs mkfs.xfs (xfsprogs)"
command -v unshare >/dev/null || skip "needs unshare"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
truncate -s 400M "$scratch/xfs.img"
mkfs.xfs -q -m reflink=1 "$scratch/xfs.img"
mkdir "$scratch/mnt"

# A mount namespace of its own: the mount ends with the process, however it ends.
# shellcheck disable=SC2016
unshare --mount --propagation private bash -c '
  set -euo pipefail
  scratch=$1
  shift
  mount -o loop "$scratch/xfs.img" "$scratch/mnt" || { echo "skipped: the loop mount was refused"; exit 77; }
  echo "temporary folders on $(stat -f -c %T "$scratch/mnt")"
  for program in "$@"; do
    TMPDIR=$scratch/mnt "$program"
  done
' clone-fs "$scratch" "$@"
