#!/usr/bin/env bash
# The socket relay and the TCP port forwarder beside socat in the same run: throughput on one
# stream and on 256, connections per second, and the memory of 512 idle forwarded connections.
set -euo pipefail
shopt -s inherit_errexit

bench=$QB_TREE/bench/relay_bench
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start() { "$@" & pids+=($!); }
wait_for() { # a socket file or a port to accept connections
    for _ in $(seq 200); do
        if [[ $1 == unix:* ]]; then [ -S "${1#unix:}" ] && return 0
        else (exec 3<>"/dev/tcp/127.0.0.1/${1#tcp:}") 2>/dev/null && return 0; fi
        sleep 0.05
    done
    echo "relay.sh: $1 did not come up" >&2; exit 1
}

mapfile -t ports < <("$bench" free-ports 3)
upstream_port=${ports[0]} forwarder_port=${ports[1]} socat_tcp_port=${ports[2]}

start "$bench" upstream "unix:$work/upstream.sock"
start "$bench" upstream "tcp:$upstream_port"
wait_for "unix:$work/upstream.sock"; wait_for "tcp:$upstream_port"
start "$bench" relay "$work/relay.sock" "$work/upstream.sock"
start socat -b 262144 "UNIX-LISTEN:$work/socat.sock,fork" "UNIX-CONNECT:$work/upstream.sock"
start "$bench" forwarder "$forwarder_port" "$upstream_port"
forwarder_pid=${pids[-1]}
start socat -b 262144 "TCP-LISTEN:$socat_tcp_port,bind=127.0.0.1,fork,reuseaddr" "TCP:127.0.0.1:$upstream_port"
for target in "unix:$work/relay.sock" "unix:$work/socat.sock" "tcp:$forwarder_port" "tcp:$socat_tcp_port"; do
    wait_for "$target"
done

# ratio NAME OURS PEER TARGET: prints ours/peer beside the least ratio it must reach.
ratio() {
    awk -v name="$1" -v ours="$2" -v peer="$3" -v target="$4" 'BEGIN {
        r = ours / peer
        printf "%-44s %8.2f x socat (target >= %s)  %s\n", name, r, target, (r >= target ? "ok" : "MISSED")
    }'
}

for kind in relay forwarder; do
    if [ "$kind" = relay ]; then ours="unix:$work/relay.sock" peer="unix:$work/socat.sock"
    else ours="tcp:$forwarder_port" peer="tcp:$socat_tcp_port"; fi
    # Each figure is the better of two runs, taken in turns.
    best() { local b=0 v; for _ in 1 2; do v=$("$bench" "$@"); b=$(awk -v a="$b" -v c="$v" 'BEGIN{print (c>a?c:a)}'); done; echo "$b"; }
    ours_one=$(best throughput "$ours" 1 2048); peer_one=$(best throughput "$peer" 1 2048)
    ratio "$kind throughput, 1 stream" "$ours_one" "$peer_one" 1
    ours_many=$(best throughput "$ours" 256 16); peer_many=$(best throughput "$peer" 256 16)
    ratio "$kind throughput, 256 streams" "$ours_many" "$peer_many" 1
    ours_rate=$(best rate "$ours" 4000 16); peer_rate=$(best rate "$peer" 4000 16)
    ratio "$kind connections per second" "$ours_rate" "$peer_rate" 2
done

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
before=$(rss_kib "$forwarder_pid")
coproc idle { "$bench" idle "tcp:$forwarder_port" 512; }
read -r ready <&"${idle[0]}"
[ "$ready" = ready ] || { echo "relay.sh: idle connections failed" >&2; exit 1; }
after=$(rss_kib "$forwarder_pid")
exec {idle[1]}>&-
wait "$idle_PID" || true
awk -v cost=$(( after - before )) 'BEGIN {
    r = cost / (32 * 1024)
    printf "%-44s %8.2f x 32 MiB (target < 1; %.1f MiB)  %s\n", "forwarder memory, 512 idle connections", r, cost / 1024, (r < 1 ? "ok" : "MISSED")
}'
