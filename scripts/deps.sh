#!/usr/bin/env bash
# Installs whatever this project needs that the machine lacks (Debian 12).
set -euo pipefail
pkgs=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-translations-l10n libbenchmark-dev
      libgl1-mesa-dev fonts-noto-core fonts-thai-tlwg xvfb xauth
      clang libclang-rt-dev ccache zlib1g-dev
      dpkg-dev help2man desktop-file-utils man-db file xdotool x11-utils)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
