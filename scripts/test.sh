#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# clang compiles the sanitized build in about half the time GCC takes (GCC builds the program in run.sh, so both
# keep compiling it).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOST_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build-test --parallel "$jobs"
ctest_run=(ctest --test-dir build-test --output-on-failure --parallel "$jobs" --no-tests=error)
# The tests run in a network namespace of their own with only loopback up: no test datagram leaves the machine.
# Root makes one directly, anyone else inside a user namespace of their own.
netns=()
for flags in -n -rn; do
  [ "$flags" = -n ] && [ "$(id -u)" -ne 0 ] && continue
  if unshare "$flags" ip link set lo up 2>/dev/null; then netns=(unshare "$flags"); break; fi
done
if [ ${#netns[@]} -gt 0 ]; then
  "${netns[@]}" bash -c 'ip link set lo up && exec "$@"' ctest "${ctest_run[@]}"
else
  echo "test: no network namespace may be made here; the tests run in the machine's network." >&2
  "${ctest_run[@]}"
fi
