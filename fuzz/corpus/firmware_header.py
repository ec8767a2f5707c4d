#!/usr/bin/env python3
"""Writes the seed corpus of firmware_header: tagged headers (family tag, ")FWE"/")FWU"), untagged images with the
magic word at offset 32 and the family words at 128/132, and near misses."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firmware_header")
os.makedirs(out, exist_ok=True)


def image(size, same):
    b = bytearray(b"\x11" * size)
    b[32:36] = struct.pack("<I", 0xDEADBEEF)
    if size >= 136 and not same:
        b[133] = 0x22
    return bytes(b[:size])


seeds = {
    "zek-fwu": b")ZEK)FWU",
    "qib-fwe": b")QIB)FWE" + b"p" * 100,
    "unknown-family": b")ABC)FWE",
    "too-small": b")ZEK)FW",
    "paren-open": b"(ZEK)FWU" + image(40, True)[8:],
    "image-40": image(40, True),
    "image-130": image(130, True),
    "image-differ": image(300, False),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
