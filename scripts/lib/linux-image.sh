# The Linux base image of the bundle: vmlinuz, initramfs and system.raw.gz, made by mmdebstrap from
# Debian trixie and the files in guest/image, and cached below $QB_CACHE/linux-image keyed by
# everything it is made from, so that it is built once.
#
# Source it for `install_linux_image`, or run it as `linux-image.sh LINK [GUEST_SERVICE]` to point
# LINK at the cached image (the system tests do that). Needs common.sh's QB_CACHE, step and die.

QB_IMAGE_SUITE=trixie
QB_IMAGE_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
qb_image_recipe() { echo "$QB_ROOT/guest/image"; }
# The first stage loads these itself; the kernel command line names them too.
QB_IMAGE_EARLY_MODULES=(virtio_pci virtio_blk ext4)

# sha256 of the recipe, this script and the guest service binary (or "none").
linux_image_key() {
  local service=${1:-}
  {
    (cd "$(qb_image_recipe)" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
    sha256sum <"${BASH_SOURCE[0]}"
    echo "suite $QB_IMAGE_SUITE"
    if [ -n "$service" ] && [ -f "$service" ]; then sha256sum <"$service"; else echo "no guest service"; fi
  } | sha256sum | cut -c1-32
}

linux_image_packages() {
  grep -v -e '^#' -e '^[[:space:]]*$' "$(qb_image_recipe)/packages" | paste -sd, -
}

# Reads the suite's index and checks that it serves every package of the image, so that a mirror
# that cannot serve them fails before anything is compiled. Needs docker-tools.sh.
linux_image_check_downloads() {
  suite_prepare_state "$QB_IMAGE_SUITE"
  suite_update "$QB_IMAGE_SUITE" "the packages of the VM's Linux base image" || die "$suite_fault"
  local packages
  read -ra packages <<<"$(linux_image_packages | tr , ' ')"
  suite_apt "$QB_IMAGE_SUITE" install --print-uris -y "${packages[@]}" >/dev/null \
    || die "the Debian $QB_IMAGE_SUITE index of $(docker_tools_mirror) does not serve the base image's packages (apt's reason is above)"
}

# Copies the early modules and what they need into the first stage's tree, uncompressed, with
# one NAME.deps file each that lists the files to load in order.
linux_image_early_modules() {
  local root=$1 tree=$2 version=$3
  mkdir -p "$tree/lib/modules"
  local module line file name
  for module in "${QB_IMAGE_EARLY_MODULES[@]}"; do
    : >"$tree/lib/modules/$module.deps"
    while read -r line; do
      case $line in
        builtin*) continue ;;
        insmod*) file=$(echo "$line" | awk '{print $2}') ;;
        *) continue ;;
      esac
      [ -f "$file" ] || file=$root$file
      [ -f "$file" ] || die "module file $file is missing"
      name=$(basename "$file")
      name=${name%.xz}
      name=${name%.zst}
      name=${name%.gz}
      case $file in
        *.xz) xz -dc "$file" >"$tree/lib/modules/$name" ;;
        *.zst) zstd -qdc "$file" >"$tree/lib/modules/$name" ;;
        *.gz) gzip -dc "$file" >"$tree/lib/modules/$name" ;;
        *) cp "$file" "$tree/lib/modules/$name" ;;
      esac
      echo "/lib/modules/$name" >>"$tree/lib/modules/$module.deps"
    done < <(/sbin/modprobe -d "$root" -S "$version" --show-depends "$module")
    [ -s "$tree/lib/modules/$module.deps" ] || rm "$tree/lib/modules/$module.deps"
  done
}

# Builds the image into the folder $1 (which must not exist). Runs mmdebstrap as root.
build_linux_image() {
  local out=$1 service=${2:-}
  need_packages mmdebstrap e2fsprogs xz-utils zstd kmod
  local work
  work=$(mktemp -d "$QB_CACHE/linux-image/build.XXXXXX")
  # shellcheck disable=SC2064
  trap "as_root rm -rf '$work'; trap - RETURN" RETURN
  local mirror
  mirror=$(docker_tools_mirror)

  step "Building the Linux base image (Debian $QB_IMAGE_SUITE)"
  local hook="install -d \"\$1/usr/local/sbin\""
  hook+=" && install -m 0755 '$(qb_image_recipe)/quillbarrow-init' '$(qb_image_recipe)/quillbarrow-service' \"\$1/usr/local/sbin/\""
  hook+=" && install -m 0644 '$(qb_image_recipe)/inittab' \"\$1/etc/inittab\""
  hook+=" && ln -sfn /bin/busybox \"\$1/sbin/init\""
  hook+=" && echo quillbarrow >\"\$1/etc/hostname\""
  hook+=" && printf '127.0.0.1 localhost\\n127.0.1.1 quillbarrow\\n' >\"\$1/etc/hosts\""
  hook+=" && printf '/dev/vda / ext4 rw,noatime 0 1\\n' >\"\$1/etc/fstab\""
  # No password, no key: the only way in is the guest service.
  hook+=" && sed -i 's/^root:[^:]*:/root:*:/' \"\$1/etc/shadow\""
  # The one account of the volumes' SMB server; its password comes from the host at run time.
  hook+=" && chroot \"\$1\" useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin volumeaccess"
  hook+=" && rm -f \"\$1\"/etc/ssh/ssh_host_* \"\$1/etc/machine-id\" \"\$1/var/lib/dbus/machine-id\""
  hook+=" && rm -rf \"\$1\"/var/cache/apt/* \"\$1\"/var/lib/apt/lists/* \"\$1\"/usr/share/man/*"
  # Modules unpacked: the guest would decompress each one it loads, which under emulation is slow.
  hook+=" && find \"\$1/usr/lib/modules\" -name '*.ko.xz' -exec xz -d {} +"
  hook+=" && for v in \$(ls \"\$1/usr/lib/modules\"); do chroot \"\$1\" depmod \"\$v\"; done"
  if [ -n "$service" ] && [ -f "$service" ]; then
    hook+=" && install -m 0755 '$service' \"\$1/usr/local/sbin/quillbarrow-guest\""
  fi
  as_root mmdebstrap --quiet --variant=minbase --mode=root --format=directory \
    --keyring="$QB_IMAGE_KEYRING" \
    --include="$(linux_image_packages)" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --customize-hook="$hook" \
    "$QB_IMAGE_SUITE" "$work/root" "deb $mirror $QB_IMAGE_SUITE main" >&2 \
    || die "mmdebstrap could not build the base image"

  local version
  version=$(ls "$work/root/lib/modules")
  [ "$(echo "$version" | wc -w)" -eq 1 ] || die "expected one kernel in the base image, found: $version"
  mkdir -p "$work/out"
  as_root cp "$work/root/boot/vmlinuz-$version" "$work/out/vmlinuz"

  step "Making the initramfs"
  as_root mkdir -p "$work/initramfs/bin"
  as_root cp "$work/root/bin/busybox" "$work/initramfs/bin/busybox"
  as_root install -m 0755 "$(qb_image_recipe)/initramfs-init" "$work/initramfs/init"
  as_root bash -c "$(declare -f linux_image_early_modules die); QB_IMAGE_EARLY_MODULES=(${QB_IMAGE_EARLY_MODULES[*]}); \
    linux_image_early_modules '$work/root' '$work/initramfs' '$version'"
  as_root sh -c "cd '$work/initramfs' && find . | '$work/root/bin/busybox' cpio -o -H newc 2>/dev/null | gzip -9n" \
    >"$work/out/initramfs"

  step "Making the system disk"
  local used size
  used=$(as_root du -sm "$work/root" | cut -f1)
  size=$(((used + 1024 + 255) / 256 * 256)) # room for the guest's own writes, in whole 256 MiB
  as_root mke2fs -q -t ext4 -L qb-system -d "$work/root" "$work/out/system.raw" "${size}M"
  as_root sh -c "gzip -1n <'$work/out/system.raw' >'$work/out/system.raw.gz' && rm '$work/out/system.raw'"
  as_root chown -R "$(id -u):$(id -g)" "$work/out"
  chmod 0644 "$work/out"/*
  mv "$work/out" "$out"
}

# The cached image for the guest service binary $1 (optional): its folder, built when missing.
linux_image_tree() {
  local service=${1:-}
  local folder
  folder=$QB_CACHE/linux-image/$(linux_image_key "$service")
  mkdir -p "$QB_CACHE/linux-image"
  local lock
  exec {lock}>"$QB_CACHE/linux-image/.lock"
  flock "$lock"
  if [ -s "$folder/system.raw.gz" ]; then
    touch "$folder" # in use: the last to go
  else
    rm -rf "$folder"
    build_linux_image "$folder" "$service" >&2
    # Keep the eight used last (about 260 MB each): checkouts with guest services of their own
    # share the cache.
    ls -1dt "$QB_CACHE"/linux-image/*/ | tail -n +9 | xargs -r rm -rf
  fi
  exec {lock}>&-
  echo "$folder"
}

install_linux_image() {
  local destination=$1 service=${2:-}
  local tree
  tree=$(linux_image_tree "$service")
  mkdir -p "$destination"
  for file in vmlinuz initramfs system.raw.gz; do
    cp --reflink=auto "$tree/$file" "$destination/$file"
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  source "$(dirname "$0")/common.sh"
  source "$QB_ROOT/scripts/lib/docker-tools.sh"
  [ $# -ge 1 ] || die "usage: linux-image.sh LINK [GUEST_SERVICE]"
  tree=$(linux_image_tree "${2:-}")
  ln -sfn "$tree" "$1"
fi
