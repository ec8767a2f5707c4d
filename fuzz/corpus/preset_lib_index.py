#!/usr/bin/env python3
"""Writes the seed corpus of preset_lib_index: index files of extra preset libraries, valid and damaged."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "preset_lib_index")
os.makedirs(out, exist_ok=True)


def change(kind, pid, fnam="p.xml", checksum="c0", new_id=None):
    c = {"fnam": fnam, "change": kind, "checksum": checksum, "id": pid}
    if new_id is not None:
        c["new_id"] = new_id
    return c


def version(v, changes, description=None):
    e = {"lib_version": v, "presets": changes}
    if description is not None:
        e["description"] = description
    return e


def write(name, index):
    text = index if isinstance(index, str) else json.dumps(index, indent=1)
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


full = {"changelog": [
    version(0, [change("add", "p", "p.xml", "1"), change("add", "q", "q.xml", "2"), change("add", "s", "s.xml")],
            ["first release"]),
    version(1, [change("remove", "p"), change("replace", "q", "q2.xml", "3", "r")]),
    version(5, [change("replace", "r", "r.xml", "4"), change("add", "p", "p.xml", "5")], ["two", "lines"]),
]}
write("full.json", full)
write("truncated.json", json.dumps(full)[:90])
write("empty.json", {"changelog": []})
write("repeated-version.json", {"changelog": [version(1, []), version(1, [])]})
write("falling-version.json", {"changelog": [version(3, []), version(2, [])]})
write("unknown-remove.json", {"changelog": [version(1, [change("remove", "gone")])]})
write("unknown-replace.json", {"changelog": [version(1, [change("add", "a")]),
                                             version(2, [change("replace", "a", new_id="b")]),
                                             version(3, [change("replace", "a")])]})
write("unknown-type.json", {"changelog": [version(1, [change("move", "a")])]})
write("bad-description.json", {"changelog": [version(1, [], [1, 2])]})
write("not-an-object.json", "[1]")
