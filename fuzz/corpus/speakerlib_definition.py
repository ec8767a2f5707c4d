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

# Measurements, cabinets and components over the fixed package's meas/q.dat, meas/c/ and cab.json.
dat_q = {"measurement_id": "q", "dat_file": "meas/q.dat", "symmetry": "quarter", "angle_step_v_deg": 90,
         "angle_step_h_deg": 90, "n_v_angles": 2, "n_h_angles": 3, "n_freqs": 242, "freq_index_start": -133,
         "freqs_per_oct": 24, "delay_offset": 0, "measurement_voltage": 2.83}
axial_c = {"measurement_id": "c", "spk_dir": "meas/c", "symmetry": "axial", "angle_step_h_deg": 90,
           "angle_v_deg": 0, "measurement_voltage": 2.83}


def part(pid, **extra):
    d = {"component_id": pid, "name": pid, "weight": 20, "cabinet": "cab.json", "next_pivot": [0, 0, -0.3],
         "connections": [{"to": "~.top", "allowed_angles": [0, 2.5, 5], "allowed_angle_names": ["0", "2.5", "5"],
                          "load_limit": 500, "shift": [0, 0, 0.01]},
                         {"to": "~.top", "restrict_to_configuration": "~.frame", "allowed_angles": [1]}]}
    d.update(extra)
    return d


def element(kind, filters=("bypass",), **extra):
    d = {"type": kind, "max_power_aes": 100, "impedance": 8, "filter": list(filters)}
    d.update(extra)
    return d


piston = element("piston", freq_resp_spk="m.spk", radius=0.05)
component = part("~.top", reference_point=[0, 0, 0], filter_settings=["main", "alt"], is_sub=False,
                 type="composite_radiator",
                 elements=[dict(element("piston", ("bypass", "peak"), freq_resp_spk="m.spk", radius=0.05,
                                        name="HF"), repeat={"count": 3, "shift": [0, 0, -0.2]}),
                           element("measured", ("gd", "bypass"), measurement="q", direction=[10, 20, 30]),
                           element("measured", ("bypass", "bypass"), measurement="c"),
                           element("composite", ("bypass", "bypass"),
                                   elements=[element("piston", ("bypass", "bypass"), freq_resp_spk="m.spk",
                                                     radius=0.1)])],
                 dsps=[{"model_id": 7, "adc_in_dbu": 14,
                        "channels": [{"filter": "hp", "limiter": "new", "route": 0, "dac_out_dbu": 10,
                                      "amp_gain": 30},
                                     {"filter": "$hf", "limiter": "old", "route": 1, "dac_out_dbu": 10,
                                      "amp_gain": 30}]}],
                 inputs=[{"route": [0, 1]}, {"route": [2]}])
frame = part("~.frame", frame_category=1, pin_points=[[0, 0.1, 0], [0, 0.2, 0]],
             limit={"number": {"total": 12, "acme.line.top": 4}})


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
write("components.json", json.dumps(base(filters=filters, limiters=limiters, measurements=[dat_q, axial_c],
                                           speaker_components=[component], frames=[frame]), indent=1))
write("repeat.json", json.dumps(base(filters=filters, limiters=limiters, measurements=[dat_q], speaker_components=[
    part("~.r", reference_point=[0, 0, 0], filter_settings=["main"], is_sub=False, type="composite_radiator",
         elements=[dict(piston, repeat={"count": 1000000000, "shift": [0, 0, 0]})])])))
write("steps.json", json.dumps(base(measurements=[dict(dat_q, angle_step_h_deg=0, n_freqs=2147483648)],
                                    speaker_components=[part("~.s", reference_point=[0, 0, 0], filter_settings=["m"],
                                                             is_sub=True, type="single_radiator",
                                                             element=element("measured", measurement="q"))])))
filtersets = [{"filterset_id": "~.fs", "name": "Main", "filtermap": {"hf": "peak", "lo": "hp"}},
              {"filterset_id": "~.fs", "name": "Again", "filtermap": {"hf": "lp", "x": 3}},
              {"filterset_id": "other.set", "name": "Other", "filtermap": {"hf": "lp"}}]
setup = {"setup_id": "s", "name": "S", "filterset": "~.fs",
         "elements": [{"component_id": "~.top", "position": [0, 0, 1], "direction": [0, -5, 0]},
                      {"component_id": "acme.unknown", "position": [0, 0, 0], "direction": [1, 2, 3, 4]}]}
systems = [{"speaker_system_id": "~.line", "name": "Line", "manufacturer": "Acme", "system_category": 0,
            "n_max_components": 12, "n_default_components": 4, "frame_ids": ["~.frame"], "component_ids": ["~.top"]},
           {"speaker_system_id": "~.cluster", "name": "Cluster", "manufacturer": "Acme", "system_category": 1,
            "setups": [setup], "may_flip": True},
           {"speaker_system_id": "~.fixed", "name": "Fixed", "manufacturer": "Acme", "system_category": 2,
            "component_ids": ["~.top", "~.top"]},
           {"speaker_system_id": "~.dsp", "name": "Dsp", "manufacturer": "Acme", "system_category": 3,
            "dsp_type_id": 176, "frame_ids": [], "component_ids": ["~.top"], "filterset_ids": ["~.fs"],
            "filterset_rules": [{"if_contains": {"acme.line.top": 2}, "use_filterset": "other.set"},
                                {"use_filterset": "acme.line.fs"}]},
           {"speaker_system_id": "~.dspcluster", "name": "DspCluster", "manufacturer": "Acme", "system_category": 4,
            "dsp_type_id": 176, "setups": [setup, dict(setup, setup_id="t", filterset="", elements=setup["elements"][:1])]},
           {"speaker_system_id": "~.other", "name": "Other", "manufacturer": "Acme", "system_category": 7}]
write("systems.json", json.dumps(base(filters=filters, limiters=limiters, measurements=[dat_q, axial_c],
                                      filtersets=filtersets, speaker_components=[component], frames=[frame],
                                      speaker_systems=systems), indent=1))
