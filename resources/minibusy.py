#!/usr/bin/python3
"""Writes the small animated busy indicator: eight dots on a ring, one lit per frame (16 x 16, GIF89a)."""
import math
import struct
import sys

SIZE = 16
FRAMES = 8
PALETTE = [(0, 0, 0), (110, 110, 110), (255, 201, 0), (0, 0, 0)]  # 0 is transparent


def frame(lit, size=SIZE, frames=FRAMES, ring=5.5, dot=2.2):
    """Colour 2 for the lit dot, 1 for the others; ring is the ring's radius, dot a dot's radius squared."""
    pixels = [0] * (size * size)
    centre = (size - 1) / 2
    for i in range(frames):
        angle = 2 * math.pi * i / frames
        cx = centre + ring * math.cos(angle)
        cy = centre + ring * math.sin(angle)
        for y in range(size):
            for x in range(size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= dot:
                    pixels[y * size + x] = 2 if i == lit else 1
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


def write_gif(path, size=SIZE, frames=FRAMES, ring=5.5, dot=2.2, palette=PALETTE, delay=10):
    """One frame per dot, delay in hundredths of a second; the palette has four colours, 0 transparent."""
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", size, size, 0xF1, 0, 0)  # global table of 4 colours
    for r, g, b in palette:
        data += bytes([r, g, b])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for lit in range(frames):
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay, 0, 0)  # restore background, transparent 0
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += lzw(frame(lit, size, frames, ring, dot))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def main(path):
    write_gif(path)


if __name__ == "__main__":
    main(sys.argv[1])
