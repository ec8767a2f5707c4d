#!/usr/bin/env python3
"""Writes the seed corpus of json_readers: hardware-parameter files, valid and damaged."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "json_readers")
os.makedirs(out, exist_ok=True)

valid = {
    "preset_limits": [
        {"pti": 100, "vid": 1, "limits": {"/device/output[*]/gain": [-20, 6], "/device/input[*]/delay": [0, 100]}},
        {"pti": 100, "vid": 1, "dti": 134, "mid": 3,
         "limits": {"/device/output[*]/gain": [-10, 3], "/device/output[1]/gain, /device/output[*]/mute": [0, 1]}},
    ],
    "hardware_params": [
        {"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 21.5,
         "amps": {"#2": [{"extgain_db": 26, "dac_out_dbu": 10.85}], "note": "ignored"}},
        {"vid": 1, "dti": 134, "mid": 4, "adc_in_dbu": 18, "name": "vendor.model-1", "pos": [1, 2, 3]},
    ],
}


def write(name, text):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


text = json.dumps(valid, indent=1)
write("valid.json", text)
write("truncated.json", text[: len(text) // 2])
write("empty-tables.json", '{"preset_limits": [], "hardware_params": []}')
write("not-an-object.json", "[1, 2, 3]")
write("bad-interval.json", '{"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a[*]/b": [5, 1, 2]}}], '
                           '"hardware_params": []}')
write("bad-address.json", '{"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a[x]/b[": [0, 1]}}], '
                          '"hardware_params": []}')
write("huge-numbers.json", '{"preset_limits": [{"pti": 1e300, "vid": 99999, "dti": -1, "mid": 70000, '
                           '"limits": {}}], "hardware_params": [{"vid": 1.5, "dti": 2, "mid": 3, '
                           '"adc_in_dbu": "x", "amps": {"#99999999999": []}}]}')
write("deep.json", '{"a": ' * 40 + "1" + "}" * 40)
