#!/usr/bin/env python3
"""Writes the seed corpus of demo_packets: frames of (16-bit message length, message, 16-bit block length, block),
the message a version-2 header struct.pack('<BBHIHBB', type, 1, flags, uid, seq, component, action) and payload."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_packets")
os.makedirs(out, exist_ok=True)

EXP, REQ, BLS = 0x02, 0x04, 0x10


def msg(type_, flags, payload=b"", block=b""):
    m = struct.pack("<BBHIHBB", type_, 1, flags, 0, 7, 0, 0) + payload
    return struct.pack("<H", len(m)) + m + struct.pack("<H", len(block)) + block


def ref(name, trailer=36, crt=0):
    entry = bytes(7) + name.ljust(23, b"\0")[:23] + struct.pack("<H", trailer)
    return bytes([crt, 0]) + entry


def live_cmd(levels, value, crt=0):
    lv = list(levels) + [0] * (10 - len(levels))
    return struct.pack("<BB10BI", crt, 0, *lv, value)


seeds = {
    "reads": msg(2, EXP | REQ, bytes(4)) + msg(3, EXP | REQ, bytes([0, 1, 0, 0])) + msg(4, EXP | REQ, bytes(4))
    + msg(3, EXP | REQ, bytes([2, 0, 0, 0])),
    "store-recall-delete": msg(6, EXP | BLS, struct.pack("<I", 5) + bytes([0, 0, 3, 0]), b"\x01\x02\x03\x04\x05")
    + msg(4, EXP, bytes([0, 0x08, 3, 0])) + msg(5, EXP, bytes([0, 0, 3, 0])) + msg(6, EXP | REQ, bytes([0, 0, 255, 0])),
    "device-data": msg(2, EXP, bytes([1, 0]) + bytes([1, 4, 2, 0, 3, 6, 0x20, 3, 0, 0]) + bytes([4, 40]) + bytes(38))
    + msg(2, EXP, bytes([1, 0]) + struct.pack("<BBIHHB7s", 2, 18, 11, 0x9A, 1, 0x5C, b""))
    + msg(2, EXP, bytes([0, 0]) + bytes(68)) + msg(2, EXP, bytes([0, 0]) + bytes(10)),
    "live": msg(1, EXP, live_cmd([5, 0, 9, 0], 3) + live_cmd([5, 0], 0, crt=1) + b"name\0")
    + msg(9, EXP, bytes([0, 1, 0x10, 0x27, 5, 0, 0, 0])) + msg(9, EXP, bytes([0, 0, 0x10, 0x27])),
    "cuscon": msg(13, EXP | BLS, struct.pack("<I", 40) + ref(b"c1"), bytes(4) + b"Front".ljust(32, b"\0") + bytes(4))
    + msg(13, EXP | REQ, ref(b"c1")) + msg(16, EXP | REQ, ref(b"c1"))
    + msg(14, EXP, bytes(2) + b"c1".ljust(23, b"\0") + bytes([0, 0]) + bytes(9))
    + msg(15, EXP, ref(b"c1")) + msg(15, EXP, ref(b"x" * 23)) + msg(13, EXP | REQ, ref(b"c1")[:20]),
    "erase-and-unknown": msg(7, EXP, bytes(4)) + msg(7, EXP, bytes([4, 0, 0, 0])) + msg(8, EXP, bytes(4))
    + msg(4, EXP | REQ, bytes(3)),
    "lists-and-encoders": msg(3, EXP, bytes([0x48, 0, 0, 0]), bytes([4, 7, 0, 0]) + struct.pack("<BBI", 1, 5, 9) * 3)
    + msg(3, EXP, bytes([0x08, 0, 0, 0]), bytes([1, 1]) + b"key\0".ljust(10, b"\0") + b"Brand".ljust(32, b"\0"))
    + msg(3, EXP | REQ, bytes([0x20, 0, 0, 0])) + msg(3, EXP | REQ, bytes([0, 3, 0, 0]))
    + msg(4, EXP, bytes([0, 0x08, 1, 0, 5, 0])) + msg(4, EXP, bytes([0x04, 0, 0, 0])),
    "lock-and-erase": msg(2, EXP, bytes([1, 0]) + bytes([10, 14, 0x0F, 0, 0, 0]) + bytes(range(8)))
    + msg(1, EXP, live_cmd([5, 0, 9, 0], 1) + live_cmd([5, 0, 9, 0], 2)) + msg(7, EXP, bytes([1, 0, 0, 0]))
    + msg(7, EXP, bytes([2, 0, 0, 0])) + msg(7, EXP | REQ, bytes(4)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
