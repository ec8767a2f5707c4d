#!/usr/bin/python3
"""Writes the measurement-import fixtures into the given folder: text curves (a header line and "f;re;im" rows
on the 48 kHz grid), an MLSSA .frq, a CLIO .mls and a CLIO Pocket .crp file, and broken ones.

usage: import_fixtures.py <folder>
"""
import os
import struct
import sys


def text_curve(rows, last=24000.0, footer=""):
    lines = ["Frequency;Real;Imag"]
    for k in range(rows):
        lines.append("%.9g;%.6g;%.6g" % (k * last / (rows - 1), 0.5 + k / 10000.0, -k / 20000.0))
    return "\n".join(lines) + "\n" + footer


def frq(spacing_khz, count, pairs):
    data = struct.pack("<Ifi", 0xFFFFBCDE, spacing_khz, count)
    return data + b"".join(struct.pack("<ff", float(k + 1), -float(2 * k)) for k in range(pairs))


def mls(size, rate, blocks=4):
    header = bytearray(956)
    struct.pack_into("<I", header, 28, 627)
    struct.pack_into("<I", header, 808, size)
    struct.pack_into("<I", header, 816, rate)
    data = b"".join(struct.pack("<%df" % size, *[0.1 * b + 0.01 * i for i in range(size)]) for b in range(blocks))
    return bytes(header) + data


def crp(size, rate):
    header = bytearray(1110)
    struct.pack_into("<IIBII", header, 828, size, rate, 0, 0, size)
    return bytes(header) + struct.pack("<%df" % size, *[1.0 if i == 3 else 0.1 / (i + 1) for i in range(size)])


def main():
    folder = sys.argv[1]
    files = {
        "curve.csv": text_curve(8193).encode(),
        "footer.txt": text_curve(8193, footer="end of data\nsecond line\n").encode(),
        "eight.txt": text_curve(8).encode(),
        "one-line.txt": b"0;1;2",
        "LOUDSPEAKER.FRQ": frq(0.0244140625, 1025, 1025),
        "truncated.frq": frq(0.0244140625, 1025, 1025)[:12 + 8 * 100 + 3],
        "<b>bold.frq": frq(0.0244140625, 1025, 10),
        "speaker.mls": mls(16, 48000),
        "pocket.crp": crp(32, 48000),
        "garbage.spk": b"not a measurement",
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
