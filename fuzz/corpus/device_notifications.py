#!/usr/bin/env python3
"""Writes the seed corpus of device_notifications: a count byte, that many 68-byte device-data entries, a 16-bit
block size and the settings block, then the notification payload (flags, a byte, an optional entry, the
type-length message)."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "device_notifications")
os.makedirs(out, exist_ok=True)


def entry(dti, fw, protection=1):
    return struct.pack("<HBBIHHHIIIBBB4s32sB2s", dti, 24, 0, fw, 1, protection, 0, 0, 0, 0, 0, 1, 0, b"",
                       b"Amp", 0, b"")


def rec(tag, length, body=b""):
    return bytes([tag, length]) + body.ljust(length - 2, b"\0")[:max(length - 2, 0)]


block = (rec(1, 4) + rec(3, 6) + rec(4, 50, b"Old") + struct.pack("<BB8Q", 5, 66, *range(8)))
message = (rec(1, 4, b"\x05") + rec(3, 6, struct.pack("<HH", 900, 0x10)) + rec(4, 50, b"New") +
           struct.pack("<BBIHHB7s", 2, 18, 0x12345678, 0x90, 0xBEEF, 0x2A, b"") +
           struct.pack("<BB8Q", 5, 66, *range(10, 18)) + rec(10, 14, b"\x0f"))


def write(name, entries, blk, payload):
    data = bytes([len(entries)]) + b"".join(entries) + struct.pack("<H", len(blk)) + blk + payload
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


fw = 0x01000203
write("all-records", [entry(140, fw)], block, b"\x01\x00" + message)
write("with-entry", [entry(140, fw), entry(140, 1)], block, b"\x80\x00" + entry(150, fw) + message)
write("type-176", [entry(176, 0)], block, b"\x01\x00" + message)
write("below-gate", [entry(154, 0x0064FFFF)], block, b"\x01\x00" + message)
write("unknown-flags", [entry(140, fw)], block, b"\x02\x00" + message)
write("short", [entry(140, fw)], block, b"\x00\x00" + entry(140, fw)[:60])
write("size-mismatch", [entry(140, fw)], rec(1, 4) + rec(3, 4) + block[8:], b"\x01\x00" + message)
write("incomplete", [entry(140, fw)], block[:-10], b"\x01\x00" + message)
write("duplicate-truncated", [entry(140, fw)], block,
      b"\x01\x00" + rec(1, 4, b"\x06") + rec(1, 4, b"\x05") + rec(3, 6)[:4])
write("oversized", [entry(140, fw)], block, b"\x01\x00" + rec(1, 9, b"\x05") + rec(5, 80))
write("no-block", [entry(140, fw)], b"", b"\x01\x00" + message)
write("empty-data", [], block, b"\x01\x00" + message)
