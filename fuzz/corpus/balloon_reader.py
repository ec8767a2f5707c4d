#!/usr/bin/env python3
"""Writes the seed corpus of balloon_reader: byte 0 the sphere (0 quarter, 1 right half, 2 full; bit 7
forward-only streams), bytes 1-2 the vertical and horizontal steps, then .spk files separated by 0xFF bytes
(balloon_reader.cpp). The files hold no 0xFF byte themselves."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "balloon_reader")
os.makedirs(out, exist_ok=True)


def spk(bins, k=0, channels=1):
    h = bytearray(256)
    struct.pack_into("<idxxB", h, 0, bins, 48000.0, channels)
    data = struct.pack("<%df" % bins, *[1.0 + 0.5 * k + i for i in range(bins)]) + \
        struct.pack("<%df" % bins, *[0.25 * i for i in range(bins)])
    f = bytes(h) + data
    assert b"\xff" not in f
    return f


def seed(kind, v_step, h_step, files):
    return bytes([kind, v_step, h_step]) + b"\xff".join(files)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("quarter-45-90", seed(0, 45, 90, [spk(4)]))
write("right-half-90-60", seed(1 | 0x80, 90, 60, [spk(3, k) for k in range(4)]))
write("full-120-180", seed(2, 120, 180, [spk(5, 1), spk(5, 2)]))
write("unequal-bins", seed(0, 45, 90, [spk(4), spk(5)]))
write("one-bin", seed(0, 45, 90, [spk(1)]))
write("truncated-file", seed(0, 90, 180, [spk(4)[:270]]))
write("no-files", bytes([0, 45, 90]))
write("step-zero", seed(2, 0, 90, [spk(4)]))
