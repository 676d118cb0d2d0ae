#!/usr/bin/env bash
# CPU share of `pellamor-cli monitor` linked to ecusim over a pseudo-terminal,
# its stdout through a pipe (as when logged or filtered). Needs a build in
# build/ (or BUILD=dir).
#   bash bench/measure_cli.sh [SECONDS]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
ticks=$(getconf CLK_TCK)
simout=$(mktemp)
lines=$(mktemp)
${BUILD:-build}/sim/ecusim --seed 1 >"$simout" 2>/dev/null &
sim=$!
trap 'kill $sim $cli 2>/dev/null || true; rm -f "$simout" "$lines"' EXIT
for _ in $(seq 50); do [ -s "$simout" ] && break; sleep 0.1; done
pty=$(head -1 "$simout")
${BUILD:-build}/cli/pellamor-cli monitor --port "$pty" > >(cat >"$lines") 2>/dev/null &
cli=$!
sleep 5 # link set-up
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a=$(cpu $cli); la=$(wc -l <"$lines"); t0=$(date +%s.%N)
sleep "$secs"
b=$(cpu $cli); lb=$(wc -l <"$lines"); t1=$(date +%s.%N)
awk -v a="$a" -v b="$b" -v la="$la" -v lb="$lb" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
  wall = t1 - t0
  printf "pellamor-cli monitor CPU while linked: %.2f %% of one core over %.0f s, %.0f lines/s\n",
         100 * (b - a) / hz / wall, wall, (lb - la) / wall }'
