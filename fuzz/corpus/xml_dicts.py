#!/usr/bin/env python3
"""Writes the libFuzzer dictionaries of the XML targets from the built-in description files: the item tags as
preset elements (preset_xml.dict) and the description's own elements and values (description_loader.dict).
Long runs pass them with -dict=fuzz/corpus/<target>.dict."""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
zox = os.path.join(here, "..", "..", "resources", "zox")
texts = [open(os.path.join(zox, n), encoding="utf-8").read() for n in sorted(os.listdir(zox)) if n.endswith(".zox")]
tags = sorted({t.strip() for text in texts for t in re.findall(r"<xml-tag>([^<]+)</xml-tag>", text)})
elements = sorted({e for text in texts for e in re.findall(r"<([a-zA-Z][\w-]*)", text)})
types = sorted({t.strip() for text in texts for t in re.findall(r"<type>([^<]+)</type>", text)})


def write(name, entries):
    with open(os.path.join(here, name), "w", encoding="utf-8") as f:
        f.write("# Written by xml_dicts.py from resources/zox.\n")
        for e in entries:
            f.write('"%s"\n' % e.replace("\\", "\\\\").replace('"', '\\"'))


write("preset_xml.dict", [f"<{t}>" for t in tags] + [f"</{t}>" for t in tags]
      + ["<routing-connection>", 'preset-type-id="', "true", "false", "-1", "1e308", "nan"])
write("description_loader.dict", [f"<{e}>" for e in elements] + [f"</{e}>" for e in elements] + tags + types
      + ["<inherit>", "<alt-value0>", "<value0>", "<value99>", "2147483647", "-2147483648"])
