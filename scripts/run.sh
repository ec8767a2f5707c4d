#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOST_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if [ ! -x build/app/ost ]; then
  echo "Built the libraries. There is no program to start yet: the program entry is not written." >&2
  exit 1
fi
exec build/app/ost "$@"
