#!/usr/bin/env python3
"""Writes the seed corpus of device_answers: byte 0 a device type id (low byte), then an answer: device-data
answers (flags, entry, extension), active-preset payloads and preset-list blocks with and without version
information."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "device_answers")
os.makedirs(out, exist_ok=True)


def entry(name=b"Amp"):
    e = bytearray(68)
    e[0] = 0x9A
    e[33:33 + len(name)] = name
    return bytes(e)


def rec26(i, name):
    return struct.pack("<BBB23s", i, 1, 0, name)


seeds = {
    "device-data-v2": bytes([0x30]) + bytes(2) + entry() + b"ext",
    "device-data-long-name": bytes([0x30]) + bytes(2) + entry(b"n" * 35),
    "active-preset-banks": bytes([0x30]) + bytes([0, 0x0E, 5, 3, 2, 7]),
    "list-26": bytes([0x10]) + bytes([0, 0, 0xFF, 0xFF]) + rec26(1, b"One") + rec26(2, b"Two") + bytes(5),
    "list-version-6": bytes([0x30]) + bytes([0x40, 0, 2, 0, 6, 9, 0, 0, 0, 0]) + rec26(3, b"Three"),
    "list-32": bytes([0x30]) + bytes([0x50, 0, 1, 0, 4, 1, 0, 0]) + bytes(64),
    "list-version-cut": bytes([0x30]) + bytes([0x40, 0, 0, 0, 200, 1, 0]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
