#!/usr/bin/env python3
"""Writes the seed corpus of clio_crp_reader: small valid .crp impulses with and without the half-Hann window,
truncated ones and lying sizes or windows."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clio_crp_reader")
os.makedirs(out, exist_ok=True)


def crp(size, rate, mode, start, end, samples=None):
    h = bytearray(1110)
    struct.pack_into("<IIBII", h, 828, size, rate, mode, start, end)
    n = size if samples is None else samples
    return bytes(h) + struct.pack("<%df" % n, *[1.0 if i == 3 else 0.1 / (i + 1) for i in range(n)])


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("no-taper", crp(16, 48000, 0, 0, 16))
write("half-hann", crp(32, 48000, 1, 1, 20))
write("window-end-beyond", crp(16, 48000, 1, 0, 40))
write("window-start-beyond", crp(16, 48000, 0, 17, 16))
write("maximum-outside", crp(16, 48000, 1, 5, 10))
write("truncated-data", crp(16, 48000, 0, 0, 16, samples=9))
write("huge-size", crp(0xFFFFFFFE, 48000, 0, 0, 16, samples=4))
write("unknown-mode", crp(16, 48000, 7, 0, 16))
write("low-rate", crp(16, 8000, 0, 0, 16))
