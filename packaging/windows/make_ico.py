#!/usr/bin/env python3
"""Packs the icon's PNG renderings (../icons) into PellamorSetup.ico.

An ICO file may hold PNG images as they are (Windows Vista and later read
them), so no image library is needed:  python3 make_ico.py
"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [(here.parent / "icons" / f"pellamor-ecu-setup-{s}.png").read_bytes() for s in sizes]
offset = 6 + 16 * len(images)
out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
for size, png in zip(sizes, images):
    dim = 0 if size == 256 else size  # 0 stands for 256
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
for png in images:
    out += png
(here / "PellamorSetup.ico").write_bytes(out)
