#!/usr/bin/env python3
"""Writes the seed corpus of v1_datagram: byte 0 picks the command in flight (0 read, 1 write of 1000 bytes,
2 plain), then device datagrams, each after its 16-bit little-endian length."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "v1_datagram")
os.makedirs(out, exist_ok=True)

MARKER = bytes.fromhex("DEADBABE0815FF")


def response(seq=1, status=0xC000, mtype=0x2D, answer=b"\0\0", uid=0x1234):
    return struct.pack("<HHIH", mtype, status, uid, seq) + answer


def blocktx(missing):
    return struct.pack("<HQH", 0xFEDC, missing, 0)


def block(i, data):
    return MARKER + bytes([i]) + data


def stream(kind, *datagrams):
    return bytes([kind]) + b"".join(struct.pack("<H", len(d)) + d for d in datagrams)


seeds = {
    "read-three-blocks": stream(0, blocktx(0b111), block(0, bytes(504)), block(2, bytes(100)), block(2, bytes(100)),
                                block(1, bytes(504)), response()),
    "read-out-of-range": stream(0, blocktx(0b11), block(5, bytes(504)), block(0, bytes(700)), block(1, bytes(600)),
                                response(seq=2)),
    "read-sixty-four": stream(0, blocktx(2**64 - 1), block(63, bytes(504)), block(0, bytes(10))),
    "read-empty": stream(0, blocktx(0), response()),
    "write-two-blocks": stream(1, blocktx(0b11), blocktx(0b10), blocktx(1 << 40), blocktx(0), response()),
    "plain-answers": stream(2, response(), response(uid=0x99), response(seq=7, status=0xE000) + b"\0\0",
                            bytes(7), bytes(10)),
    "ping-answers": stream(2, response(mtype=0, answer=b"\x01\0"), response(mtype=0, answer=b"\x02\0"),
                           bytes.fromhex("000100000000000000000000")),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
