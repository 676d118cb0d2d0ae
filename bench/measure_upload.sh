#!/usr/bin/env bash
# Measures the settings upload against ecusim over a pseudo-terminal: the
# time from the first command to the last step's end, as pellamor-cli
# reports it. The pacing floor is 3000 ms (30 waits of 100 ms).
# Usage: bash bench/measure_upload.sh [RUNS]   (needs a built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
tmp=$(mktemp -d)
sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

build/sim/ecusim --other-fitting >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$tmp/sim.out" ] && break; sleep 0.1; done
port=$(head -1 "$tmp/sim.out")
build/cli/pellamor-cli save --port "$port" "$tmp/settings.ECU" >/dev/null

for i in $(seq "$runs"); do
  build/cli/pellamor-cli upload --port "$port" "$tmp/settings.ECU" | sed -n 's/^upload done in \([0-9]*\) ms, verified$/\1/p'
done | awk -v floor=3000 '{ n++; s += $1; if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1; print "run " n ": " $1 " ms" }
  END { if (n) printf "runs %d, mean %.0f ms, min %d, max %d; mean over the 3000 ms floor: %.1f %%\n", n, s / n, min, max, (s / n - floor) * 100 / floor }'
