#!/usr/bin/env python3
"""Writes the seed corpus of text_curve_import: two setting bytes (header lines; separator, decimal mark, layout,
footer flag) and a small curve file, valid and broken."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text_curve_import")
os.makedirs(out, exist_ok=True)

COMMA, SEMICOLON, SPACE = 0, 1, 2
DECIMAL_COMMA, FOOTER = 4, 32


def settings(header, sep, layout=0, flags=0):
    return bytes([header, sep | (layout << 3) | flags])


def rows(n=9, last=24000.0, sep=";", first=0.0, decimal="."):
    step = (last - first) / (n - 1)
    lines = []
    for k in range(n):
        cells = ["%.9g" % (first + k * step), "%.6g" % (1.0 + k / 100.0), "%.6g" % (-k / 100.0)]
        lines.append(sep.join(c.replace(".", decimal) for c in cells))
    return "\n".join(lines) + "\n"


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


header = "Frequency;Real;Imag\n"
write("ready-semicolon", settings(1, SEMICOLON) + (header + rows()).encode())
write("ready-comma-khz", settings(1, COMMA) + ("f,re,im\n" + rows(last=24.0, sep=",")).encode())
write("ready-space-crlf", settings(0, SPACE, 1) + rows(17, 22050.0, " \t").replace("\n", "\r\n").encode())
write("ready-decimal-comma", settings(1, SEMICOLON, 2, DECIMAL_COMMA) + (header + rows(decimal=",")).encode())
write("footer-ignored", settings(1, SEMICOLON, 0, FOOTER) + (header + rows() + "end of data\n1;2\n").encode())
write("footer-refused", settings(1, SEMICOLON) + (header + rows() + "end of data\n").encode())
write("eight-rows", settings(1, SEMICOLON) + (header + rows(8)).encode())
write("not-power-of-two", settings(1, SEMICOLON) + (header + rows(10)).encode())
write("unknown-rate", settings(1, SEMICOLON) + (header + rows(last=19000.0)).encode())
write("offset-start", settings(1, SEMICOLON) + (header + rows(first=3000.0, last=27000.0)).encode())
write("four-cells", settings(1, SEMICOLON) + (header + "1;2;3;4\n" + rows()).encode())
write("blank-first", settings(1, SEMICOLON) + (header + "\n" + rows()).encode())
write("nan-cell", settings(1, SEMICOLON) + (header + rows().replace("\n3000;", "\n3000;nan;")).encode())
write("huge-level", settings(1, SEMICOLON, 2) + (header + rows().replace("\n3000;1.01", "\n3000;900")).encode())
write("latin1-space", settings(0, SPACE) + b"0\xa01 2\n1\x852 3\n")
write("one-line", settings(0, COMMA) + b"0,1,2")
write("empty", settings(0, COMMA))
