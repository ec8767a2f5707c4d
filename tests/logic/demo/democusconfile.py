# Writes a custom-controller file for the demo folder, laid out as cereal's JSON archive: one gain control on
# input 0 of every device named. Usage: democusconfile.py PATH ID UNIQUE_ID...
import json
import sys

path, ctl_id = sys.argv[1], sys.argv[2]
uids = [int(u, 0) for u in sys.argv[3:]]
connections = [{"deviceUniqueId": u, "address": "/device/input[0]/gain"} for u in uids]
if connections:
    connections[0] = {"cereal_class_version": 0, **connections[0]}
control = {"cereal_class_version": 0, "name": "Level", "type": 0, "connections": connections,
           "defaultValueEq": {"cereal_class_version": 0, "value0": False}}
definition = {"cereal_class_version": 1, "id": ctl_id, "controls": [control], "displayName": "Demo " + ctl_id,
              "dataSources": uids, "nDevicesInvolved": len(uids), "value0": False, "value1": True,
              "value2": 0x00336699}
with open(path, "w") as f:
    json.dump({"CusConDefinition": definition}, f)
