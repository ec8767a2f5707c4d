#!/usr/bin/python3
"""Beam blobs as the optimiser stores them, written independently of the reader: a cereal portable binary
archive (first byte 1 little-endian, 0 big-endian; class versions as uint32 before the first record of each
type), compressed like qCompress (4-byte big-endian length, zlib stream), as Base64 text.

  beam_blob.py DIR          writes the fuzz seeds into DIR
  beam_blob.py case NAME    prints the text of one case
  beam_blob.py fingerprint  reads a JSON system from stdin, prints its fingerprint (QDataStream, MD5, Base64)
  beam_blob.py make         reads {"areas": [[id, type]...], "fingerprint": text} from stdin, prints a blob
"""
import base64
import hashlib
import json
import os
import struct
import sys
import zlib

# Distinct values, so that a reader that swaps or skips a member is seen.
FULL = dict(areas=[(7, 0), (3, 1), (9, 2), (7, 2)], value1=11, value2=-22,
            params=dict(i0=5, i1=6, d0=1.5, d1=2.5, d2=3.5, d3=4.5, d4=5.5, b0=False, b1=True, b2=True, b3=False,
                        i2=-7, d5=6.5, b4=False, i3=8, i4=9, b5=True, d6=7.5, d7=8.5, i5=-10, b6=True),
            flags=(True, False, True), fingerprint=b"0123456789abcdefghijklmn", value3=33)


def archive(e, blob_version=1, params_version=1, count=None, fp_length=None, **over):
    v = dict(FULL, **over)
    p = v["params"]
    out = bytes([1 if e == "<" else 0])
    out += struct.pack(e + "I", blob_version)
    out += struct.pack(e + "Q", len(v["areas"]) if count is None else count)
    for key, value in v["areas"]:
        out += struct.pack(e + "ii", key, value)
    out += struct.pack(e + "ii", v["value1"], v["value2"])
    out += struct.pack(e + "I", params_version)
    out += struct.pack(e + "i5d", p["i1"], p["d0"], p["d1"], p["d2"], p["d3"], p["d4"])
    out += struct.pack(e + "4B", p["b0"], p["b1"], p["b2"], p["b3"])
    out += struct.pack(e + "i3di", p["i2"], p["d5"], p["d6"], p["d7"], p["i5"])
    out += struct.pack(e + "B", p["b6"])
    if params_version >= 1:
        out += struct.pack(e + "iBiiB", p["i0"], p["b4"], p["i3"], p["i4"], p["b5"])
    out += struct.pack(e + "I", 0)
    out += struct.pack(e + "3B", *v["flags"])
    fp = v["fingerprint"]
    out += struct.pack(e + "Q", len(fp) if fp_length is None else fp_length) + fp
    if blob_version >= 1:
        out += struct.pack(e + "i", v["value3"])
    return out


def text(data, declared=None):
    packed = struct.pack(">I", len(data) if declared is None else declared) + zlib.compress(data)
    return base64.b64encode(packed).decode("ascii")


def cases():
    le = archive("<")
    return {
        "le": text(le),
        "be": text(archive(">")),
        "params0": text(archive("<", blob_version=0, params_version=0)),
        "truncated": text(le[:40]),
        "empty": "",
        "count40": text(archive("<", count=1 << 40)),
        "fplength40": text(archive("<", fp_length=1 << 40)),
        "declared31": text(le, declared=1 << 31),
        # The reader's bound: 16 MiB is read, a byte more refused.
        "declared16m": text(le, declared=16 << 20),
        "declared16m1": text(le, declared=(16 << 20) + 1),
        "garbage": "not*base64 at all",
        "onlyignored": text(archive("<", areas=[(4, 2)])),
    }


def fingerprint(system):
    """system: position [x,y,z], dir_phi, parts [[angle, id]], areas [[id, type, null | [object_type, [x,y,z],
    [[x,y,z]...]]]] in increasing id order. Values are written as the program holds them (floats as float32)."""
    f32 = lambda x: struct.unpack("f", struct.pack("f", x))[0]
    qstring = lambda s: struct.pack(">I", 2 * len(s)) + s.encode("utf-16-be")
    out = b"".join(struct.pack(">d", f32(x)) for x in system["position"]) + struct.pack(">d", f32(system["dir_phi"]))
    for angle, pid in system["parts"]:
        out += struct.pack(">id", 10, angle) + qstring(pid)
    for aid, atype, area in system["areas"]:
        if atype == 2:
            continue
        if area is None:
            out += struct.pack(">I", 6) + b"\nFAIL\0" + struct.pack(">i", aid)
            continue
        otype, pos, vertices = area
        out += struct.pack(">iii", 10, atype, otype) + b"".join(struct.pack(">d", f32(x)) for x in pos)
        out += struct.pack(">i", len(vertices))
        for v in vertices:
            out += b"".join(struct.pack(">d", f32(x)) for x in v)
    return base64.b64encode(hashlib.md5(out).digest()).decode("ascii")


if __name__ == "__main__":
    if sys.argv[1] == "case":
        sys.stdout.write(cases()[sys.argv[2]])
    elif sys.argv[1] == "make":
        request = json.load(sys.stdin)
        blob = archive("<", areas=[tuple(a) for a in request["areas"]], fingerprint=request["fingerprint"].encode())
        sys.stdout.write(text(blob))
    elif sys.argv[1] == "fingerprint":
        sys.stdout.write(fingerprint(json.load(sys.stdin)))
    else:
        os.makedirs(sys.argv[1], exist_ok=True)
        for name, value in cases().items():
            with open(os.path.join(sys.argv[1], name), "w") as f:
                f.write(value)
