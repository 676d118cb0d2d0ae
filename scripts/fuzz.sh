#!/usr/bin/env bash
# Fuzzes with libFuzzer for SECONDS in all (default 60), starting from the
# checked-in seeds: Tecu's receive path, link supervision, commands and
# calibration engine (fuzz_ecu, half the time, seeds in fuzz/corpus), the
# wire-log reader (fuzz_wirelog, a third, fuzz/corpus_wirelog), the
# settings-file reader (fuzz_settings, half the rest, fuzz/corpus_settings)
# and the recording CSV reader with the map adaptation on it
# (fuzz_recording, the rest, fuzz/corpus_recording).
# Builds build-fuzz/ with clang, ASan and UBSan. Inputs that reach new code
# collect in build-fuzz/corpus-NAME (not in the tree); an input that breaks
# a rule or crashes is saved under build-fuzz/artifacts/ and the script
# exits non-zero (the full logs are build-fuzz/fuzz-NAME.log). Replay one with
#   FUZZ_ECU_TRACE=1 build-fuzz/fuzz/fuzz_ecu build-fuzz/artifacts/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]   (a whole number above 0)" >&2
  exit 2
fi
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLAMOR_FUZZ=ON -DPELLAMOR_GUI=OFF -DPELLAMOR_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ecu fuzz_wirelog fuzz_settings fuzz_recording
rm -rf build-fuzz/artifacts && mkdir -p build-fuzz/artifacts
# name, seconds, max input length, seeds
ecu_s=$(( seconds / 2 )); wire_s=$(( seconds / 3 )); set_s=$(( (seconds - ecu_s - wire_s) / 2 ))
rec_s=$(( seconds - ecu_s - wire_s - set_s ))
[ "$ecu_s" -gt 0 ] || ecu_s=1; [ "$wire_s" -gt 0 ] || wire_s=1; [ "$set_s" -gt 0 ] || set_s=1; [ "$rec_s" -gt 0 ] || rec_s=1
failed=0
run() {
  local name=$1 secs=$2 len=$3 seeds=$4 status
  mkdir -p "build-fuzz/corpus-$name"
  set +e
  "build-fuzz/fuzz/fuzz_$name" -max_total_time="$secs" -max_len="$len" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
    "build-fuzz/corpus-$name" "$seeds" >"build-fuzz/fuzz-$name.log" 2>&1
  status=$?
  set -e
  echo "== fuzz_$name ($secs s)"
  # The log without the line per new input.
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE)' "build-fuzz/fuzz-$name.log" | tail -n 25
  [ "$status" -eq 0 ] || failed=1
}
run ecu "$ecu_s" 4096 fuzz/corpus
run wirelog "$wire_s" 65536 fuzz/corpus_wirelog
run settings "$set_s" 512 fuzz/corpus_settings
run recording "$rec_s" 65536 fuzz/corpus_recording
if [ "$failed" -ne 0 ] || compgen -G 'build-fuzz/artifacts/*' >/dev/null; then
  echo "fuzz: FAILED; inputs kept in build-fuzz/artifacts/:" >&2
  ls -l build-fuzz/artifacts/ >&2
  exit 1
fi
echo "fuzz: no rule broken in $seconds s"
