#!/usr/bin/env python3
"""Writes the seed corpus of cabinet_geometry: cabinet wire frames, valid and broken."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cabinet_geometry")
os.makedirs(out, exist_ok=True)


def write(name, text):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


box = [[[0, 0, 0], [0.4, 0, 0]], [[0.4, 0, 0], [0.4, 0.3, 0]], [[0.4, 0.3, 0], [0, 0.3, 0]],
       [[0, 0.3, 0], [0, 0, 0]], [[0, 0, 0], [0, 0, -0.25]], [[0.4, 0.3, 0], [0.4, 0.3, -0.25]]]
valid = json.dumps({"format_version": 1, "edges": box}, indent=1)
write("box.json", valid)
write("empty.json", json.dumps({"format_version": 1, "edges": []}))
write("truncated.json", valid[: len(valid) // 2])
write("version2.json", json.dumps({"format_version": 2, "edges": box}))
write("no-version.json", json.dumps({"edges": box}))
write("three-points.json", json.dumps({"format_version": 1, "edges": [[[0, 0, 0], [1, 1, 1], [2, 2, 2]]]}))
write("two-coordinates.json", json.dumps({"format_version": 1, "edges": [[[0, 0, 0], [1, 1]]]}))
write("not-numbers.json", json.dumps({"format_version": 1, "edges": [[[0, "a", None], [True, 1, 2]]]}))
write("edges-object.json", json.dumps({"format_version": 1, "edges": {"a": 1}}))
write("not-an-object.json", "[1, 2]")
