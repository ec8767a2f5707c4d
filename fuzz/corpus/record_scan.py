#!/usr/bin/env python3
"""Writes the seed corpus of record_scan: device-data blocks of type-length records (tag, length counting the
two, content); 0xFF separates the blocks of one input."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_scan")
os.makedirs(out, exist_ok=True)


def priorities(entries):
    body = b"".join(struct.pack("<HHBBH", gain, flags, itype, 0, thr) for gain, flags, itype, thr in entries)
    return bytes([0x08, 0x42]) + body.ljust(64, b"\0")


def model_info(name, model_id, serial):
    r = bytearray(50)
    r[0], r[1] = 4, 50
    r[2:2 + len(name)] = name
    struct.pack_into("<H", r, 26, model_id)
    r[28] = 1
    struct.pack_into("<H", r, 30, serial)
    return bytes(r).replace(b"\xff", b"\xfe")


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


other = bytes([0x02, 0x06, 1, 2, 3, 4])
write("priorities", other + priorities([(800, 1, 3, 100), (600, 3, 7, 20)]))
write("priorities-twice", priorities([(1, 1, 1, 1)]) + bytes([0x08, 0x0A]) + bytes(8))
write("priorities-truncated", (other + priorities([(800, 1, 3, 100)]))[:40])
write("length-past-end", bytes([0x02, 0xF0, 0, 0, 0x08, 0x42]))
write("zero-length", bytes([0x05, 0x00]) + priorities([]))
write("model-info-two-entries", model_info(b"Speaker A", 3, 77) + b"\xff" + model_info(b"Speaker A", 3, 78))
write("model-info-short", bytes([0x04, 0x10]) + b"short name" + b"\xff" + bytes([0x04, 0x60, 0x41]))
