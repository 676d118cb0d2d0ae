#!/usr/bin/env bash
# The longest UI-thread stall per fitter action, the real window linked to
# ecusim over a pseudo-terminal, maximised at full HD: every page, every
# language, F1 both ways, save to a file, load it into the ECU (the upload),
# store in the ECU, link loss and recovery (bench/stall_probe.cpp); then a
# calibration run with map moves on the demo ECU (bench/calib_stall.cpp).
# Offscreen and on an Xvfb display. Needs a build in build/ (or BUILD=dir)
# with the benches, and Xvfb for the second pass.
#   bash bench/measure_stalls.sh                  (both platforms)
#   PLATFORMS=offscreen bash bench/measure_stalls.sh
#   ROUNDS=3 ...                                    (every action 3 times; the worst counts)
#   PROBE_ARGS=--cold-dialogs ...                   (file dialogs built on first use, as before)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
platforms=${PLATFORMS:-"offscreen xvfb"}
size=${SIZE:-1920x1080}
simout=$(mktemp)
sim=""
xvfb=""
trap 'kill $sim $xvfb 2>/dev/null || true; rm -f "$simout"' EXIT

for platform in $platforms; do
  : >"$simout"
  "$build/sim/ecusim" --seed 1 >"$simout" 2>/dev/null &
  sim=$!
  for _ in $(seq 50); do [ -s "$simout" ] && break; sleep 0.1; done
  pty=$(head -1 "$simout")
  if [ "$platform" = xvfb ]; then
    for n in $(seq 70 99); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    export DISPLAY=":$n" QT_QPA_PLATFORM=xcb
  else
    export QT_QPA_PLATFORM=offscreen
  fi
  echo "== $platform, window $size, linked to ecusim on $pty"
  "$build/bench/stall_probe" --port "$pty" --sim-pid "$sim" --size "$size" --rounds "${ROUNDS:-1}" ${PROBE_ARGS:-}
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  echo "-- calibration run with map moves (demo ECU):"
  "$build/bench/calib_stall" | tail -n 3
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
  echo
done
