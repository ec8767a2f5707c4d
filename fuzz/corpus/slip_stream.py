#!/usr/bin/env python3
"""Writes the seed corpus of slip_stream: byte 0 is the piece size - 1 in which the bytes reach the decoder, then
the serial byte stream."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slip_stream")
os.makedirs(out, exist_ok=True)


def checksum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack(">%dH" % (len(b) // 2), b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return s


def frame(payload, src=5001, dst=5002, check=True):
    f = struct.pack(">HHHH", src, dst, 8 + len(payload), 0) + payload
    if check:
        c = (~checksum(f)) & 0xFFFF or 0xFFFF
        f = f[:6] + struct.pack(">H", c) + f[8:]
    return f


def slip(f):
    return b"\xc0" + f.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


v2 = struct.pack("<BBHIHBB", 2, 1, 1, 0x4321, 1, 0, 0)
seeds = {
    "one-frame": bytes([255]) + slip(frame(v2)),
    "escapes": bytes([0]) + slip(frame(b"\xc0\xdb" + v2)) + b"\xdb\xc0",
    "unchecked": bytes([3]) + slip(frame(v2, check=False)),
    "other-port": bytes([255]) + slip(frame(v2, dst=5001)),
    "garbage": bytes([7]) + b"\x01\x02\xc0\xc0\xc0" + slip(frame(b"")) + b"\xdb\x41\xc0",
    "long": bytes([255]) + b"\xc0" + b"x" * 70000 + slip(frame(v2)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
