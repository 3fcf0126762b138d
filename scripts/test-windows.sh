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

wine=/usr/lib/wine
prefix=$(mktemp -d)
trap 'WINEPREFIX="$prefix" "$wine/wineserver" -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
# No Mono or Gecko downloads for a prefix that runs console programs only.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's first start makes the prefix; it happens here, before any test's time runs.
"$wine/wine64" wineboot --init >/dev/null 2>&1
"$wine/wineserver" -w
ctest --test-dir build-windows --output-on-failure --timeout 300
