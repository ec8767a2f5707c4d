#!/usr/bin/env python3
"""Writes the seed corpus of tftp_request: read and write requests (opcode, name, 0, mode, 0, options) and
acknowledgements, with malformed variants."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tftp_request")
os.makedirs(out, exist_ok=True)
seeds = {
    "rrq-octet": b"\x00\x01firmware.bin\x00octet\x00",
    "rrq-netascii": b"\x00\x01firmware.bin\x00netascii\x00",
    "rrq-options": b"\x00\x01f\x00octet\x00blksize\x001024\x00",
    "wrq": b"\x00\x02firmware.bin\x00octet\x00",
    "ack-1": b"\x00\x04\x00\x01",
    "error": b"\x00\x05\x00\x01oops\x00",
    "short": b"\x00\x01abc",
    "long": b"\x00\x01" + b"x" * 200 + b"\x00octet\x00",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
