# Container images for the system tests, made here and imported into the VM's engine: a tiny one
# (busybox from the base image: a shell and a web server) and "debian:bookworm-slim", made by
# mmdebstrap. Cached below $QB_CACHE/test-images: the tiny one keyed by the base image it comes from,
# the Debian one, which needs no base image, by the mirror and the command that makes it.
#
#   test-images.sh LINK LINUX_IMAGE   points LINK at a folder with tiny.tar and bookworm-slim.tar

QB_TEST_IMAGE_APPLETS=(sh ash cat echo ls touch mkdir rm chmod sleep mount id test sync httpd wget stat)

test_images_tree() {
  local linux_image=$1
  local key
  key=$( (sha256sum <"${BASH_SOURCE[0]}"; readlink -f "$linux_image") | sha256sum | cut -c1-32)
  local tree=$QB_CACHE/test-images/$key
  [ -s "$tree/bookworm-slim.tar" ] && { echo "$tree"; return 0; }
  need_packages mmdebstrap e2fsprogs
  mkdir -p "$QB_CACHE/test-images"
  local work
  work=$(mktemp -d "$QB_CACHE/test-images/build.XXXXXX")
  step "Making the test images" >&2
  gzip -dc "$linux_image/system.raw.gz" >"$work/system.raw"
  mkdir -p "$work/tiny/bin" "$work/tiny/www" "$work/tiny/tmp"
  /sbin/debugfs -R "dump /usr/bin/busybox $work/tiny/bin/busybox" "$work/system.raw" >/dev/null 2>&1
  rm "$work/system.raw"
  [ -s "$work/tiny/bin/busybox" ] || die "no busybox in the base image"
  chmod 0755 "$work/tiny/bin/busybox"
  for applet in "${QB_TEST_IMAGE_APPLETS[@]}"; do ln -s busybox "$work/tiny/bin/$applet"; done
  echo "hallo aus dem Container" >"$work/tiny/www/index.html"
  tar --owner=0 --group=0 -C "$work/tiny" -cf "$work/tiny.tar" .
  cp --reflink=auto "$(bookworm_slim_tar)" "$work/bookworm-slim.tar"
  mkdir -p "$tree"
  mv "$work/tiny.tar" "$work/bookworm-slim.tar" "$tree/"
  rm -rf "$work"
  echo "$tree"
}

# The cached debian:bookworm-slim tarball, made when missing. One retry: a download that fails now
# and then on a busy machine should not fail every system test.
bookworm_slim_tar() {
  local source="deb $(docker_tools_mirror) bookworm main" key tar work
  key=$( (declare -f bookworm_slim_tar; echo "$source") | sha256sum | cut -c1-32)
  tar=$QB_CACHE/test-images/bookworm-slim-$key.tar
  if [ ! -s "$tar" ]; then
    work=$(mktemp -d "$QB_CACHE/test-images/build.XXXXXX")
    as_root mmdebstrap --quiet --variant=minbase --format=tar bookworm "$work/bookworm-slim.tar" "$source" >&2 \
      || as_root mmdebstrap --quiet --variant=minbase --format=tar bookworm "$work/bookworm-slim.tar" "$source" >&2 \
      || die "mmdebstrap could not make debian:bookworm-slim"
    as_root chown "$(id -u):$(id -g)" "$work/bookworm-slim.tar"
    mv "$work/bookworm-slim.tar" "$tar"
    rm -rf "$work"
  fi
  echo "$tar"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  source "$(dirname "$0")/common.sh"
  source "$QB_ROOT/scripts/lib/docker-tools.sh"
  [ $# -eq 2 ] || die "usage: test-images.sh LINK LINUX_IMAGE"
  tree=$(test_images_tree "$2")
  ln -sfn "$tree" "$1"
fi
