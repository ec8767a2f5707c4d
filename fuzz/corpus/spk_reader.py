#!/usr/bin/env python3
"""Writes the seed corpus of spk_reader: small valid files, truncated ones and lying counts."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spk_reader")
os.makedirs(out, exist_ok=True)


def header(bins, fs, channels):
    h = bytearray(256)
    struct.pack_into("<idxxB", h, 0, bins, fs, channels)
    h[16] = 1
    struct.pack_into("<d", h, 31, 1.0)
    return bytes(h)


def channel(bins, k):
    return struct.pack("<%df" % bins, *[0.5 * k + i for i in range(bins)]) + \
        struct.pack("<%df" % bins, *[-0.25 * i for i in range(bins)])


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


valid = header(5, 48000.0, 2) + channel(5, 0) + channel(5, 1)
write("two-channels", valid)
write("one-bin", header(1, 44100.0, 1) + channel(1, 0))
write("no-channels", header(9, 96000.0, 0))
write("truncated-header", valid[:100])
write("truncated-channel", valid[:256 + 40 + 13])
write("more-channels-than-data", header(5, 48000.0, 255) + channel(5, 0))
write("huge-bin-count", header(10000000, 48000.0, 1) + channel(4, 0))
write("negative-bin-count", header(-1, 48000.0, 1) + channel(4, 0))
write("nan-rate", header(3, float("nan"), 1) + channel(3, 0))
