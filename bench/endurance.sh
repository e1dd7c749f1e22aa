# Endurance: VM restarts and container runs leave the app's open descriptors, threads and memory
# flat, and with 50 containers running the idle app takes under 1 % of one core.
#
# The real app runs under Xvfb with a tray, its own HOME and data folder, and the accessibility bus
# of a session bus of its own. Each restart is a press of the toolbar's "VM neu starten" through
# that bus (bench/endurance_ui.py), done once the app has said "Gestoppt" and then "Läuft" again;
# each container run is `docker run --rm` of the tiny test image through the bundled CLI on the
# app's socket, with the Containers page on screen. After a warm-up (one restart, ten runs), after
# each quarter of the restarts, after ten runs that follow them and after each quarter of the runs,
# the app process's /proc figures are read once it has been quiet for QB_ENDURANCE_SETTLE seconds
# (10), the least of five readings.
#
# Flat means: no more descriptors and threads at the last reading than at the first (fewer is
# what a first reading taken before some service had closed its spare connections shows); resident
# memory within 5 MiB more. Memory cannot be held to the byte: freed blocks stay in glibc's arenas (the
# short-lived threads of blocking work get arenas of their own) and Qt's caches fill up to their
# bounds, so a few MiB come and go between readings. A leak of 256 KiB a restart or 26 KiB a run
# passes that bound at the full counts; a smaller one shows as a steady rise over the readings.
#
# Idle, first after the app's start: 50 `sleep` containers are started, the Containers page is
# shown, and after the settling the app's utime+stime in /proc/PID/stat over
# QB_ENDURANCE_IDLE_SECONDS (60, at least 60) of the wall clock is its share of one core. They are
# removed before the warm-up.
#
# Counts: QB_ENDURANCE_RESTARTS (20) and QB_ENDURANCE_RUNS (200); the VM is emulated where there is
# no KVM, so the full run takes half an hour there.
set -euo pipefail
source "$QB_ROOT/scripts/lib/common.sh"

restarts=${QB_ENDURANCE_RESTARTS:-20}
runs=${QB_ENDURANCE_RUNS:-200}
settle=${QB_ENDURANCE_SETTLE:-10}
idle_seconds=${QB_ENDURANCE_IDLE_SECONDS:-60}
idle_containers=50
rss_tolerance_mib=5
[[ $restarts =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || die "the counts must be positive whole numbers"
if ! [[ $idle_seconds =~ ^[0-9]+$ ]] || [ "$idle_seconds" -lt 60 ]; then die "the idle window is at least 60 s"; fi

app=$QB_BUNDLE/Quillbarrow
docker_cli=$QB_BUNDLE/Resources/DockerTools/bin/docker
ui_driver=$QB_ROOT/bench/endurance_ui.py
[ -x "$app" ] || die "no app in $QB_BUNDLE"
[ -x "$docker_cli" ] || die "no Docker CLI in $QB_BUNDLE"

# The tiny image, as the system tests have it.
bash "$QB_ROOT/scripts/lib/linux-image.sh" "$QB_TREE/LinuxImage" "$QB_TREE/guest/quillbarrow-guest" >&2
bash "$QB_ROOT/scripts/lib/test-images.sh" "$QB_TREE/TestImages" "$QB_TREE/LinuxImage" >&2
tiny_image=$QB_TREE/TestImages/tiny.tar

work=$(mktemp -d)
declare -A pids=()
app_pid=

# The app first, through its own quitting rules (its VM is stopped gracefully; a second signal
# stops it hard), then the desktop around it.
finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -s "$work/app.log" ]; then
    echo "The app's last output:" >&2
    tail -n 40 "$work/app.log" >&2
  fi
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    local children
    children=$(pgrep -P "$app_pid" || true)
    kill -TERM "$app_pid"
    for _ in $(seq 1200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && kill -TERM "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    # A VM that outlived the app is ended here.
    for child in $children; do kill -KILL "$child" 2>/dev/null || true; done
  fi
  for name in trayer registry bus_launcher session_bus display; do
    if [ -n "${pids[$name]:-}" ]; then kill "${pids[$name]}" 2>/dev/null || true; wait "${pids[$name]}" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap finish EXIT

mkdir -m 0700 "$work/runtime"
mkdir -p "$work/home" "$work/data"
printf '%s' '{"cpus":1,"memoryGiB":2,"dataGiB":8,"bridgeID":"","shares":[]}' >"$work/data/settings.json"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export DOCKER_HOST=unix://$work/home/.quillbarrow/docker.sock

# A display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids[display]=$!
until [ -s "$work/display" ]; do kill -0 "${pids[display]}" 2>/dev/null || die "Xvfb did not start"; sleep 0.05; done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
trayer --edge top --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 &
pids[trayer]=$!

# A session bus and its accessibility bus with the registry, all started here so that they end here.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids[session_bus]=$!
until [ -s "$work/bus" ]; do kill -0 "${pids[session_bus]}" 2>/dev/null || die "no session bus"; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher >"$work/at-spi.log" 2>&1 &
pids[bus_launcher]=$!
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  kill -0 "${pids[bus_launcher]}" 2>/dev/null || die "no accessibility bus"
  sleep 0.05
done
/usr/libexec/at-spi2-registryd >>"$work/at-spi.log" 2>&1 &
pids[registry]=$!

ui() { /usr/bin/python3 "$ui_driver" "$@"; }
docker() { "$docker_cli" "$@"; }

# wait_for_states LINE STATE...: waits until the app's status lines after line LINE of its output
# hold the STATEs in this order; gives up after ten minutes, or when the app ends or fails to start.
wait_for_states() {
  local from=$1; shift
  local wanted=$*
  for _ in $(seq 6000); do
    if tail -n "+$((from + 1))" "$work/app.log" |
      awk -v wanted="$wanted" 'BEGIN { n = split(wanted, s, " "); i = 1 } $0 == s[i] && i <= n { i++ } END { exit i <= n }'; then
      return 0
    fi
    tail -n "+$((from + 1))" "$work/app.log" | grep -qx 'Start fehlgeschlagen' &&
      { cat "$work/app.log" >&2; die "the VM did not start"; }
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; die "the app ended"; }
    sleep 0.1
  done
  cat "$work/app.log" >&2
  die "the app did not reach: $wanted"
}

restart_times=()
restart_vm() {
  local from started
  from=$(wc -l <"$work/app.log")
  started=$(date +%s.%N)
  ui press "VM neu starten"
  wait_for_states "$from" Gestoppt Läuft
  restart_times+=("$(echo "$(date +%s.%N) - $started" | bc)")
}

container_run() {
  local said
  said=$(docker run --rm quillbarrow-tiny echo endurance) || die "a container run failed"
  [ "$said" = endurance ] || die "a container run said \"$said\""
}

# reading LABEL: one line "LABEL descriptors threads RSS-KiB" of the app process at rest: after the
# settling, the least of five readings a second apart, as a poll of the engine under way holds a
# connection and a thread for a moment.
reading() {
  sleep "$settle"
  for _ in 1 2 3 4 5; do
    printf '%s %s %s\n' "$(find "/proc/$app_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)" \
      "$(awk '$1 == "Threads:" { print $2 }' "/proc/$app_pid/status")" \
      "$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$app_pid/status")"
    sleep 1
  done | awk -v label="$1" '
    NR == 1 || $1 < fds { fds = $1 } NR == 1 || $2 < threads { threads = $2 } NR == 1 || $3 < rss { rss = $3 }
    END { printf "%s\t%d\t%d\t%d\n", label, fds, threads, rss }' | tee -a "$work/readings" |
    awk -F '\t' '{ printf "%-34s descriptors %4d   threads %3d   RSS %7.1f MiB\n", $1, $2, $3, $4 / 1024 }'
}

# blocks COUNT ACTION NOUN: COUNT runs of ACTION in four blocks, a reading after each.
blocks() {
  local count=$1 action=$2 noun=$3 size done=0 next
  size=$(((count + 3) / 4))
  while [ "$done" -lt "$count" ]; do
    next=$((done + size < count ? done + size : count))
    step "$noun $((done + 1))–$next of $count" >&2
    for _ in $(seq $((next - done))); do "$action"; done
    done=$next
    reading "after $done $noun"
  done
}

# growth FROM TO WHAT: the first and last reading of a phase and the verdict on them.
growth() {
  awk -F '\t' -v from="$1" -v to="$2" -v what="$3" -v tolerance="$rss_tolerance_mib" '
    $1 == from { f = $0 } $1 == to { t = $0 }
    END {
      split(f, a, "\t"); split(t, b, "\t")
      rss = (b[4] - a[4]) / 1024
      flat = b[2] <= a[2] && b[3] <= a[3] && rss <= tolerance
      printf "%s: descriptors %d → %d (%+d), threads %d → %d (%+d), RSS %.1f → %.1f MiB (%+.1f)   target flat: no more descriptors or threads, RSS within %d MiB (%s)\n",
        what, a[2], b[2], b[2] - a[2], a[3], b[3], b[3] - a[3], a[4] / 1024, b[4] / 1024, rss, tolerance, flat ? "met" : "MISSED"
    }' "$work/readings"
}

step "The app on display $DISPLAY; its first start installs its image and formats its data disk" >&2
LANG=de_DE.UTF-8 LANGUAGE=de LC_ALL=de_DE.UTF-8 QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QUILLBARROW_HOME=$work/data \
  "$app" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_states 0 Läuft
docker import "$tiny_image" quillbarrow-tiny >/dev/null
ui show Container

step "Idle with $idle_containers containers on the Containers page" >&2
for index in $(seq "$idle_containers"); do
  docker run -d --name "idle-$index" quillbarrow-tiny sleep 86400 >/dev/null
done
running=$(docker ps -q | wc -l)
[ "$running" -eq "$idle_containers" ] || die "$running containers run, not $idle_containers"
ui show Container
sleep "$settle"
read -r ticks_before < <(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
started=$(date +%s.%N)
sleep "$idle_seconds"
read -r ticks_after < <(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
ended=$(date +%s.%N)
docker ps -q | xargs "$docker_cli" rm -f >/dev/null

awk -v ticks="$((ticks_after - ticks_before))" -v hz="$(getconf CLK_TCK)" -v from="$started" -v to="$ended" \
  -v n="$idle_containers" 'BEGIN {
  share = 100 * ticks / hz / (to - from)
  printf "idle with %d containers running, Containers page shown: %.2f %% of one core (utime+stime %.2f s over %.1f s)   target under 1 %% (%s)\n",
    n, share, ticks / hz, to - from, share < 1 ? "met" : "MISSED"
}'

step "Warm-up: one restart, ten runs" >&2
restart_vm
for _ in $(seq 10); do container_run; done
reading "after the warm-up"
blocks "$restarts" restart_vm restarts
restart_median=$(printf '%s\n' "${restart_times[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "restarts through the toolbar: $((restarts + 1)), median $(printf '%.1f' "$restart_median") s from the press to \"Läuft\""
growth "after the warm-up" "after $restarts restarts" "$restarts VM restarts"
# Right after a restart the app holds fewer descriptors and threads than while containers run:
# ten runs after the last restart bring it back to the working set that the warm-up's ten runs
# made, and the runs are measured from there.
for _ in $(seq 10); do container_run; done
reading "before the runs"
blocks "$runs" container_run runs
growth "before the runs" "after $runs runs" "$runs container runs"

# The app quits as a user quits it, stopping its VM.
kill -TERM "$app_pid"
wait "$app_pid" || { cat "$work/app.log" >&2; die "the app did not quit cleanly"; }
app_pid=
