#!/usr/bin/env bash
# Measures the point calibration against ecusim over pseudo-terminals.
#   points: one ecusim --rpm K*500 per point 3..8 (need 0,0,5,-3,8,2,0,-6,4,0,0,0),
#           the points side by side; prints each point's result line and the
#           median time in the band.
#   map:    one ecusim --drive fitter; pellamor-cli monitor --calibrate, then
#           --calibrate-point 2-12; prints the wall times and the summary.
# Usage: bash bench/measure_pointcal.sh [points|map|both] [SEED]   (needs a built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-both}
seed=${2:-7}
need=0,0,5,-3,8,2,0,-6,4,0,0,0
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

# Starts ecusim with the given options; sets $port and remembers its pid.
start_sim() {
  local tag=$1; shift
  build/sim/ecusim "$@" --seed "$seed" >"$tmp/$tag.out" 2>"$tmp/$tag.sim" &
  pids+=($!)
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$tmp/$tag.out" ] && break; sleep 0.1; done
  port=$(head -1 "$tmp/$tag.out")
}

one_point() {
  local k=$1
  start_sim "p$k" --rpm $((k * 500)) --map-need "$need"
  XDG_DATA_HOME="$tmp/data$k" build/cli/pellamor-cli monitor --port "$port" --calibrate-point "$k" \
    >/dev/null 2>"$tmp/p$k.cli" || true
  kill "$sim_pid" 2>/dev/null || true
}

if [ "$what" = points ] || [ "$what" = both ]; then
  for k in 3 4 5 6 7 8; do one_point "$k" & done
  wait
  for k in 3 4 5 6 7 8; do sed -n 's/^point calibration: \(map point .* found .*\)$/\1/p' "$tmp/p$k.cli"; done
  for k in 3 4 5 6 7 8; do sed -n 's/^.*found at .*, \([0-9.]*\) s$/\1/p' "$tmp/p$k.cli"; done | sort -n |
    awk '{ t[n++] = $1 } END { if (n) printf "points %d, median %.1f s in the band (%.1f s with an even count: the mean of the middle two)\n", n, t[int((n - 1) / 2)], (n % 2 ? t[int(n / 2)] : (t[n / 2 - 1] + t[n / 2]) / 2) }'
fi

if [ "$what" = map ] || [ "$what" = both ]; then
  start_sim map --drive fitter --map-need "$need"
  export XDG_DATA_HOME="$tmp/datamap"
  t0=$(date +%s.%N)
  build/cli/pellamor-cli monitor --port "$port" --calibrate >/dev/null 2>"$tmp/idle.cli" || echo "idle: exit $?"
  t1=$(date +%s.%N)
  build/cli/pellamor-cli monitor --port "$port" --calibrate-point 2-12 >/dev/null 2>"$tmp/map.cli" || echo "points: exit $?"
  t2=$(date +%s.%N)
  sleep 0.5
  kill "$sim_pid" 2>/dev/null || true
  sleep 0.5
  awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "idle %.1f s, points 2-12 %.1f s, in all %.1f s\n", b - a, c - b, c - a }'
  sed -n '/points calibrated/,$p' "$tmp/map.cli"
  grep -h "stopped on\|map steps" "$tmp/map.sim" | sed 's/^ecusim: //'
  echo "backups in the history: $(find "$XDG_DATA_HOME" -type f -name '*before-calibration*' | wc -l)"
fi
