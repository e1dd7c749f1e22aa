# Launch: the app from its start to "Läuft", against the bare machine of the build tree from its
# start to the engine's first answer, in the same run and on the same base image, one CPU and
# 2 GiB each. Both first boot once unmeasured (the app installs its image there, and each formats
# its data disk); then each boots twice in turn, and the medians are compared.
set -euo pipefail
source "$QB_ROOT/scripts/lib/common.sh"

source "$QB_ROOT/scripts/lib/bare-machine.sh"

app=$QB_BUNDLE/Quillbarrow
[ -x "$app" ] || die "no app in $QB_BUNDLE"
work=$(mktemp -d)
app_pid=
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime" "$work/machine" "$work/home" "$work/sockets"
mkdir -p "$work/data"
printf '%s' '{"cpus":1,"memoryGiB":2,"dataGiB":8,"bridgeID":"","shares":[]}' >"$work/data/settings.json"

now() { date +%s.%N; }

boot_machine() { bare_machine_boot "$work/machine" true "$work/driver.log" "$work/runtime"; }

# Seconds from the app's start to its status line "Läuft" (German: the C locale would choose English);
# then the app quits, stopping the VM.
launch_app() {
  local started
  : >"$work/app.log"
  started=$(now)
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime QUILLBARROW_HOME=$work/data \
    QUILLBARROW_SOCKET_DIR=$work/sockets HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LANG=C.UTF-8 LANGUAGE=de \
    "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  until grep -qx 'Läuft' "$work/app.log"; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; die "the app did not come up"; }
    sleep 0.02
  done
  echo "$(now) - $started" | bc
  kill -TERM "$app_pid"
  wait "$app_pid" || { cat "$work/app.log" >&2; die "the app did not quit cleanly"; }
  app_pid=
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

gzip -dc "$bare_machine_image/system.raw.gz" >"$work/machine/system.raw"
step "First boots (not measured): the app installs its image, both format their data disks" >&2
boot_machine >/dev/null
launch_app >/dev/null

machine_times=()
app_times=()
for round in 1 2; do
  step "Round $round" >&2
  machine_times+=("$(boot_machine)")
  app_times+=("$(launch_app)")
done
machine=$(printf '%s\n' "${machine_times[@]}" | median)
launched=$(printf '%s\n' "${app_times[@]}" | median)
awk -v m="$machine" -v a="$launched" -v ms="${machine_times[*]}" -v as="${app_times[*]}" 'BEGIN {
  printf "bare machine, start to the engine'"'"'s first answer: %.2f s (median of %s)\n", m, ms
  printf "app, launch to \"Läuft\":                          %.2f s (median of %s)\n", a, as
  printf "launch / bare boot: %.3f (target: at most 1.05)\n", a / m
}'
