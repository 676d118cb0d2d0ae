#!/usr/bin/env bash
# Pulls and re-plugs a serial adapter, simulated: ecusim serves the ECU on a
# pseudo-terminal behind a fixed link name; pellamor-cli monitors that name
# (or, with `window`, the window program has it open, offscreen). The ECU is
# killed (the device vanishes), left away for a while, then a new one
# appears under the same name. Prints the program's CPU share while the
# device was away, whether it held a deleted device open, and the seconds
# from re-plug to link-up (the window: to its start of live data, which the
# new ecusim logs; the window counts the link as up one 1 s tick later).
# Needs a build in build/ (or BUILD=dir).
#   bash bench/measure_reconnect.sh [SECONDS_AWAY] [ROUNDS] [cli|window]   (default 10, 3, cli)
set -euo pipefail
cd "$(dirname "$0")/.."
away=${1:-10}
rounds=${2:-3}
program=${3:-cli}
bin=${BUILD:-build}
ticks=$(getconf CLK_TCK)
dir=$(mktemp -d /tmp/pellamor-replug-XXXX)
link=$dir/ttyECU
out=$dir/monitor.log
sim=""
watched=""
sims=0
trap 'kill $sim $watched 2>/dev/null || true; rm -rf "$dir"' EXIT

start_sim() {
  sims=$((sims + 1))
  "$bin/sim/ecusim" --link "$link" --log-commands >"$dir/sim.out" 2>"$dir/sim$sims.log" &
  sim=$!
  for _ in $(seq 100); do [ -L "$link" ] && [ -s "$dir/sim.out" ] && break; sleep 0.05; done
}
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Link-ups so far: the monitor's OnLinkUp lines; for the window, the ECUs
# that received its start of live data (command 05).
ups() {
  if [ "$program" = window ]; then
    cat "$dir"/sim*.log 2>/dev/null | grep -c '^ecusim: command 05$' || true
  else
    grep -c '^OnLinkUp' "$out" || true
  fi
}
wait_up() { # $1: number of link-ups to wait for; prints seconds waited
  local t0 now
  t0=$(date +%s.%N)
  for _ in $(seq 400); do [ "$(ups)" -ge "$1" ] && break; sleep 0.05; done
  now=$(date +%s.%N)
  awk -v a="$t0" -v b="$now" 'BEGIN { printf "%.2f", b - a }'
}

start_sim
case "$program" in
  cli)
    "$bin/cli/pellamor-cli" monitor --port "$link" >"$out" 2>/dev/null &
    ;;
  window)
    # Its settings file and backups in the scratch folder, not the user's.
    QT_QPA_PLATFORM=offscreen PELLAMOR_INI="$dir/PellamorSetup.ini" XDG_DATA_HOME="$dir/data" \
      "$bin/ui/PellamorSetup" --port "$link" >"$out" 2>&1 &
    ;;
  *) echo "usage: $0 [SECONDS_AWAY] [ROUNDS] [cli|window]" >&2; exit 2 ;;
esac
watched=$!
echo "$program: first link-up after start: $(wait_up 1) s"
for round in $(seq "$rounds"); do
  kill -9 "$sim"; wait "$sim" 2>/dev/null || true
  rm -f "$link" # the adapter takes its name with it
  sleep 1
  a=$(cpu $watched); t0=$(date +%s.%N)
  sleep "$away"
  b=$(cpu $watched); t1=$(date +%s.%N)
  deleted=$(ls -l "/proc/$watched/fd" 2>/dev/null | grep -c '(deleted)' || true)
  start_sim
  secs=$(wait_up $((round + 1)))
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v r="$round" -v d="$deleted" -v s="$secs" 'BEGIN {
    printf "round %d: CPU while unplugged %.2f %% of one core over %.0f s, deleted devices held: %d, re-plug to link-up: %s s\n",
           r, 100 * (b - a) / hz / (t1 - t0), t1 - t0, d, s }'
done
kill -TERM "$watched"; wait "$watched" 2>/dev/null || true
