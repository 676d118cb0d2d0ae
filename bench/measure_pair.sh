#!/usr/bin/env bash
# CPU share of two builds measured at the same time, each with its own
# simulated ECU on its own pseudo-terminal, so both see the same machine
# load (a before/after figure that holds on a busy machine).
#   bash bench/measure_pair.sh OLD_BUILD NEW_BUILD [SECONDS] [window|cli]
#   DEMO=1 ...      the window on the built-in demo ECU instead of ecusim
#   PAIRS=2 ...     two windows (or monitors) of each build at once
# Window runs offscreen unless QT_QPA_PLATFORM says otherwise (for Xvfb:
# QT_QPA_PLATFORM=xcb xvfb-run -a bash bench/measure_pair.sh ...).
set -euo pipefail
cd "$(dirname "$0")/.."
old=$1
new=$2
secs=${3:-60}
what=${4:-window}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ticks=$(getconf CLK_TCK)

one() { # label build
  local label=$1 build=$2 dir sim app
  dir=$(mktemp -d)
  "$build/sim/ecusim" --seed 1 >"$dir/sim" 2>/dev/null &
  sim=$!
  for _ in $(seq 50); do [ -s "$dir/sim" ] && break; sleep 0.1; done
  local pty
  pty=$(head -1 "$dir/sim")
  if [ "$what" = cli ]; then
    "$build/cli/pellamor-cli" monitor --port "$pty" > >(cat >/dev/null) 2>/dev/null &
  else
    [ "${DEMO:-0}" = 1 ] && pty=DEMO
    PELLAMOR_INI="$dir/p.ini" "$build/ui/PellamorSetup" --port "$pty" --page 1 >/dev/null 2>&1 &
  fi
  app=$!
  sleep 6 # link set-up takes about 3 s
  local a b t0 t1
  a=$(awk '{print $14 + $15}' "/proc/$app/stat"); t0=$(date +%s.%N)
  sleep "$secs"
  b=$(awk '{print $14 + $15}' "/proc/$app/stat"); t1=$(date +%s.%N)
  kill "$app" "$sim" 2>/dev/null || true
  wait "$app" "$sim" 2>/dev/null || true
  rm -rf "$dir"
  awk -v l="$label" -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
    'BEGIN { printf "%-4s %s CPU: %.2f %% of one core over %.0f s\n", l, "'"$what"'", 100 * (b - a) / hz / (t1 - t0), t1 - t0 }'
}

for _ in $(seq "${PAIRS:-1}"); do
  one old "$old" &
  one new "$new" &
done
wait
