#!/bin/bash
# Builds Release, runs the numpy/scipy timings and the benchmarks in one run, and prints each goal as today's
# ratio. Usage: bench/compare.sh [build-dir]   (default build-release; needs /usr/bin/python3 with scipy)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
jobs=${JOBS:-4}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" --parallel "$jobs" --target ost_dsp_bench ost_eqfit_bench ost_firdesign_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$here/bench/dsp/filters_scipy.py" > "$out/scipy.txt"
"$build/bench/dsp/ost_dsp_bench" --benchmark_filter='BM_BiquadResponseOnGrid$|BM_EqChainResponseOnGrid/real_time/threads:1|BM_Fir1024Spectrum' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json > "$out/dsp.json"
"$build/bench/eqfit/ost_eqfit_bench" --benchmark_filter='BM_EqFit8Biquads' --benchmark_format=json > "$out/eqfit.json"
"$build/bench/firdesign/ost_firdesign_bench" --benchmark_filter='BM_DesignFir1024/1' --benchmark_format=json > "$out/fir.json"

/usr/bin/python3 - "$out" <<'PY'
import json, os, re, sys
out = sys.argv[1]
scipy = {}
for line in open(os.path.join(out, "scipy.txt")):
    m = re.match(r"(.*?)\s+([0-9.]+) us$", line.strip())
    if m:
        scipy[m.group(1)] = float(m.group(2))

def runs(name):
    return json.load(open(os.path.join(out, name)))["benchmarks"]

def us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale

def median(name, prefix):
    for b in runs(name):
        if b["name"].startswith(prefix) and b.get("aggregate_name") == "median":
            return us(b)
    raise SystemExit("no median of " + prefix)

def single(name, prefix):
    for b in runs(name):
        if b["name"].startswith(prefix):
            return us(b)
    raise SystemExit("no run of " + prefix)

def key(part):
    return next(v for k, v in scipy.items() if k.startswith(part))

rows = []
bq, ch, fir = median("dsp.json", "BM_BiquadResponseOnGrid"), median("dsp.json", "BM_EqChainResponseOnGrid"), median("dsp.json", "BM_Fir1024Spectrum")
rows.append(("one biquad", key("biquad"), bq, "≥ 20× scipy"))
rows.append(("20 bells + two order-8 edges (28 sections)", key("20 bells"), ch, "≥ 20× scipy"))
rows.append(("1024-tap FIR spectrum", key("1024-tap"), fir, "≥ 3× numpy"))
print(f"{'work':46s} {'numpy/scipy':>12s} {'ours':>12s} {'ratio':>8s}  goal")
for name, theirs, ours, goal in rows:
    print(f"{name:46s} {theirs:10.1f}µs {ours:10.2f}µs {theirs / ours:7.1f}×  {goal}")
cores = os.cpu_count()
fits = {b["name"]: us(b) / 1e3 for b in runs("eqfit.json")}
for ts in ("3", "0"):
    many = next(v for k, v in fits.items() if k.startswith(f"BM_EqFit8Biquads/{ts}/0/"))
    one = next(v for k, v in fits.items() if k.startswith(f"BM_EqFit8Biquads/{ts}/1/"))
    print(f"EQ fit of 8 biquads, type set {ts}: {one:.0f} ms on one thread, {many:.0f} ms on {cores}: "
          f"speed-up {one / many:.2f} (goal ≥ {0.7 * cores:.1f}); one-thread goal ≤ half of today's 1350–1670 ms")
firms = single("fir.json", "BM_DesignFir1024/1") / 1e3
print(f"FIR design with the optimiser: {firms:.1f} ms (goal ≤ 60 ms, a third of today's 180 ms)")
PY
