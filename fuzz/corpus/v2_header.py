#!/usr/bin/env python3
"""Writes the seed corpus of v2_header: V2 messages (12-byte header, payload) as devices send them."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "v2_header")
os.makedirs(out, exist_ok=True)

RES, EXP, REQ, ERR, BLS, BLO, WAI, NTF, ANS = (1 << b for b in range(9))


def msg(mtype, flags, uid=0x1234, seq=1, cpnt=0, action=0, payload=b""):
    return struct.pack("<BBHIHBB", mtype, 1, flags, uid, seq, cpnt, action) + payload


seeds = {
    "empty-header": msg(0, 0, uid=0, seq=0),
    "poll-answer": msg(0, RES, payload=bytes(4)),
    "error-busy-detail": msg(6, RES | ERR, payload=struct.pack("<I", 0x00010003)),
    "error-short": msg(6, RES | ERR, payload=b"\x03\x00"),
    "block-start": msg(6, RES | EXP | BLS, payload=struct.pack("<II", 1300, 42)),
    "block": msg(6, RES | EXP | BLO, payload=struct.pack("<HH", 1, 3) + bytes(range(64))),
    "wait": msg(6, RES | WAI, payload=bytes([0, 0, 0x2C, 0x01])),
    "notification": msg(10, NTF | ANS, action=7, payload=b"\x01\x00\x00\x00"),
    "all-flags": msg(0xFF, 0x1FF, uid=0xFFFFFFFF, seq=0xFFFF, cpnt=255, action=255, payload=b"\xff" * 8),
    "truncated": msg(6, RES)[:7],
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
