#!/usr/bin/env bash
# Pulls and re-plugs a serial adapter, simulated: ecusim serves the ECU on a
# pseudo-terminal behind a fixed link name; pellamor-cli monitors that name.
# The ECU is killed (the device vanishes), left away for a while, then a new
# one appears under the same name. Prints the monitor's CPU share while the
# device was away, whether it held a deleted device open, and the seconds
# from re-plug to link-up. Needs a build in build/ (or BUILD=dir).
#   bash scripts/measure_reconnect.sh [SECONDS_AWAY] [ROUNDS]   (default 10, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
away=${1:-10}
rounds=${2:-3}
bin=${BUILD:-build}
ticks=$(getconf CLK_TCK)
dir=$(mktemp -d /tmp/pellamor-replug-XXXX)
link=$dir/ttyECU
out=$dir/monitor.log
sim=""
cli=""
trap 'kill $sim $cli 2>/dev/null || true; rm -rf "$dir"' EXIT

start_sim() {
  "$bin/sim/ecusim" --link "$link" >"$dir/sim.out" 2>/dev/null &
  sim=$!
  for _ in $(seq 100); do [ -L "$link" ] && [ -s "$dir/sim.out" ] && break; sleep 0.05; done
}
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ups() { grep -c '^OnLinkUp' "$out" || true; }
wait_up() { # $1: number of link-ups to wait for; prints seconds waited
  local t0 now
  t0=$(date +%s.%N)
  for _ in $(seq 400); do [ "$(ups)" -ge "$1" ] && break; sleep 0.05; done
  now=$(date +%s.%N)
  awk -v a="$t0" -v b="$now" 'BEGIN { printf "%.2f", b - a }'
}

start_sim
"$bin/cli/pellamor-cli" monitor --port "$link" >"$out" 2>/dev/null &
cli=$!
echo "first link-up after start: $(wait_up 1) s"
for round in $(seq "$rounds"); do
  kill -9 "$sim"; wait "$sim" 2>/dev/null || true
  sleep 1
  a=$(cpu $cli); t0=$(date +%s.%N)
  sleep "$away"
  b=$(cpu $cli); t1=$(date +%s.%N)
  deleted=$(ls -l "/proc/$cli/fd" 2>/dev/null | grep -c '(deleted)' || true)
  start_sim
  secs=$(wait_up $((round + 1)))
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v r="$round" -v d="$deleted" -v s="$secs" 'BEGIN {
    printf "round %d: CPU while unplugged %.2f %% of one core over %.0f s, deleted devices held: %d, re-plug to link-up: %s s\n",
           r, 100 * (b - a) / hz / (t1 - t0), t1 - t0, d, s }'
done
kill -TERM "$cli"; wait "$cli" 2>/dev/null || true
