#!/usr/bin/env bash
# Cross-builds the whole launcher with its tests for Windows (MinGW-w64, against the libraries of
# scripts/windows-deps.sh and cpp-httplib's header from scripts/windows-httplib.sh) into
# build-windows/, and runs every test program under Wine, side by side, in one Wine prefix of this
# run's own that is removed afterwards. Then the end-to-end run (tests/e2e/windows_e2e.sh): the
# Windows launcher under Wine against the Linux dev host.
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(bash scripts/windows-deps.sh)
httplib=$(bash scripts/windows-httplib.sh)
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  "-DQV_WINDOWS_PREFIXES=$deps/deps;$deps/qt;$httplib" >/dev/null
cmake --build build-windows -j"$(($(nproc) < 8 ? $(nproc) : 8))"

wine=/usr/lib/wine
prefix=$(mktemp -d)
trap 'WINEPREFIX="$prefix" "$wine/wineserver" -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
# No Mono or Gecko downloads for a prefix that runs console programs only.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's first start makes the prefix; it happens here, before any test's time runs. The server is
# then kept up, so the test programs share it instead of each starting one.
"$wine/wine64" wineboot --init >/dev/null 2>&1
"$wine/wineserver" -w
"$wine/wineserver" -p
ctest --test-dir build-windows --output-on-failure --timeout 300 -j"$(($(nproc) < 8 ? $(nproc) : 8))"
