#!/usr/bin/env python3
"""Writes the hostile part of the image_import corpus from its valid images.

The files named <family>-<preset type>-<kind> are images the program exported (default presets of the built-in
descriptions, and edited presets with FIR coefficients, EQs, filters and a beam blob); they are kept as they are. This
script derives damaged variants of them: truncations, counts beyond the records, pointers past the end, names
without their 0 byte, a moved base address, cleared EQ marks and the flag of calculated biquads.
"""
import glob
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "image_import")


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes(data))


for path in sorted(p for p in glob.glob(os.path.join(here, "*-*-*")) if p.endswith(("-default", "-edited"))):
    base = os.path.basename(path)
    with open(path, "rb") as f:
        image = bytearray(f.read())
    device = struct.unpack_from("<I", image, 24)[0]
    # The name pointer: Kyr devices keep it at offset 0, Gx devices at 4.
    name_at = struct.unpack_from("<I", image, device + (4 if base.startswith("gx-") else 0))[0]

    write(base + ".header-only", image[:60])
    write(base + ".short-header", image[:59])
    write(base + ".half", image[: len(image) // 2])
    for field, value, tag in ((56, 255, "inputs"), (57, 255, "outputs"), (52, 255, "input-eqs"),
                              (53, 255, "output-eqs"), (59, 255, "hardware-outputs")):
        v = bytearray(image)
        v[field] = value
        write("%s.%s-%d" % (base, tag, value), v)
    v = bytearray(image)
    struct.pack_into("<I", v, device + (12 if base.startswith("gx-") else 8), len(image) - 59)
    write(base + ".outputs-past-end", v)
    v = bytearray(image)
    struct.pack_into("<I", v, 0, 0x1000)
    write(base + ".base-address", v)
    v = bytearray(image)
    v[name_at:name_at + 24] = b"N" * 24
    write(base + ".unterminated-name", v)
    v = bytearray(image)
    for i in range(60, len(v) - 1, 2):
        if struct.unpack_from("<H", v, i)[0] & 0xC000 == 0xC000:
            struct.pack_into("<H", v, i, struct.unpack_from("<H", v, i)[0] & 0x7FFF)
    write(base + ".eq-marks-cleared", v)
    v = bytearray(image)
    struct.pack_into("<H", v, 50, 0xC000)
    write(base + ".biquads-calculated", v)
