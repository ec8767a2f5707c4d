#!/usr/bin/env python3
"""Writes the seed corpus of v2_engine: byte 0 picks the command in flight (0 write of 1300 bytes, 1 read, 2 plain),
then device datagrams, each after its 16-bit little-endian length (length 0 cancels)."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "v2_engine")
os.makedirs(out, exist_ok=True)

RES, EXP, REQ, ERR, BLS, BLO, WAI, NTF, ANS = (1 << b for b in range(9))


def msg(flags, seq=1, payload=b"", action=0, mtype=6):
    return struct.pack("<BBHIHBB", mtype, 1, flags, 0x1234, seq, 0, action) + payload


def stream(kind, *datagrams):
    return bytes([kind]) + b"".join(struct.pack("<H", len(d)) + d for d in datagrams)


def request(a, n):
    return msg(RES | EXP | BLO, payload=struct.pack("<HH", a, n))


def block(b, n, data):
    return msg(RES | EXP | BLO, payload=struct.pack("<HH", b, n) + data)


seeds = {
    "write-all-blocks": stream(0, *(request(a, 3) for a in range(4)), msg(RES)),
    "write-out-of-order": stream(0, request(1, 3), request(0, 3), request(0, 3), msg(RES | WAI, payload=b"\0\0\x05\0")),
    "write-cancel": stream(0, request(0, 3), b""),
    "read-three-blocks": stream(1, msg(RES | EXP | BLS, payload=struct.pack("<I", 1300)),
                                block(0, 3, bytes(512)), block(0, 3, bytes(512)), block(1, 3, bytes(512)),
                                block(2, 3, bytes(276))),
    "read-empty": stream(1, msg(RES | EXP | BLS, payload=struct.pack("<I", 0))),
    "read-exceeds-total": stream(1, msg(RES | EXP | BLS, payload=struct.pack("<I", 700)),
                                 block(0, 2, bytes(600)), block(1, 2, bytes(512)), msg(RES, seq=2)),
    "read-zero-blocks": stream(1, msg(RES | EXP | BLS, payload=struct.pack("<I", 100)), block(0, 0, bytes(10))),
    "plain-wait-answer": stream(2, msg(RES | WAI, payload=b"\0\0\x2c\x01"), msg(RES | ANS, action=3),
                                msg(NTF | ANS, action=4, mtype=10), msg(RES | ERR, payload=b"\x03\0\x01\0")),
    "other-device": stream(2, msg(RES, seq=9), struct.pack("<BBHIHBB", 6, 1, RES, 0x5678, 1, 0, 0)),
    "short-messages": stream(0, msg(RES | WAI), msg(RES | BLS), msg(RES | BLO, payload=b"\1"), b"\x06\x01"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
