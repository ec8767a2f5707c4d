#!/usr/bin/env python3
"""Writes the seed corpus of settings_records: settings blocks of type-length records (type, length counting the
two, content); 0xFF separates the blocks of one input."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_records")
os.makedirs(out, exist_ok=True)


def record4(numbered, number, name):
    r = bytearray(50)
    r[0], r[1] = 4, 50
    r[28] = 1 if numbered else 0
    struct.pack_into("<H", r, 30, number)
    r[32:32 + len(name)] = name
    return bytes(r).replace(b"\xff", b"\xfe")


def routing(entries):
    body = b"".join(struct.pack("<HHBBH", 0, flags, itype, 0, 0) for flags, itype in entries)
    return bytes([0x08, 0x42]) + body.ljust(64, b"\0")


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("input-kind", bytes([0x01, 0x04, 0x03, 0x00]))
write("input-kind-header-only", bytes([0x01, 0x02, 0x02, 0x03, 0xAA]))
write("input-kind-overrun", bytes([0x01, 0x04, 0x01, 0x00, 0x01, 0x08, 0x03]))
write("zero-length", bytes([0x03, 0x00, 0x01, 0x04, 0x03, 0x00]))
write("master-gain", bytes([0x03, 0x06, 0x10, 0x20, 0x01, 0x00]) + bytes([0x01, 0x04, 0x02, 0x00]))
write("components", record4(True, 0x1234, b"Top") + b"\xff" + bytes([0x02, 0x03, 0xAA]) + record4(False, 9, b"ABCDEFGHIJKLMNOPQR"))
write("two-records-4", record4(True, 1, b"One") + record4(True, 2, b"Two"))
write("routing", routing([(1, 3), (0, 7), (1, 10)]))
write("routing-chain", routing([(1, 11), (1, 8)]) + b"\xff" + routing([(1, 14), (1, 9), (1, 5)]))
write("routing-cut", routing([(1, 3)])[:30])
