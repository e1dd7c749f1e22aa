# Shares: a host folder shared into a container beside a Docker volume, in the same container and
# the same run. The app runs with its own home, data and socket folders and one share of a folder
# in that home; one container of the tiny test image binds both the share and a volume, and times
# each step in both, in turn: 2,000 small files created, read back and removed, then 256 MiB
# written and read back. The shell's own `echo >` makes the small files and one `cat` reads them
# all, so that the figures are the file system's and not those of starting a program 2,000 times.
# Each figure is printed as the share's time against the volume's, beside its target.
# Times come from the guest's /proc/uptime, in hundredths of a second.
# QB_SHARES_BENCH_ROUNDS (1) repeats the steps in the same container.
set -euo pipefail
source "$QB_ROOT/scripts/lib/common.sh"

rounds=${QB_SHARES_BENCH_ROUNDS:-1}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "QB_SHARES_BENCH_ROUNDS is a positive whole number"
app=$QB_BUNDLE/Quillbarrow
docker_cli=$QB_BUNDLE/Resources/DockerTools/bin/docker
[ -x "$app" ] || die "no app in $QB_BUNDLE"
[ -x "$docker_cli" ] || die "no Docker CLI in $QB_BUNDLE"
bash "$QB_ROOT/scripts/lib/test-images.sh" "$QB_TREE/TestImages" "$QB_BUNDLE/Resources/LinuxImage" >&2
tiny_image=$QB_TREE/TestImages/tiny.tar

work=$(mktemp -d)
app_pid=
finish() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid"
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir -m 0700 "$work/runtime" "$work/home" "$work/sockets"
mkdir -p "$work/data" "$work/home/project"
printf '{"cpus":1,"memoryGiB":2,"dataGiB":8,"bridgeID":"","shares":[{"id":"%s","path":"%s","readOnly":false}]}' \
  "$(cat /proc/sys/kernel/random/uuid)" "$work/home/project" >"$work/data/settings.json"
docker() { DOCKER_HOST=unix://$work/sockets/docker.sock DOCKER_CONFIG=$work/docker-config "$docker_cli" "$@"; }

step "The app, with the share; its first start installs its image and formats its data disk" >&2
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime QUILLBARROW_HOME=$work/data \
  QUILLBARROW_SOCKET_DIR=$work/sockets HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LANG=C.UTF-8 LANGUAGE=de \
  "$app" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 6000); do
  grep -qx 'Läuft' "$work/app.log" && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; die "the app did not come up"; }
  sleep 0.1
done
grep -qx 'Läuft' "$work/app.log" || { cat "$work/app.log" >&2; die "the app did not reach \"Läuft\""; }
docker import "$tiny_image" quillbarrow-tiny >/dev/null
docker volume create shares-bench >/dev/null

# Prints "STEP PLACE SECONDS" for each step, PLACE being "share" or "volume".
steps='
now() { read -r up idle </proc/uptime; echo "$up"; }
timed() { # STEP PLACE COMMAND...
  local name=$1 place=$2 started
  shift 2
  started=$(now)
  "$@"
  echo "$name $place $started $(now)"
}
create() { i=0; while [ $i -lt 2000 ]; do echo "file $i of the bench" >"$1/f$i"; i=$((i + 1)); done; }
readback() { cat "$1"/f* >/dev/null; }
write() { busybox dd if=/dev/zero of="$1/large" bs=1M count=256 2>/dev/null; }
readlarge() { busybox dd if="$1/large" of=/dev/null bs=1M 2>/dev/null; }
for place in share volume; do mkdir -p "/$place/bench"; done
for step in create readback; do
  for place in share volume; do timed $step $place $step "/$place/bench"; done
done
for place in share volume; do timed remove $place rm -r "/$place/bench"; done
for step in write readlarge; do
  for place in share volume; do timed $step $place $step "/$place"; sync; done
done
for place in share volume; do rm "/$place/large"; done
'
for round in $(seq "$rounds"); do
  step "Round $round of $rounds" >&2
  docker run --rm -v "$work/home/project:/share" -v shares-bench:/volume quillbarrow-tiny sh -c "$steps"
done | awk '{ printf "%s %s %.3f\n", $1, $2, $4 - $3 }' >"$work/times"

awk '
  { t[$1, $2] = t[$1, $2] ? t[$1, $2] "," $3 : $3; sum[$1, $2] += $3; n[$1, $2]++ }
  END {
    split("create readback remove write readlarge", order, " ")
    label["create"] = "2,000 small files created"; target["create"] = 2
    label["readback"] = "2,000 small files read"; target["readback"] = 10
    label["remove"] = "2,000 small files removed"; target["remove"] = 2
    label["write"] = "256 MiB written"; target["write"] = 1.3
    label["readlarge"] = "256 MiB read"; target["readlarge"] = 1.3
    for (i = 1; i <= 5; i++) {
      s = order[i]
      r = (sum[s, "share"] / n[s, "share"]) / (sum[s, "volume"] / n[s, "volume"])
      printf "%-28s share %s s against the volume %s s: %5.2f x (target <= %s)  %s\n",
             label[s], t[s, "share"], t[s, "volume"], r, target[s], (r <= target[s] ? "ok" : "MISSED")
    }
  }' "$work/times"

kill -TERM "$app_pid"
wait "$app_pid" || { cat "$work/app.log" >&2; die "the app did not quit cleanly"; }
app_pid=
