#!/usr/bin/env python3
"""Writes the seed corpus of monitoring_data: monitoring payloads (format, counts, item descriptors, items, levels,
per-output records), valid ones and cut or oversized-count variants."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "monitoring_data")
os.makedirs(out, exist_ok=True)


def payload(inputs, outputs, items=(), records=False):
    descs = list(items) + ([(4, b"")] if records else [])
    head = struct.pack("<BBBB", 1, len(inputs), len(outputs), len(descs))
    head += b"".join(struct.pack("<BB", tag, len(data)) for tag, data in descs)
    body = b"".join(data for _, data in descs)
    levels = struct.pack("<%df" % (len(inputs) + len(outputs)), *inputs, *outputs)
    recs = b"".join(struct.pack("<ffB3x", 0.5, 0.25, 100) for _ in outputs) if records else b""
    return head + body + levels + recs


summary = struct.pack("<BBxxfff", 200, 51, 0.5, 0.25, 2.0)
seeds = {
    "levels-only": payload([1.0], [0.5]),
    "summary": payload([], [0.75, 0.125], [(2, summary)]),
    "summary-and-records": payload([0.1] * 4, [0.2] * 4, [(2, summary)], records=True),
    "short-summary": payload([1.0], [1.0], [(2, summary[:12])]),
    "unknown-item": payload([1.0, 0.5], [0.25], [(9, b"abc")]),
    "cut-records": payload([1.0], [1.0, 1.0], records=True)[:-1],
    "huge-counts": struct.pack("<BBBB", 1, 255, 255, 255) + bytes(40),
    "format-zero": b"\x00" + payload([1.0], [1.0])[1:],
    "three-bytes": b"\x01\x01\x01",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
