#!/usr/bin/env bash
# Measures the window's CPU share while linked to the simulated ECU over a
# pseudo-terminal, and the live latency (frame's last byte -> read-out
# painted). Needs a build in build/ (or BUILD=dir) (bash scripts/build.sh).
#   bash bench/measure_live.sh [SECONDS]     (default 60)
#   PAGE=5 bash bench/measure_live.sh 30     (the window on page 5, the engine map;
#                                               default the status page)
#   LATENCY=0 ...                              (the CPU figure only)
#   DEMO=1 ...                                 (the built-in demo ECU, no ecusim)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ticks=$(getconf CLK_TCK)

simout=$(mktemp)
${BUILD:-build}/sim/ecusim --seed 1 >"$simout" 2>/dev/null &
sim=$!
trap 'kill $sim $app 2>/dev/null || true; rm -f "$simout"' EXIT
for _ in $(seq 50); do [ -s "$simout" ] && break; sleep 0.1; done
pty=$(head -1 "$simout")

[ "${DEMO:-0}" = 1 ] && pty=DEMO
PELLAMOR_INI=$(mktemp -u /tmp/pellamor-measure-XXXX.ini) ${BUILD:-build}/ui/PellamorSetup --port "$pty" --page "${PAGE:-1}" >/dev/null 2>&1 &
app=$!
sleep 5 # link set-up takes about 3 s
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a=$(cpu $app); sa=$(cpu $sim); t0=$(date +%s.%N)
sleep "$secs"
b=$(cpu $app); sb=$(cpu $sim); t1=$(date +%s.%N)
awk -v a="$a" -v b="$b" -v sa="$sa" -v sb="$sb" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
  wall = t1 - t0
  printf "window CPU while linked: %.2f %% of one core over %.0f s (ecusim: %.2f %%)\n",
         100 * (b - a) / hz / wall, wall, 100 * (sb - sa) / hz / wall }'
kill $app $sim 2>/dev/null || true
wait 2>/dev/null || true
[ "${LATENCY:-1}" = 0 ] || ${BUILD:-build}/bench/live_latency 20 2>/dev/null
