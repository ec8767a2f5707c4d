#!/usr/bin/env python3
"""Writes the seed corpus of description_loader from the built-in description files: each whole, the base with
byte 0 = 1 (read in place of the base), cut short, and with child counts and value lists far larger than any
file holds."""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
zox = os.path.join(here, "..", "..", "resources", "zox")
out = os.path.join(here, "description_loader")
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def read(name):
    with open(os.path.join(zox, name), "rb") as f:
        return f.read()


for name in sorted(os.listdir(zox)):
    if name.endswith(".zox") and name != "system_base.zox":
        write(name, read(name))
base = read("system_base.zox")
write("base", b"\x01" + base)
write("base-cut", b"\x01" + base[: len(base) // 3])
dsp = read("dsp.zox")
write("dsp-cut", dsp[: len(dsp) // 2])
write("dsp-min-elements-huge", re.sub(rb"<min-elements>\d+<", b"<min-elements>1000000000<", dsp, count=1))
write("dsp-max-below-min", re.sub(rb"<max-elements>\d+<", b"<max-elements>-5<", dsp, count=1))
write("dsp-value-list-far", dsp.replace(b"<value-list>", b"<value-list><value99999999>x</value99999999>", 1))
loop = (b'<?xml version="1.0"?><configuration name="loop"><root-item>configuration</root-item>'
        b"<tree-item-properties><name>C</name><xml-tag>configuration</xml-tag><type>void</type>"
        b"</tree-item-properties><tree-item-properties><name>D</name><xml-tag>device</xml-tag><type>void</type>"
        b"</tree-item-properties><family><parent>configuration</parent><child><xml-tag>device</xml-tag></child>"
        b"</family><family><parent>device</parent><child><xml-tag>device</xml-tag></child></family>"
        b"</configuration>")
write("family-loop", loop)
