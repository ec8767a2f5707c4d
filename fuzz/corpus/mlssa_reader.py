#!/usr/bin/env python3
"""Writes the seed corpus of mlssa_reader: small valid .frq files, truncated ones and lying counts."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mlssa_reader")
os.makedirs(out, exist_ok=True)
TAG = 0xFFFFBCDE


def frq(spacing_khz, count, pairs):
    return struct.pack("<Ifi", TAG, spacing_khz, count) + b"".join(struct.pack("<ff", 1.0 + i, -0.5 * i)
                                                                   for i in range(pairs))


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("valid", frq(0.024, 6, 6))
write("two-bins", frq(1.0, 2, 2))
write("truncated-header", frq(0.024, 6, 6)[:9])
write("truncated-data", frq(0.024, 6, 6)[:12 + 8 * 3 + 5])
write("huge-count", frq(0.024, 0x7FFFFFFF, 3))
write("negative-count", frq(0.024, -4, 3))
write("nan-spacing", frq(float("nan"), 6, 6))
write("wrong-tag", struct.pack("<I", 0x12345678) + frq(0.024, 6, 6)[4:])
