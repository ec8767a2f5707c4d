#!/usr/bin/env python3
"""Writes the seed corpus of qem_script: design scripts and result files of earlier runs, sound and damaged."""
import json
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qem_script")
os.makedirs(out, exist_ok=True)


def write(name, value):
    text = value if isinstance(value, str) else json.dumps(value, indent=1)
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(text)


def parameter_set(name, **extra):
    s = {"name": name, "speaker_hardware": {"system_id": "acme.line.arr", "component_ids": ["acme.line.f", "~.a"]},
         "delta_zs": [5.0, 0.1], "auto_eq": {"lf_limit": 60, "hf_limit": 18000, "lf_order": 2, "hf_order": 3,
                                             "n_biquads": 6, "shorten_area": False},
         "theta_min": -3, "theta_max": 1.5, "fix_to_pinpoints": True, "prefilter_geom": False,
         "loudness_weight": 10, "prefilter_octaves": True, "sound_area_spacing_dist": 0.5,
         "audiences": [[0.3, 30], [5, 7]]}
    s.update(extra)
    return s


info = {"optim_duration_ms": 17, "optim_duration_prefilter_ms": 2, "optim_options": 81,
        "optim_optionsPrefiltered": 9, "optim_topSolPreFiltDev": 0.25, "optim_thetaHitsLimit": False,
        "optim_geomScoreBest": 1.0, "optim_geomScoreWorst": 3.0, "optim_scoreL": 0.9, "optim_scoreD": 2.0,
        "optim_scoreT": 1.5}
write("script.json", {"scripttype": 0, "parameters": [parameter_set("Hall A"), parameter_set("../up")]})
write("geom.json", {"scripttype": 0, "parameters": [parameter_set("g", prefilter_geom=True, pf_geom_threshold=0,
                                                                   pf_geom_n_scores_min=5, pf_geom_n_scores_max=50)]})
write("hostile-name.json", {"scripttype": 0, "parameters": [parameter_set("a/b\\c\n\t:*?")]})
write("bad-audience.json", {"scripttype": 0, "parameters": [parameter_set("x", audiences=[[1, 2, 3], "x"])]})
write("scripttype-1.json", {"scripttype": 1, "parameters": []})
write("result.json", {"name": "Hall A", "results": [dict(info, angles=[0, 2, -0.5]), dict(info, angles=[])]})
write("result-damaged.json", {"name": "x", "results": [dict(info, angles="no"), 5, {"angles": [1]}]})
write("truncated.json", json.dumps({"scripttype": 0, "parameters": [parameter_set("t")]})[:120])
# A backslash before a byte that is no character: Qt's reader decodes it to half a surrogate pair.
with open(os.path.join(out, "undecodable-name.json"), "wb") as f:
    f.write(json.dumps({"scripttype": 0, "parameters": [parameter_set("NAME")]}).encode()
            .replace(b"NAME", b"t5\\\x95/../../x"))
