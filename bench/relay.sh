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
echo "relay.sh: upstream on port $upstream_port, the forwarder on $forwarder_port, socat on $socat_tcp_port" >&2

start "$bench" upstream "unix:$work/upstream.sock"
start "$bench" upstream "tcp:$upstream_port"
wait_for "unix:$work/upstream.sock"; wait_for "tcp:$upstream_port"
# socat listens with the backlogs of the relay (32) and the forwarder (128). With its own default
# of 5, the 16 clients of a connection round overflow its TCP queue on a loaded machine: the
# kernel drops a connection whose client has already sent, and the client's read is reset.
start "$bench" relay "$work/relay.sock" "$work/upstream.sock"
start socat -b 262144 "UNIX-LISTEN:$work/socat.sock,fork,backlog=32" "UNIX-CONNECT:$work/upstream.sock"
start "$bench" forwarder "$forwarder_port" "$upstream_port"
forwarder_pid=${pids[-1]}
start socat -b 262144 "TCP-LISTEN:$socat_tcp_port,bind=127.0.0.1,fork,reuseaddr,backlog=128" "TCP:127.0.0.1:$upstream_port"
for target in "unix:$work/relay.sock" "unix:$work/socat.sock" "tcp:$forwarder_port" "tcp:$socat_tcp_port"; do
    wait_for "$target"
done

# ratio NAME OURS PEER TARGET: prints ours/peer beside the least ratio it must reach.
ratio() {
    awk -v name="$1" -v ours="$2" -v peer="$3" -v target="$4" -v unit="$5" 'BEGIN {
        r = ours / peer
        printf "%-36s %6.2f x socat (target >= %s)  %-6s  %.0f against %.0f %s\n", name, r, target, (r >= target ? "ok" : "MISSED"), ours, peer, unit
    }'
}

for kind in relay forwarder; do
    if [ "$kind" = relay ]; then ours="unix:$work/relay.sock" peer="unix:$work/socat.sock"
    else ours="tcp:$forwarder_port" peer="tcp:$socat_tcp_port"; fi
    # On a shared machine the load comes and goes: each figure is the best of three runs, ours and
    # the peer's taken in turns.
    compare() {
        local name=$1 target=$2 unit=$3 ours_best=0 peer_best=0 v; shift 3
        for _ in 1 2 3; do
            v=$("$bench" "$1" "$ours" "${@:2}"); ours_best=$(awk -v a="$ours_best" -v c="$v" 'BEGIN{print (c>a?c:a)}')
            v=$("$bench" "$1" "$peer" "${@:2}"); peer_best=$(awk -v a="$peer_best" -v c="$v" 'BEGIN{print (c>a?c:a)}')
        done
        ratio "$kind $name" "$ours_best" "$peer_best" "$target" "$unit"
    }
    compare "throughput, 1 stream" 1 MB/s throughput 1 2048
    compare "throughput, 256 streams" 1 MB/s throughput 256 32
    # Each connection leaves two in TIME-WAIT (the client's and the one upstream): three rounds of
    # ours and the peer's at 2,000 stay within the 28,000 local ports that loopback offers.
    compare "connections per second" 2 /s rate 2000 16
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
    printf "%-36s %6.2f x 32 MiB (target < 1)      %-6s  %.1f MiB\n", "forwarder, 512 idle connections", r, (r < 1 ? "ok" : "MISSED"), cost / 1024
}'
