# Shared by the scripts: packages, caches and progress. Source it; it defines functions only.

QB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QB_CACHE=${QUILLBARROW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillbarrow}
export CCACHE_DIR=${CCACHE_DIR:-$QB_CACHE/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# Hits across clones: paths below the tree are hashed relative to it (see the prefix maps in cmake/).
export CCACHE_BASEDIR=$QB_ROOT CCACHE_NOHASHDIR=true

# What building needs on Debian 12, the bundle's Linux base image included.
QB_BUILD_PACKAGES=(
  clang-19 lld-19 llvm-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
  cmake ninja-build ccache pkg-config git ca-certificates gpgv debian-archive-keyring
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev libboost-dev libssl-dev libavahi-client-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mmdebstrap xz-utils zstd kmod python3
)
# What running the app and its VM needs: Qt's own texts in German, the shell of the terminal scripts, the opener.
QB_RUN_PACKAGES=(
  qemu-system-x86 qemu-utils uidmap e2fsprogs fuse3 rclone gzip
  qt6-translations-l10n zsh xdg-utils
)
# The programs of the movable folder: what `scripts/run` builds.
QB_APP_TARGETS=(Quillbarrow quillbarrow-cli quillbarrow-guest quillbarrow-shares)
# What the tests need beyond building and running (locales: the sources of a German locale;
# tzdata: the zones of the schedules across summer time).
QB_TEST_PACKAGES=(
  xvfb xauth socat xfsprogs busybox-static samba avahi-daemon avahi-utils dbus-daemon iproute2 xterm
  trayer xdotool locales tzdata
)

step() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    die "this step needs root: run it as root, or install sudo and allow $(id -un) to use it"
  fi
}

# The units that start at boot: systemd's enabled unit files, else the SysV start links.
enabled_services() {
  if command -v systemctl >/dev/null; then
    systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{ print $1 }'
  else
    find /etc/rc[S2-5].d -maxdepth 1 -name 'S*' -printf '%f\n' 2>/dev/null | sed 's/^S[0-9]*//'
  fi | sort -u
}

# Installs the Debian packages of the arguments that are missing, and nothing else. The machine
# is left as it was: what they bring is neither started (apt runs with a policy that denies every
# start, for the install only) nor enabled at boot (the units the install enabled are disabled
# again). The tests start the daemons they need themselves.
need_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "Installing ${missing[*]}"
  if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    as_root apt-get update -qq
  fi
  local before after
  before=$(enabled_services)
  # A policy of the machine's own stays; ours goes when the install ends, also when it is stopped.
  # shellcheck disable=SC2016
  as_root bash -c '
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
      trap "rm -f $policy" EXIT
      trap "exit 130" INT TERM HUP
      printf "#!/bin/sh\n# Denies every service start while packages are installed.\nexit 101\n" >"$policy"
      chmod 0755 "$policy"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"' bash "${missing[@]}" \
    || die "apt-get could not install ${missing[*]}"
  after=$(enabled_services)
  local enabled=()
  mapfile -t enabled < <(comm -13 <(echo "$before") <(echo "$after"))
  [ ${#enabled[@]} -eq 0 ] && return 0
  step "Disabling what the install enabled at boot: ${enabled[*]}"
  if command -v systemctl >/dev/null; then
    local now=()
    [ -d /run/systemd/system ] && now=(--now) # stopped too, should one have started regardless
    as_root systemctl disable "${now[@]}" --quiet "${enabled[@]}"
  else
    local name
    for name in "${enabled[@]}"; do as_root update-rc.d "$name" disable >/dev/null; done
  fi
}

# Parallel jobs for building and testing: CMAKE_BUILD_PARALLEL_LEVEL when set, else one a core.
jobs_count() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }

# Configures and builds one CMake preset.
build_preset() {
  local preset=$1; shift
  step "Building ($preset)"
  cmake --preset "$preset" -S "$QB_ROOT" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)" "$@"
}
