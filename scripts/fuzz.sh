#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang-14) and runs each once over its committed corpus: a crash fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 "$@" >/dev/null
cmake --build build-fuzz --parallel "$jobs"
ctest --test-dir build-fuzz --output-on-failure --parallel "$jobs" --no-tests=error
