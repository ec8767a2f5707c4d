#!/usr/bin/env python3
"""Writes the seed corpus of preset_cipher. Byte 0 even: a stored blob follows. Byte 0 odd: bytes 1-6 are XORed
onto the length and CRC fields of the blob that the program's writer makes of the text after byte 7, and byte 7
cuts that many bytes off the blob's end (preset_cipher.cpp)."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "preset_cipher")
os.makedirs(out, exist_ok=True)
text = b'<?xml version="1.0"?>\n<preset type="6500"><device><name>Left</name></device></preset>\n'


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def written(mask=bytes(6), cut=0, plain=text):
    return b"\x01" + mask + bytes([cut]) + plain


write("text", written())
write("empty-text", written(plain=b""))
write("block-sized-text", written(plain=b"0123456789abcdef"))
write("crc-damaged", written(mask=b"\0\0\0\0\x01\0"))
write("length-lies", written(mask=b"\xff\xff\xff\x7f\0\0"))
write("last-block-cut", written(cut=16))
write("one-byte-cut", written(cut=1))
write("blob-header-only", b"\x00" + bytes(16))
write("blob-zero-filled", b"\x00" + bytes(48))
write("blob-short", b"\x00\x05\x00")
write("blob-ragged", b"\x00" + bytes(16) + bytes(range(37)))
