#!/usr/bin/python3
"""Writes the small animated busy indicator: eight dots on a ring, one lit per frame (16 x 16, GIF89a)."""
import math
import struct
import sys

SIZE = 16
FRAMES = 8
PALETTE = [(0, 0, 0), (110, 110, 110), (255, 201, 0), (0, 0, 0)]  # 0 is transparent


def frame(lit):
    pixels = [0] * (SIZE * SIZE)
    for i in range(FRAMES):
        angle = 2 * math.pi * i / FRAMES
        cx = 7.5 + 5.5 * math.cos(angle)
        cy = 7.5 + 5.5 * math.sin(angle)
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 2.2:
                    pixels[y * SIZE + x] = 2 if i == lit else 1
    return pixels


def lzw(pixels):
    # Fixed 3-bit codes: a clear code after every two literals keeps the code table from growing.
    codes = []
    for i, p in enumerate(pixels):
        if i % 2 == 0:
            codes.append(4)
        codes.append(p)
    codes.append(5)
    out, acc, nbits = bytearray(), 0, 0
    for c in codes:
        acc |= c << nbits
        nbits += 3
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes([2]) + bytes(blocks) + b"\x00"


def main(path):
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", SIZE, SIZE, 0xF1, 0, 0)  # global table of 4 colours
    for r, g, b in PALETTE:
        data += bytes([r, g, b])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for lit in range(FRAMES):
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, 10, 0, 0)  # restore background, 100 ms, transparent 0
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        data += lzw(frame(lit))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
