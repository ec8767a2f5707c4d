#!/usr/bin/env python3
"""Writes the seed corpus of cuscon_file: the custom-controller files of the reader's tests (a complete file and
its variants: reordered keys, missing versions, mismatched values, unknown value types, bad addresses) and a file
nested deeper than the reader accepts."""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "cuscon_file")
script = os.path.join(here, "..", "..", "tests", "logic", "cuscon", "cusconfiles.py")
os.makedirs(out, exist_ok=True)
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([sys.executable, script, tmp], check=True)
    for name in sorted(os.listdir(tmp)):
        if name != "deep.cuscon":
            shutil.copy(os.path.join(tmp, name), os.path.join(out, name))
with open(os.path.join(out, "deep.cuscon"), "w") as f:
    f.write('{"CusConDefinition":' + "[" * 1100 + "]" * 1100 + "}")
