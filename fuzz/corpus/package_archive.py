#!/usr/bin/env python3
"""Writes the seed corpus of package_archive: a small package, one that names an entry twice, one of many tiny
entries before the real one, a stored and a deflated entry, a directory entry, an empty archive, and a package
cut short in its directory."""
import io
import os
import warnings
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "package_archive")
os.makedirs(out, exist_ok=True)


def archive(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a duplicate name warns
        with zipfile.ZipFile(buffer, "w", compression) as z:
            for name, content in entries:
                z.writestr(name, content)
    return buffer.getvalue()


small = archive([("speaker_library", b"{}"), ("meas/m.spk", bytes(range(64))), ("cab.json", b"{}")])
files = {
    "small.wbx": small,
    "stored.wbx": archive([("a", b"stored"), ("b", b"")], zipfile.ZIP_STORED),
    "twice.wbx": archive([("a", b"first"), ("b", b"x"), ("a", b"second")]),
    "many.wbx": archive([("pad/%d" % i, b"") for i in range(200)] + [("last", b"found")]),
    "folder.wbx": archive([("meas/", b""), ("meas/m.spk", b"1234")]),
    "empty.wbx": archive([]),
    "cut.wbx": small[: len(small) - 30],
}
for name, content in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)
