#!/usr/bin/env python3
"""Writes the seed corpus of text_fir_import: one setting byte (separator in bits 0-1: line feed, comma,
semicolon; decimal comma in bit 2) and a small coefficient file, valid and broken."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "text_fir_import")
os.makedirs(out, exist_ok=True)

NEWLINE, COMMA, SEMICOLON = 0, 1, 2
DECIMAL_COMMA = 4


def write(name, setting, text):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([setting]) + (text if isinstance(text, bytes) else text.encode("latin-1")))


taps = ["%.7g" % (0.5 ** k * (-1) ** k) for k in range(8)]
write("lines", NEWLINE, "\n".join(taps) + "\n")
write("odd-count", NEWLINE, "\n".join(taps[:5]))
write("crlf-blank-lines", NEWLINE, "\r\n".join(taps[:4]) + "\r\n\r\n\r\n")
write("comma", COMMA, ",".join(taps))
write("semicolon-decimal-comma", SEMICOLON | DECIMAL_COMMA, ";".join(t.replace(".", ",") for t in taps))
write("semicolon-line-ends", SEMICOLON, ";\n".join(taps) + ";\n")
write("decimal-comma-in-c-locale", NEWLINE, "0,5\n0,25\n")
write("inner-blanks", NEWLINE, "  1.5e-3 \n\t-2  \n")
write("nan", NEWLINE, "0.1\nnan\n0.2\n")
write("inf", NEWLINE, "0.1\n-inf\n")
write("beyond-float", NEWLINE, "1e39\n")
write("word", COMMA, "0.1,abc,0.3")
write("latin1", NEWLINE, b"0.1\n\xa00.2\xa0\n\xe90.3\n")
write("empty", NEWLINE, "")
write("separators-only", COMMA, ",,,\n,")
