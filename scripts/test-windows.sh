#!/usr/bin/env bash
# Cross-builds core, launch and the install's local parts with their tests for Windows (MinGW-w64)
# into build-windows/ and runs the tests under Wine, in a Wine prefix of this run's own that is
# removed afterwards. (scripts/test-windows-all.sh builds and runs every test program.)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DQV_QT_FREE_ONLY=ON >/dev/null
cmake --build build-windows

source scripts/wine-prefix.sh
ctest --test-dir build-windows --output-on-failure --timeout 300
