#!/usr/bin/env bash
# Renders the PNG sizes of the icon from its SVG (needs rsvg-convert, package
# librsvg2-bin). The PNGs are kept in the repository so a build needs no SVG
# renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for s in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" pellamor-ecu-setup.svg -o "pellamor-ecu-setup-$s.png"
done
