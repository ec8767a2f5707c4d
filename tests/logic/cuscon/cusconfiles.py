# Writes custom-controller files as cereal's JSON archive lays them out, one per case, into the folder given:
# a complete file and variants of it. Python's json keeps the key order, so the members without key stand
# exactly where each case puts them. Usage: cusconfiles.py FOLDER
import json
import os
import sys


def band(freq, typ, q, gain, active):
    return {"first": {"freq": freq, "type": typ, "q": q, "gain": gain}, "second": active}


def eq(bands):
    if bands is None:
        return {"value0": False}
    return {"value0": True, "value1": bands}


def connection(uid, address):
    return {"deviceUniqueId": uid, "address": address}


def control(name, typ, connections, default_eq):
    return {"name": name, "type": typ, "connections": connections, "defaultValueEq": default_eq}


def value(typ, val, bypass=False):
    v = {"type": typ}
    if val is not None:
        v["value"] = val
    v["isBypass"] = bypass
    return v


def base():
    controls = [
        control("Level", 0, [connection(5, "/device/input[1]/gain"), connection(3, "/device/input[1]/gain")],
                eq(None)),
        control("Delay", 1, [connection(5, "/device/output[2]/delay")], eq(None)),
        control("Mute", 2, [connection(3, "/device/output[0]/mute")], eq(None)),
        control("Meter", 3, [], eq(None)),
        control("Tone", 4, [connection(5, "/device/input[0]/eq[3]")],
                eq([band(120.0, 5, 0.7, 3.5, True), band(8000, 4, 2.0, -1.25, False)])),
    ]
    # The first object of each class carries its version.
    controls[0] = {"cereal_class_version": 0, **controls[0]}
    controls[0]["connections"][0] = {"cereal_class_version": 0, **controls[0]["connections"][0]}
    controls[0]["defaultValueEq"] = {"cereal_class_version": 0, **controls[0]["defaultValueEq"]}
    controls[4]["defaultValueEq"]["value1"][0]["first"] = {"cereal_class_version": 0,
                                                           **controls[4]["defaultValueEq"]["value1"][0]["first"]}
    definition = {
        "cereal_class_version": 1,
        "id": "FOH-ctl",
        "controls": controls,
        "displayName": "Front of house",
        "dataSources": [5, 3, 5],
        "nDevicesInvolved": 2,
        "value0": False,
        "value1": True,
        "value2": 0xAB123456,
    }
    values = [
        value(0, {"cereal_class_version": 0, "isMute": True, "gain": -6.5}),
        value(1, 480, True),
        value(2, True),
        value(3, None),
        value(4, eq([band(100.0, 5, 0.5, 2.0, True), band(9000.5, 4, 1.5, -3.0, True)])),
    ]
    values[0] = {"cereal_class_version": 0, **values[0]}
    return {"CusConDefinition": definition,
            "CusConValues": {"cereal_class_version": 0, "isBypass": True, "ctlValues": values}}


def reordered(obj, keys):
    """The object with the keys given first, in that order, then the rest as they stand."""
    out = {k: obj[k] for k in keys}
    out.update({k: v for k, v in obj.items() if k not in out})
    return out


cases = {}
cases["complete"] = base()

d = base()
del d["CusConValues"]
cases["definition-only"] = d

d = base()
d["CusConDefinition"]["cereal_class_version"] = 0
cases["version-0"] = d

d = base()
dfn = d["CusConDefinition"]
dfn["controls"][0] = reordered(dfn["controls"][0], ["defaultValueEq", "connections", "type", "cereal_class_version",
                                                    "name"])
# Keyed members in another order; the members without key still follow "nDevicesInvolved", under other keys.
d["CusConDefinition"] = {"dataSources": dfn["dataSources"], "controls": dfn["controls"],
                         "displayName": dfn["displayName"], "cereal_class_version": 1, "id": dfn["id"],
                         "nDevicesInvolved": 2, "x": False, "y": True, "z": 0xAB123456}
vals = d["CusConValues"]
vals["ctlValues"][0] = reordered(vals["ctlValues"][0], ["isBypass", "value", "type"])
d["CusConValues"] = reordered(vals, ["ctlValues", "isBypass"])
cases["reordered"] = d

d = base()
dfn = d["CusConDefinition"]
flags = {k: dfn.pop(k) for k in ("value0", "value1", "value2")}
d["CusConDefinition"] = {**flags, **dfn}
cases["flags-before-count"] = d

d = base()
d["CusConDefinition"]["controls"][0]["defaultValueEq"] = {"value0": False, "cereal_class_version": 0}
cases["eq-flag-before-version"] = d

d = base()
del d["CusConDefinition"]["controls"][0]["cereal_class_version"]
d["CusConDefinition"]["controls"][1] = {"cereal_class_version": 0, **d["CusConDefinition"]["controls"][1]}
cases["first-control-unversioned"] = d

d = base()
del d["CusConDefinition"]["controls"][0]["connections"][0]["cereal_class_version"]
cases["first-connection-unversioned"] = d

d = base()
del d["CusConDefinition"]["controls"][4]["defaultValueEq"]["value1"][0]["first"]["cereal_class_version"]
cases["first-band-unversioned"] = d

d = base()
del d["CusConValues"]["ctlValues"][0]["cereal_class_version"]
cases["first-value-unversioned"] = d

d = base()
del d["CusConValues"]["ctlValues"][0]["value"]["cereal_class_version"]
cases["first-gain-unversioned"] = d

d = base()
d["CusConValues"]["ctlValues"].pop()
cases["values-one-short"] = d

d = base()
d["CusConValues"]["ctlValues"][2]["type"] = 1
d["CusConValues"]["ctlValues"][2]["value"] = 7
cases["values-type-mismatch"] = d

d = base()
d["CusConValues"]["ctlValues"][4]["value"] = eq([band(100.0, 5, 0.5, 2.0, True)])
cases["values-band-count-mismatch"] = d

d = base()
d["CusConValues"]["ctlValues"][3] = value(7, None)
cases["value-type-7"] = d

d = base()
d["CusConValues"]["ctlValues"][1]["value"] = 480.5
cases["delay-not-int"] = d

d = base()
d["CusConDefinition"]["controls"][4]["defaultValueEq"] = eq(None)
d["CusConValues"]["ctlValues"][4]["value"] = eq(None)
cases["eq-without-list"] = d

d = base()
d["CusConValues"]["ctlValues"][4]["value"] = eq(None)
cases["eq-value-without-list"] = d

d = base()
d["CusConDefinition"]["controls"][4]["type"] = 0x104
d["CusConValues"]["ctlValues"][4]["type"] = 0x104
cases["type-high-bits"] = d

d = base()
d["CusConDefinition"]["controls"][1]["connections"][0]["address"] = "device/output[2]/delay"
cases["address-without-slash"] = d

d = base()
d["CusConDefinition"]["id"] = 12
cases["id-not-string"] = d

d = base()
d["CusConDefinition"]["controls"][0]["connections"][1]["deviceUniqueId"] = -3
cases["negative-unique-id"] = d

d = base()
del d["CusConDefinition"]
cases["no-definition"] = d

os.makedirs(sys.argv[1], exist_ok=True)
for name, doc in cases.items():
    with open(os.path.join(sys.argv[1], name + ".cuscon"), "w") as f:
        json.dump(doc, f, indent=4)
# The complete file padded with blanks to the size limit, and one byte over it.
text = json.dumps(base(), indent=4)
for name, size in (("largest", 1 << 20), ("one-byte-over", (1 << 20) + 1)):
    with open(os.path.join(sys.argv[1], name + ".cuscon"), "w") as f:
        f.write(text + " " * (size - len(text)))
with open(os.path.join(sys.argv[1], "empty.cuscon"), "w"):
    pass
with open(os.path.join(sys.argv[1], "array.cuscon"), "w") as f:
    json.dump([base()], f)
with open(os.path.join(sys.argv[1], "deep.cuscon"), "w") as f:
    f.write('{"CusConDefinition":' + "[" * 100000 + "]" * 100000 + "}")
