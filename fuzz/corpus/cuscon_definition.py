#!/usr/bin/env python3
"""Writes the seed corpus of cuscon_definition: a 64-byte controller list entry followed by one device's
definition bytes (28-byte control headers, 8-byte connection addresses, EQ layouts, the display block), and
damaged variants."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cuscon_definition")
os.makedirs(out, exist_ok=True)


def entry(name, display, block=36, ident=1):
    return struct.pack("<B6x23sH32s", ident, name, block, display)


def control(name, t, k, bands=0):
    return struct.pack("<24sBBBx", name, t, k, bands)


def band(flags):
    return struct.pack("<IHHHH", 800, flags, 830, 2000, 0)


display = struct.pack("<32sI", b"Front fills", 0xFF123456)
two = (control(b"Level", 0, 1) + bytes([4, 0, 2, 1, 0, 0, 0, 0])
       + control(b"Tone", 4, 0, 5) + band(0xD000) * 5)
seeds = {
    "two-controls": entry(b"Front", b"Front fills") + two + display,
    "short-display": entry(b"Front", b"Front fills", 32) + two + display[:32],
    "four-levels": entry(b"M", b"M") + control(b"m" * 24, 2, 1) + bytes([4, 255, 13, 1, 3, 2, 1, 3])
    + struct.pack("<32sI", b"M", 0xFF000000),
    "too-many-connections": entry(b"Front", b"Front fills") + control(b"Level", 0, 200) + display,
    "huge-display-block": entry(b"Front", b"Front fills", 65535) + two + display,
    "bands-on-gain": entry(b"Front", b"Front fills") + control(b"Level", 0, 0, 3) + display,
    "bad-band": entry(b"Front", b"Front fills") + control(b"Tone", 4, 0, 1) + band(0x4000) + display,
    "truncated": (entry(b"Front", b"Front fills") + two + display)[:150],
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
