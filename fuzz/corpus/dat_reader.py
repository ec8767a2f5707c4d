#!/usr/bin/env python3
"""Writes the seed corpus of dat_reader. Byte 0 picks the sphere (0 quarter, 1 right half, 2 full; bit 7 a
forward-only stream), bytes 1-4 the vertical step, the horizontal step, the edge count and the start band, as
dat_reader.cpp reads them; the rest is the .dat file."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dat_reader")
os.makedirs(out, exist_ok=True)
SPAN = {0: 90, 1: 180, 2: 360}


def seed(kind, v_step, h_step, edges, start, floats=None, forward_only=False):
    span = SPAN[kind]
    count = floats
    if count is None:
        n_h = 180 // h_step + 1
        n_v = span // v_step + 1
        if kind == 2 and (n_v - 1) * v_step == 360:
            n_v -= 1
        count = 2 * edges * n_h * n_v
    head = bytes([kind | (0x80 if forward_only else 0), v_step % (span + 2), h_step % 182, edges % 40,
                  (start + 133) % 64])
    return head + struct.pack("<%df" % count, *[0.01 * i for i in range(count)])


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("quarter-45-90", seed(0, 45, 90, 4, -100))
write("right-half-90-90", seed(1, 90, 90, 3, -120, forward_only=True))
write("full-120-90", seed(2, 120, 90, 2, -133))
write("full-100-180", seed(2, 100, 180, 3, -90))
write("short", seed(0, 45, 90, 4, -100, floats=20))
write("short-forward-only", seed(0, 45, 90, 4, -100, floats=20, forward_only=True))
write("step-zero", seed(0, 0, 90, 4, -100, floats=8))
write("fine-steps", seed(2, 1, 1, 39, -133, floats=64))
write("one-edge", seed(0, 45, 90, 1, -100, floats=8))
