#!/usr/bin/env bash
# The design work without a display: forges the example speaker-library package of a flown line array
# (examples/line-array) and runs its design script, each in a private data folder, so that nothing of the
# user's own data or settings is read or written. Prints where the result and EQ files are and one line per
# result: the splay angles found and the fitted EQ sections.
# Usage: design-example.sh PROGRAM FOLDER   (FOLDER is emptied first)
set -euo pipefail
program=$(realpath "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
example=$repo/examples/line-array
rm -rf "$2"
mkdir -p "$2"/data "$2"/config "$2"/forge/wbx_forge "$2"/packages "$2"/run
folder=$(realpath "$2")
export XDG_DATA_HOME=$folder/data XDG_CONFIG_HOME=$folder/config SPEAKERLIBDIR=$example/lib
unset BALLOONDIR

echo "Forging the package line_array from $SPEAKERLIBDIR ..."
(cd "$folder/packages" && "$program" --wbxgen "$folder/forge/wbx_forge/line_array" --itf 127.0.0.1)
library=$XDG_DATA_HOME/Morvane/System/speaker_library
mkdir -p "$library"
cp "$folder/packages/line_array.wbx" "$library/"
echo "Installed $library/line_array.wbx"

echo "Running the design script $example/design.json ..."
(cd "$folder/run" && "$program" --scriptQem "$example/design.json" --itf 127.0.0.1)

python3 - "$folder/run/out" <<'PY'
import glob, json, os, sys

out = sys.argv[1]
results = sorted(glob.glob(os.path.join(out, "result-*.json")))
eqs = sorted(glob.glob(os.path.join(out, "eq-*.spk")))
print("Results in %s:" % out)
print("  result files: " + ", ".join(os.path.basename(f) for f in results))
print("  EQ files:     " + ", ".join(os.path.basename(f) for f in eqs))
print("  log:          session.log")
for path in results:
    with open(path, encoding="utf-8") as f:
        result = json.load(f)
    for step, entry in enumerate(result["results"]):
        angles = " ".join(entry["nominal_angles"])
        sections = "; ".join("%s %.0f Hz %+.1f dB Q %.2f" % (s["type"], s["freq"], s["gain"], s["q"])
                             for s in entry["eqs"])
        print("%s, step %d: %.1f m above the audience from %.0f to %.0f m; splay %s; EQ %s"
              % (result["name"], step, entry["delta_z"], entry["audience"][0], entry["audience"][1],
                 angles, sections))
PY
