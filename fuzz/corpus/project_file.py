#!/usr/bin/env python3
"""Writes the seed corpus of the project_file fuzz target: small project files (512-byte pages) of the layouts
of file versions -1 to 9, one with a .spk blob, one with a definition database's extra column, and cut ones."""

import math
import os
import sqlite3
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "project_file")
os.makedirs(out, exist_ok=True)


def spk(bins):
    # The 256-byte header (as fuzz/corpus/spk_reader.py writes it), then one channel of a delayed Dirac.
    header = bytearray(256)
    struct.pack_into("<idxxB", header, 0, bins, 48000.0, 1)
    header[16] = 1
    struct.pack_into("<d", header, 31, 1.0)
    header = bytes(header)
    re = [math.cos(-math.pi * k * 3 / (bins - 1)) for k in range(bins)]
    im = [math.sin(-math.pi * k * 3 / (bins - 1)) for k in range(bins)]
    return header + struct.pack("<%df" % bins, *re) + struct.pack("<%df" % bins, *im)


def project(name, version, extra=""):
    path = os.path.join(out, name)
    if os.path.exists(path):
        os.remove(path)
    v = max(version, 0)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=512")
    db.execute("CREATE TABLE presets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, xml TEXT NOT NULL%s)"
               % (", pos INTEGER" if v >= 1 else ""))
    meas = ("id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB NOT NULL, offset_ms REAL NOT NULL"
            + (", measurement_voltage REAL NOT NULL DEFAULT 2.83" if v >= 3 else ""))
    db.execute("CREATE TABLE measurements (%s)" % meas)
    db.execute("CREATE TABLE extra_measurements (%s)" % meas)
    cols = ("id INTEGER PRIMARY KEY, file_version INTEGER NOT NULL, device_type_id INTEGER NOT NULL, "
            "spl_range_lo REAL NOT NULL, spl_range_hi REAL NOT NULL, group_delay_range_lo REAL NOT NULL, "
            "group_delay_range_hi REAL NOT NULL")
    row = [1, version, 134, 60, 120, 0, 10]
    if v >= 2:
        cols += ", device_configuration TEXT"
        row.append('{"bridging_mode": 1}')
    if v >= 4:
        cols += ", model_id INTEGER NOT NULL DEFAULT 1, model_name TEXT NOT NULL DEFAULT '', " \
                "vendor_id INTEGER NOT NULL DEFAULT 255"
        row += [7, "Box", 3]
    if v >= 6:
        cols += ", revision INTEGER NOT NULL DEFAULT 0, is_standalone INTEGER NOT NULL DEFAULT 1"
        row += [2, 0]
    if v >= 7:
        cols += ", required_hw_features INTEGER NOT NULL DEFAULT 0"
        row.append(4)
    db.execute("CREATE TABLE project_settings (%s)" % cols)
    db.execute("INSERT INTO project_settings VALUES (%s)" % ",".join("?" * len(row)), row)
    db.execute("INSERT INTO presets (id, name, xml) VALUES (1, 'one', '<?xml version=\"1.0\"?>')")
    db.execute("INSERT INTO measurements (id, name, spk, offset_ms) VALUES (1, 'm', ?, 0.1)", (spk(17),))
    db.execute("INSERT INTO extra_measurements (id, name, spk, offset_ms) VALUES (1, 'e', x'0102', 0)")
    if v >= 5:
        db.execute("CREATE TABLE demo_devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                   "has_analog2 INTEGER NOT NULL, has_aes INTEGER NOT NULL, has_dante INTEGER NOT NULL)")
        db.execute("INSERT INTO demo_devices VALUES (1, 'D', 1, 0, 1)")
    if extra:
        db.executescript(extra)
    db.commit()
    db.close()
    return path


for version in range(-1, 10):
    project("v%d.kyrp" % version, version)
project("ddd.kyrp", 8, "ALTER TABLE project_settings ADD COLUMN ddd_signature BLOB;")
# Schemas that would compute values on every read, and a table name that stands for a view.
project("generated.kyrp", 8, "DROP TABLE measurements; CREATE TABLE measurements (id INTEGER PRIMARY KEY, "
        "name TEXT NOT NULL, spk BLOB AS (zeroblob(1000)), offset_ms REAL NOT NULL, "
        "measurement_voltage REAL NOT NULL DEFAULT 2.83); INSERT INTO measurements (id, name, offset_ms) "
        "VALUES (1, 'm', 0);")
project("generated-version.kyrp", 8, "ALTER TABLE project_settings ADD COLUMN padding BLOB AS (zeroblob(100));")
project("view.kyrp", 8, "ALTER TABLE presets RENAME TO p; CREATE VIEW presets AS SELECT * FROM p;")
with open(project("cut.kyrp", 8), "rb") as f:
    whole = f.read()
with open(os.path.join(out, "cut-half.kyrp"), "wb") as f:
    f.write(whole[: len(whole) // 2])
