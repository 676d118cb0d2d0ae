#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (plus the protocol
# core's tests again under AddressSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2

echo "== AddressSanitizer pass (protocol core, simulator, CLI) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLAMOR_ASAN=ON \
      -DPELLAMOR_GUI=OFF -DPELLAMOR_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2

echo "== Debian package (build, unpack, check) =="
bash scripts/check_package.sh
