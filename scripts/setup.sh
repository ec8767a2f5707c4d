#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Idempotent.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config lld
  # the sanitized test build, and libFuzzer of the fuzz build (GCC has none)
  clang-14 libclang-rt-14-dev
  # Qt 5 and the libraries of the core, the logic and the windows
  qtbase5-dev libqt5svg5-dev libqt5serialport5-dev libqt5sql5-sqlite libsqlite3-dev libqwt-qt5-dev libquazip1-qt5-dev
  libboost-dev libarmadillo-dev libfftw3-dev libxsimd-dev libtbb-dev
  libssl-dev libcereal-dev rapidjson-dev libasyncfuture-dev
  # independent oracles and real peers of the tests
  python3-numpy python3-scipy python3-shapely libxml2-utils socat tftp-hpa srecord flashrom sqlite3 xvfb xauth xclip
  librsvg2-bin unzip strace
  # the tests' network namespace (ip; unshare is in util-linux)
  iproute2
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
