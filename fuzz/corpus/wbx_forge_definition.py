#!/usr/bin/env python3
"""Writes the seed corpus of wbx_forge_definition: package definitions with and without balloon folders."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wbx_forge_definition")
os.makedirs(out, exist_ok=True)


def definition(measurements):
    return {"wbx_id": "acme.a", "vendor_id": 3, "version": 1, "speaker_components": [], "speaker_systems": [],
            "filters": [], "measurements": measurements}


def write(name, value):
    text = value if isinstance(value, str) else json.dumps(value, indent=1)
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


balloons = definition([{"measurement_id": "a", "spk_dir": "bal/top"}, {"measurement_id": "b", "dat_file": "b.dat"},
                       7, {"measurement_id": "c", "spk_dir": "bal/top"}])
write("balloons.json", balloons)
write("no-balloons.json", definition([{"measurement_id": "a", "dat_file": "a.dat"}]))
write("escaping.json", definition([{"spk_dir": "a/../../x"}, {"spk_dir": "/etc"}]))
write("dotted.json", definition([{"spk_dir": "./a/./b/"}, {"spk_dir": "a/../b"}, {"spk_dir": "..a"}]))
write("not-a-string.json", definition([{"spk_dir": 5}]))
write("no-array.json", {"measurements": {"spk_dir": "x"}})
write("truncated.json", json.dumps(balloons)[:70])
write("not-an-object.json", "[1, 2]")
