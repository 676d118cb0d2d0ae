#!/usr/bin/env bash
# Checks the docs' links and that includes point one way between the
# folders, installs what is missing, builds, and runs every test; then the
# Windows build, its zip and installer, and its tests under wine; then every test
# again under AddressSanitizer and UBSan (window tests offscreen), then a
# minute of fuzzing of the protocol core and the file readers.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says when it starts (seconds since this script began), so a
# slow run shows where its time went.
step() { echo "== [${SECONDS} s] $*"; }
# Broken links in the docs and includes that point up first: cheap, and
# need nothing installed.
bash scripts/check_docs.sh
bash scripts/check_layers.sh
step "Installing what is missing"
bash scripts/deps.sh
step "Building"
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Four tests per core: the suite is waiting, not computing (about 25 s of
# CPU in 700 s of test time, measured per test with rusage), so one per
# core left the machine idle. Set PELLAMOR_TEST_JOBS to run fewer at once.
jobs=${PELLAMOR_TEST_JOBS:-$(( $(nproc) * 4 ))}
step "Tests, $jobs at once"
ctest --test-dir build --output-on-failure -j"$jobs"

# The Windows Qt is built once per machine (about 5 min on 8 cores) and kept
# in /var/cache/pellamor; after that this step takes two or three minutes.
step "Windows build, zip and installer (scripts/build-windows.sh)"
bash scripts/build-windows.sh
step "Windows build under wine (scripts/test-windows.sh)"
bash scripts/test-windows.sh

step "AddressSanitizer and UBSan build"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  # The build folder is left out of the key, so a fresh clone elsewhere
  # (as CI makes) hits what an earlier clone compiled.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLAMOR_ASAN=ON \
      -DPELLAMOR_GUI=ON -DPELLAMOR_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)"
step "AddressSanitizer and UBSan pass (all tests, window offscreen)"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "Fuzzing the protocol core and the file readers (60 s in all)"
bash scripts/fuzz.sh 60

step "Debian package (build, unpack, check)"
bash scripts/check_package.sh
step "Done"
