#!/usr/bin/env bash
# Window memory (resident set, MiB) in demo mode, the window at a given size
# (default full HD) on its own Xvfb display, sampled every STEP seconds.
# Needs a build in build/ (or BUILD=dir), Xvfb and xdotool.
#   bash bench/measure_memory.sh [SECONDS] [WxH] [STEP]   (default 180 1920x1080 30)
# Prints "t_s rss_mib" per sample, then first, last and peak.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-180}
size=${2:-1920x1080}
step=${3:-30}
for n in $(seq 70 99); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
ini=$(mktemp -u /tmp/pellamor-memory-XXXX.ini)
trap 'kill $app 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -f "$ini"' EXIT
sleep 1
DISPLAY=":$n" QT_QPA_PLATFORM=xcb PELLAMOR_INI=$ini ${BUILD:-build}/ui/PellamorSetup --demo >/dev/null 2>&1 &
app=$!
# The whole screen, as a maximised window on it (there is no window manager here).
for _ in $(seq 50); do
  win=$(DISPLAY=":$n" xdotool search --onlyvisible --pid "$app" --name "Pellamor" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.2
done
DISPLAY=":$n" xdotool windowmove "$win" 0 0 windowsize "$win" "${size%x*}" "${size#*x}"
sleep 1
echo "window: $(DISPLAY=":$n" xwininfo -id "$win" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')"

rss() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$app/status"; }
t=0
first=""
peak=0
while [ "$t" -le "$secs" ]; do
  kill -0 "$app" 2>/dev/null || { echo "window ended early" >&2; exit 1; }
  r=$(rss)
  [ "$t" -ge "$step" ] && [ -z "$first" ] && first=$r
  peak=$(awk -v a="$peak" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
  echo "$t $r"
  sleep "$step"
  t=$((t + step))
done
echo "window memory at $size: ${first} MiB after ${step} s, ${r} MiB after $((t - step)) s, peak ${peak} MiB"
