#!/usr/bin/env bash
# Sets up, builds and starts the program. Without a display (neither DISPLAY nor WAYLAND_DISPLAY) and without
# arguments it shows the design work headless instead of the window: the example line array is forged and
# designed in build/design-example (scripts/design-example.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOST_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if [ ! -x build/app/ost ]; then
  echo "The build did not produce build/app/ost." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && [ $# -eq 0 ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the main window cannot be shown." >&2
  echo "Running the example design headless instead, in build/design-example." >&2
  exec bash scripts/design-example.sh build/app/ost build/design-example
fi
exec build/app/ost "$@"
