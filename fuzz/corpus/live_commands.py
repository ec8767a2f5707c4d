#!/usr/bin/env python3
"""Writes the seed corpus of live_commands: 16-byte live-command records (CRT flags, flag byte, five (tag id, index)
levels, 32-bit value) with text payloads, and malformed variants."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "live_commands")
os.makedirs(out, exist_ok=True)


def rec(crt, levels, value, flag=0):
    lv = list(levels) + [0] * (10 - len(levels))
    return struct.pack("<BB10BI", crt, flag, *lv, value)


seeds = {
    "two-values": rec(0, [5, 0, 9, 2], 42) + rec(0, [9, 1], 7, 1),
    "text": rec(0x81, [5, 0], 4) + b"abc\0" + rec(0, [9, 0], 3),
    "five-levels": rec(0, [5, 4, 4, 3, 3, 2, 2, 1, 1, 0], 1),
    "bad-crt": rec(0x02, [5, 0], 0),
    "long-text": rec(0x01, [5, 0], 5000) + b"short",
    "trailing": rec(0, [5, 0], 1) + b"\x01\x02\x03",
    "recall-base": bytes([0, 0x05, 7, 3]),
    "recall-banks": bytes([0, 0x0A, 4, 0, 1, 2]),
    "recall-banks-short": bytes([0, 0x0F, 4, 0]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
