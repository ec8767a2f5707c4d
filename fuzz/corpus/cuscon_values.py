#!/usr/bin/env python3
"""Writes the seed corpus of cuscon_values: values messages (flag word, then type, flags, length, payload per
control) with gain, delay, mute, level-meter and EQ entries, and malformed variants."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cuscon_values")
os.makedirs(out, exist_ok=True)


def band(flags, q=800, gain=830, freq=2000):
    return struct.pack("<IHHHH", q, flags, gain, freq, 0)


def entry(t, payload, flags=0, length=None):
    return struct.pack("<BBB", t, flags, len(payload) if length is None else length) + payload


seeds = {
    "empty": struct.pack("<H", 1),
    "bypass": struct.pack("<H", 3),
    "all-types": struct.pack("<H", 1) + entry(0, b"\x01\xfd\x02", 1) + entry(1, struct.pack("<i", 960))
    + entry(2, b"\x02") + entry(3, b"\xff\xff") + entry(4, band(0xD000) + band(0xC405)),
    "bogus-length": struct.pack("<H", 1) + entry(0, b"\x01\x02", length=9),
    "bad-band": struct.pack("<H", 1) + entry(4, band(0x4300)),
    "eq-type-11": struct.pack("<H", 1) + entry(4, band(0xCB00)),
    "eq-13": struct.pack("<H", 1) + entry(4, band(0xD000) + b"\x00"),
    "payload-eq": b"\x04" + band(0xD100) * 3 + b"\x01",
    "payload-gain": b"\x80\x01\x20\x03",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
