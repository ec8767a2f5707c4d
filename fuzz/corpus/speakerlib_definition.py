#!/usr/bin/env python3
"""Writes the seed corpus of speakerlib_definition: deciphered package definitions, valid and damaged."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "speakerlib_definition")
os.makedirs(out, exist_ok=True)


def base(**extra):
    d = {"speaker_components": [], "speaker_systems": [], "wbx_id": "acme.line", "version": 2, "vendor_id": 3,
         "filters": [], "measurements": []}
    d.update(extra)
    return d


def eq(t, f, g, q):
    return {"strategy": "eq", "type": t, "freq": f, "gain": g, "q": q}


def iir(t, f, c, o):
    return {"strategy": "iir", "type": t, "freq": f, "char": c, "order": o}


filters = [
    dict(eq(4, 1000, -3, 2), filter_id="peak"),
    dict(iir(1, 90, "butterworth", 4), filter_id="hp", **{"class": "dsp"}),
    dict(iir(0, 2000, "linkwitz-riley", 4), filter_id="lp"),
    dict(iir(0, 400, "bessel", 10), filter_id="bessel"),
    {"filter_id": "gd", "strategy": "gain_delay", "gain_db": 6, "delay_ms": 1.5, "phase_invert": True},
    {"filter_id": "chain", "class": "dsp", "strategy": "serial",
     "filters": [{"strategy": "gain_delay", "gain_db": -1, "delay_ms": 0.2}, iir(1, 100, "critical", 2),
                 eq(4, 800, 2, 1)]},
    {"filter_id": "nested", "strategy": "serial",
     "filters": [eq(1, 300, 0, 0.7), {"strategy": "serial", "filters": [eq(9, 500, 0, 1)]}]},
    {"filter_id": "m1", "strategy": "measured", "spk": {"file": "m.spk", "channel": 1}},
    {"filter_id": "m0", "strategy": "measured", "spk": {"file": "m.spk", "channel": 0}},
]
limiters = [
    {"limiter_id": "new", "amp_max_power": 1200, "speaker_impedance": 8,
     "bands": [{"power_threshold": 400, "eqs": [eq(3, 60, 0, 0.7)]}],
     "rms_bands": [{"power_threshold": 200, "timeconstant": 0.3, "release_rate": 12, "eq_type": 4, "eq_gain": -6,
                    "eq_q": 1.4, "eq_freq": 900}]},
    {"limiter_id": "old", "amp_max_power": 300, "speaker_impedance": 4,
     "bands": [{"power_threshold": 100, "eq_active": False}], "rms_bands": {}},
]
measurements = [{"measurement_id": "a", "dat_file": "meas/a.dat", "symmetry": "quarter"},
                {"measurement_id": "c", "spk_dir": "meas/c", "symmetry": "axial"}]


def write(name, text):
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


full = json.dumps(base(filters=filters, limiters=limiters, measurements=measurements, format_version=3), indent=1)
write("full.json", full)
write("truncated.json", full[: len(full) // 2])
write("minimal.json", json.dumps(base()))
write("version4.json", json.dumps(base(format_version=4)))
write("ids.json", json.dumps(base(speaker_components=[{"component_id": "~.top"}], frames=[{"component_id": "~x"}])))
write("bad-order.json", json.dumps(base(filters=[dict(iir(0, 0, "linkwitz-riley", 3), filter_id="x")])))
write("huge-order.json", json.dumps(base(filters=[dict(iir(0, 100, "critical", 2000000000), filter_id="x")])))
write("bad-channel.json", json.dumps(base(filters=[{"filter_id": "m", "strategy": "measured",
                                                    "spk": {"file": "m.spk", "channel": 7}}])))
write("bad-spk.json", json.dumps(base(filters=[{"filter_id": "m", "strategy": "measured",
                                                "spk": {"file": "bad.spk", "channel": 0}}])))
write("vendor.json", json.dumps(base(vendor_id=256)))
write("not-an-object.json", "[1, 2]")
write("deep-serial.json", json.dumps(base(filters=[json.loads(
    '{"filter_id": "d", "strategy": "serial", "filters": [' * 1 + '{"strategy": "serial", "filters": [' * 30
    + '{"strategy": "eq", "type": 4, "freq": 1, "gain": 1, "q": 1}' + ']}' * 30 + ']}')])))
xov = {"ddd_signatures": ["AAEC", "not base64!"],
       "manufacturers": [{"id": "m", "name": "M", "product_lines": [
           {"id": "pl", "components": [{"id": "c", "preset_ids": ["a", "b"]}, {"id": "d", "preset_ids": []}]}]}]}
extra = [{"dsp_type_id": 2000, "model_ids": [1, 2, 65537], "index_file": "lib/index.json"}]
write("preset-libs.json", json.dumps(base(xov_preset_lib=xov, extra_preset_libs=extra)))
write("xov-missing-member.json", json.dumps(base(xov_preset_lib={"ddd_signatures": [], "manufacturers": [{}]})))
write("extra-missing-index.json", json.dumps(base(extra_preset_libs=[dict(extra[0], index_file="none.json")])))
write("extra-missing-preset.json", json.dumps(base(extra_preset_libs=[dict(extra[0], index_file="lib/a.xml")])))
