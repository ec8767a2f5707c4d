#!/usr/bin/env python3
"""Writes the seed corpus of instance_lock: lock files as a start may find them."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "instance_lock")
os.makedirs(out, exist_ok=True)

seeds = {
    "running.lock": b"4242\nvm\nrunning\n",
    "quitting.lock": b"4242\nvm\nquitting\n",
    "own-pid-namespace.lock": b"1\nvm\nrunning\n",
    "another-host.lock": b"4242\nelsewhere.example\nrunning\n",
    "older-version.lock": b"4242\nost\nvm\n3d1219c7c4c5404aaa1f6d2a48adfda\nboot-id\n",
    "empty.lock": b"",
    "no-newline.lock": b"4242",
    "negative.lock": b"-17\n\nquitting",
    "huge-pid.lock": b"99999999999999999999999999\nvm\nrunning\n",
    "binary.lock": bytes(range(256)),
    "longer-than-read.lock": b"4242\n" + b"h" * 1100 + b"\nquitting\n",
    "invalid-utf8.lock": b"4242\n\xff\xfe\xc3\nquitting\n",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
