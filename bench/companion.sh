#!/usr/bin/env bash
# What quillbarrow-cli adds to a Docker command that it passes through: each command is timed
# plain and through the companion in the same run, and the ratio is printed beside its target.
# Commands that cannot be prepared (no "run", and no "compose" with "up", "create" or "start")
# must not ask the tool for its help; the others are examined, which costs help calls by
# design, and are shown for information.
set -euo pipefail

tools=$QB_BUNDLE/Resources/DockerTools
docker=$tools/bin/docker
companion=$tools/bin/quillbarrow-cli
[ -x "$docker" ] && [ -x "$companion" ] || { echo "no bundled tools in $tools" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '{"cliPluginsExtraDirs": ["%s/cli-plugins"]}\n' "$tools" >"$scratch/config.json"
export DOCKER_CONFIG=$scratch
# No engine answers here, so engine commands fail at once, in both forms alike.
export DOCKER_HOST=unix://$scratch/docker.sock
through=("$companion" "$scratch/terminal-mounts.sock" "$DOCKER_HOST" "$docker")

# measure LABEL TARGET ARGS...: times both forms in alternating rounds, so that load from other
# work on the machine falls on both alike, and prints the median of each form and the median of
# the rounds' ratios.
measure() {
  local label=$1 target=$2; shift 2
  local rounds=$scratch/rounds
  : >"$rounds"
  for _ in 1 2 3 4 5 6; do
    hyperfine --shell=none --ignore-failure --warmup 3 --runs 10 --export-csv "$scratch/round.csv" \
      "$docker $*" "${through[*]} $*" >/dev/null 2>&1
    awk -F, 'NR == 2 { plain = $4 } NR == 3 { print plain, $4, $4 / plain }' "$scratch/round.csv" >>"$rounds"
  done
  sort -n -k3 "$rounds" | awk -v label="$label" -v target="$target" '{ plain[NR] = $1; via[NR] = $2; ratio[NR] = $3 }
    END {
      m = int((NR + 1) / 2)
      verdict = target == "" ? "no target: examined" : (ratio[m] <= target ? "met" : "MISSED")
      printf "%-34s plain %6.1f ms   companion %6.1f ms   ratio %.3f   target %s (%s)\n",
        label, plain[m] * 1000, via[m] * 1000, ratio[m], target == "" ? "-" : "<= " target, verdict
    }'
}

measure "docker --version" 1.1 --version
measure "docker ps -a" 1.1 ps -a
measure "docker image ls --format {{.ID}}" 1.1 image ls --format '{{.ID}}'
measure "docker compose ps" 1.1 compose ps
measure "docker compose up --help" "" compose up --help
