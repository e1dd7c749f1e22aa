# Boot: the time from power-on to the engine's first answer, by phase. The machine of the build
# tree boots the bundle's base image on a fresh data disk (the first boot formats it), then on the
# same disk again; each phase is read off the console's "quillbarrow: <uptime> <phase>" lines and
# printed with its share of the whole, beside the figure of the first untuned trial (23 s).
set -euo pipefail
source "$QB_ROOT/scripts/lib/common.sh"

image=$QB_BUNDLE/Resources/LinuxImage
driver=$QB_TREE/tests/system/machine_driver
helper=$QB_TREE/platform/quillbarrow-shares
[ -x "$driver" ] || die "no machine driver in $QB_TREE"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"

boot_once() {
  local label=$1
  local started now line
  rm -f "$work/console.log"
  started=$(date +%s.%N)
  # The driver waits for the engine, prints dockerd's log from the guest and cuts the power.
  XDG_RUNTIME_DIR=$work/runtime QB_LINUX_IMAGE=$image QB_SHARES_HELPER=$helper \
    "$driver" "$work" 'cat /run/quillbarrow/dockerd.log' >"$work/driver.log" 2>&1 &
  local pid=$!
  until grep -q 'engine answers' "$work/console.log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/driver.log" >&2; die "the VM did not come up"; }
    sleep 0.05
  done
  now=$(date +%s.%N)
  wait "$pid" || { cat "$work/driver.log" >&2; die "the VM did not power off"; }
  cp "$work/driver.log" "$work/$label.dockerd.log"
  awk -v label="$label" -v total="$(echo "$now - $started" | bc)" '
    /^quillbarrow: [0-9.]+ / { t = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); phase[++n] = $0; at[n] = t }
    END {
      printf "%s: power-on to the first engine answer %.1f s (host clock; target: below the untuned 23 s)\n", label, total
      last = 0
      for (i = 1; i <= n; i++) {
        printf "  %-42s at %6.2f s  +%5.2f s  %3.0f%%\n", phase[i], at[i], at[i] - last, 100 * (at[i] - last) / at[n]
        last = at[i]
      }
      printf "  %-42s %6.2f s of guest uptime; QEMU start and firmware %.2f s\n", "engine answers after", at[n], total - at[n]
    }' "$work/console.log"
}

gzip -dc "$image/system.raw.gz" >"$work/system.raw"
echo "accelerator: $([ -r /sys/module/kvm_pvm ] && echo 'TCG (this KVM runs only guests built for it)' || { [ -w /dev/kvm ] && echo KVM || echo TCG; })"
boot_once "first boot (formats the data disk)"
boot_once "second boot"
if [ -n "${QB_BENCH_DOCKERD_LOG:-}" ]; then cat "$work"/*.dockerd.log; fi
