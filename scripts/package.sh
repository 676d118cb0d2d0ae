#!/usr/bin/env bash
# Builds the Debian package into build/package/ and prints its path:
#   bash scripts/package.sh
#   sudo apt install ./build/package/pellamor-ecu-setup_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
rm -f build/package/pellamor-ecu-setup_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/package/pellamor-ecu-setup_*.deb
