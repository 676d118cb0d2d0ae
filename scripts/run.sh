#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the simulated
# ECU. Extra arguments go to the program (e.g. --language DE).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh && bash scripts/build.sh && exec build/ui/PellamorSetup --demo "$@"
