# Boot: the time from power-on to the engine's first answer, by phase. The machine of the build
# tree boots the bundle's base image on a fresh data disk (the first boot formats it), then on the
# same disk again; each phase is read off the console's "quillbarrow: <uptime> <phase>" lines and
# printed with its share of the whole, beside the figure of the first untuned trial (23 s).
set -euo pipefail
source "$QB_ROOT/scripts/lib/common.sh"
source "$QB_ROOT/scripts/lib/bare-machine.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"

boot_once() {
  local label=$1
  local total
  # The driver prints dockerd's log from the guest once the engine answers, and cuts the power.
  total=$(bare_machine_boot "$work" 'cat /run/quillbarrow/dockerd.log' "$work/driver.log" "$work/runtime")
  cp "$work/driver.log" "$work/$label.dockerd.log"
  awk -v label="$label" -v total="$total" '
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

gzip -dc "$bare_machine_image/system.raw.gz" >"$work/system.raw"
echo "accelerator: $([ -r /sys/module/kvm_pvm ] && echo 'TCG (this KVM runs only guests built for it)' || { [ -w /dev/kvm ] && echo KVM || echo TCG; })"
boot_once "first boot (formats the data disk)"
boot_once "second boot"
if [ -n "${QB_BENCH_DOCKERD_LOG:-}" ]; then cat "$work"/*.dockerd.log; fi
