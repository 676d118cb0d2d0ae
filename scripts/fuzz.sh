#!/usr/bin/env bash
# Fuzzes Tecu's receive path, link supervision, commands and calibration
# engine with libFuzzer for SECONDS (default 60), starting from the
# checked-in seeds in fuzz/corpus. Builds build-fuzz/ with clang, ASan and
# UBSan. Inputs that reach new code collect in build-fuzz/corpus (not in the
# tree); an input that breaks a rule or crashes is saved under
# build-fuzz/artifacts/ and the script exits non-zero (the full log is
# build-fuzz/fuzz.log). Replay one with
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
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLAMOR_FUZZ=ON -DPELLAMOR_GUI=OFF -DPELLAMOR_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ecu
mkdir -p build-fuzz/corpus
rm -rf build-fuzz/artifacts && mkdir -p build-fuzz/artifacts
set +e
build-fuzz/fuzz/fuzz_ecu -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
  build-fuzz/corpus fuzz/corpus >build-fuzz/fuzz.log 2>&1
status=$?
set -e
# The log without the line per new input.
grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE)' build-fuzz/fuzz.log | tail -n 60
if [ "$status" -ne 0 ] || compgen -G 'build-fuzz/artifacts/*' >/dev/null; then
  echo "fuzz: FAILED (libFuzzer exit $status); inputs kept in build-fuzz/artifacts/:" >&2
  ls -l build-fuzz/artifacts/ >&2
  exit 1
fi
echo "fuzz: no rule broken in $seconds s"
