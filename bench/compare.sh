#!/bin/bash
# Builds Release, runs the numpy/scipy timings and the benchmarks in one run, and prints each goal as today's
# ratio. The parallel work (EQ fit, FIR design with the optimiser, levels at many listener points) is measured
# on one thread and on all, side by side, twice: on the machine as it is ("idle") and beside as many busy
# threads of another process, in a session of its own, as there are cores ("loaded").
# Usage: bench/compare.sh [--idle | --loaded] [build-dir]   (default both, build-release; needs /usr/bin/python3
# with scipy)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
modes="idle loaded"
case "${1:-}" in
  --idle) modes=idle; shift ;;
  --loaded) modes=loaded; shift ;;
esac
build=${1:-$here/build-release}
jobs=${JOBS:-4}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" --parallel "$jobs" --target ost_dsp_bench ost_eqfit_bench ost_firdesign_bench \
    ost_radiators_bench ost_busy_threads >/dev/null

out=$(mktemp -d)
busy=""
cleanup() {
  [ -n "$busy" ] && kill "$busy" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT

/usr/bin/python3 "$here/bench/dsp/filters_scipy.py" > "$out/scipy.txt"
"$build/bench/dsp/ost_dsp_bench" --benchmark_filter='BM_BiquadResponseOnGrid$|BM_EqChainResponseOnGrid/real_time/threads:1|BM_Fir1024Spectrum' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json > "$out/dsp.json"

# The parallel benchmarks of one mode, medians of three runs.
parallel_runs() {
  local mode=$1 median=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json)
  uptime > "$out/$mode.load"
  "$build/bench/eqfit/ost_eqfit_bench" --benchmark_filter='BM_EqFit8Biquads' "${median[@]}" > "$out/$mode-eqfit.json"
  "$build/bench/firdesign/ost_firdesign_bench" --benchmark_filter='BM_DesignFir1024/1/' "${median[@]}" \
      > "$out/$mode-fir.json"
  "$build/bench/radiators/ost_radiators_bench" --benchmark_filter='BM_TotalSpl(SingleThread|Parallel)/12/1000' \
      "${median[@]}" > "$out/$mode-spl.json"
}
for mode in $modes; do
  if [ "$mode" = loaded ]; then
    # In a session of its own, as another program runs: the kernel's autogroups (or systemd's scopes on a
    # desktop) then share the cores between the two programs first and between their threads second.
    # LOAD_SESSION=same starts them in ours instead, one scheduling group for all: there the EQ fit and the
    # FIR design on all threads came out at 0.5× to 1.2× of one thread on an 8-core VM (issue 64's report).
    if [ "${LOAD_SESSION:-own}" = same ]; then
      "$build/bench/load/ost_busy_threads" "$(nproc)" &
    else
      setsid "$build/bench/load/ost_busy_threads" "$(nproc)" &
    fi
    busy=$!
    sleep 1
  fi
  parallel_runs "$mode"
  if [ "$mode" = loaded ]; then
    kill "$busy"
    wait "$busy" 2>/dev/null || true
    busy=""
  fi
done

/usr/bin/python3 - "$out" $modes <<'PY'
import json, os, re, sys
out, modes = sys.argv[1], sys.argv[2:]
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
    raise SystemExit("no median of " + prefix + " in " + name)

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
def verdict(ok):
    return "met" if ok else "NOT met"

for mode in modes:
    load = open(os.path.join(out, mode + ".load")).read().strip()
    session = "in our session" if os.environ.get("LOAD_SESSION") == "same" else "in a session of its own"
    label = "idle (the machine as it is)" if mode == "idle" else f"loaded ({cores} busy threads of another process {session})"
    print(f"\n{label}; before the runs: {load}")
    print(f"{'work':46s} {'1 thread':>10s} {f'{cores} threads':>11s} {'speed-up':>9s}  goal")
    def row(name, one, many, goal, ok):
        print(f"{name:46s} {one:8.1f}ms {many:9.1f}ms {one / many:8.2f}×  {goal}: {verdict(ok)}")
    for ts in ("3", "0"):
        one = median(f"{mode}-eqfit.json", f"BM_EqFit8Biquads/{ts}/1/") / 1e3
        many = median(f"{mode}-eqfit.json", f"BM_EqFit8Biquads/{ts}/0/") / 1e3
        if mode == "idle":
            row(f"EQ fit of 8 biquads, type set {ts}", one, many, f"≥ {0.7 * cores:.1f}×", one / many >= 0.7 * cores)
        else:
            row(f"EQ fit of 8 biquads, type set {ts}", one, many, "≥ 1.0×", one / many >= 1.0)
    one = median(f"{mode}-fir.json", "BM_DesignFir1024/1/1/") / 1e3
    many = median(f"{mode}-fir.json", "BM_DesignFir1024/1/0/") / 1e3
    if mode == "idle":
        row("FIR design with the optimiser, 1024 taps", one, many, "≤ 60 ms and ≥ 3×", many <= 60 and one / many >= 3)
    else:
        row("FIR design with the optimiser, 1024 taps", one, many, "≥ 1.0×", one / many >= 1.0)
    one = median(f"{mode}-spl.json", "BM_TotalSplSingleThread/12/1000") / 1e3
    many = median(f"{mode}-spl.json", "BM_TotalSplParallel/12/1000") / 1e3
    if mode == "idle":
        row("level of 12 boxes at 1000 points", one, many, f"≥ {0.8 * cores:.1f}×", one / many >= 0.8 * cores)
    else:
        row("level of 12 boxes at 1000 points", one, many, "≥ 1.0×", one / many >= 1.0)
PY
