#!/usr/bin/env python3
"""Writes the seed corpus of update_versions: version lists as an update server sends them, valid and hostile."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "update_versions")
os.makedirs(out, exist_ok=True)


def version(name, files=(), installer=False, message=""):
    v = {"name": name, "description": ["notes of " + name], "description_designer": ["d"],
         "description_qem": ["q"], "files_changed": list(files)}
    if installer:
        v["installer_required"] = True
    if message:
        v["message"] = message
    return v


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


valid = [version("0.9", ["old.dll"]), version("1.0", ["a.dll"]), version("1.1", ["a.dll", "sub/b.zox"]),
         version("1.2", ["a.dll"], True, "Please update")]
text = json.dumps(valid)
write("valid.json", text)
write("truncated.json", text[: len(text) // 2])
write("not-an-array.json", json.dumps({"name": "1.1"}))
write("mixed.json", json.dumps([version("1.0"), 7, "1.1", None, version("", ["x"]), version("1.1", ["", "c"])]))
write("hostile.json", json.dumps([version("1.0"), version("1.1", ["../x", "/etc/x", "\\x", "http:x", "a\u0001"]),
                                  version("../up", ["y"]), version("file:", ["z"])]))
write("wrong-types.json", json.dumps([version("1.0"), {"name": 2, "files_changed": "a", "installer_required": "yes",
                                                       "description": [1, {}]}]))
write("repeated-current.json", json.dumps([version("1.0"), version("1.0", ["a"]), version("1.1", ["b"])]))
# A name ending in "." gives the catalogue key "cats/11..cat": no ".." part, nothing climbs out.
write("version-name-ending-in-dot.json", json.dumps([version("1.0"), version("11.", ["sub/b.zox"])]))
