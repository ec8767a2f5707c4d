#!/usr/bin/env python3
"""Writes the seed corpus of clio_mls_reader: small valid .mls files of both header versions, truncated ones and
lying sizes."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clio_mls_reader")
os.makedirs(out, exist_ok=True)


def mls(version, size, rate, blocks=4):
    h = bytearray(956)
    struct.pack_into("<I", h, 28, version)
    struct.pack_into("<I", h, 808, size)
    if version < 627:
        struct.pack_into("<H", h, 812, rate & 0xFFFF)
    else:
        struct.pack_into("<I", h, 816, rate)
    data = b"".join(struct.pack("<%df" % size, *[0.1 * b + 0.01 * i for i in range(size)]) for b in range(blocks))
    return bytes(h) + data


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("version-627", mls(627, 16, 48000))
write("version-600", mls(600, 16, 44100))
write("truncated-data", mls(627, 16, 48000)[:956 + 4 * 16 * 3])
write("truncated-header", mls(627, 16, 48000)[:810])
write("huge-size", mls(627, 0xFFFFFFFE, 48000, blocks=0) + bytes(64))
write("odd-size", mls(627, 17, 48000, blocks=0))
write("low-rate", mls(627, 16, 8000))
write("newer-version", mls(628, 16, 48000))
