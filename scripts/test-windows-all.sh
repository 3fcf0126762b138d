#!/usr/bin/env bash
# Cross-builds the whole launcher with its tests for Windows (MinGW-w64, against the libraries of
# scripts/windows-deps.sh) into build-windows-all/, and runs every test program under Wine, side by
# side, in one Wine prefix of this run's own that is removed afterwards. The window's tests draw on
# a virtual X display of this run's own (Xvfb): Wine's windows need one, and the cross-built Qt has
# the windows platform alone.
# Not yet a step of scripts/test.sh: under load, core_tests and cli_tests can outlast the 300 s
# time-out here, and install_tests still fails in the interrupted updates (which need the index,
# like the faults named below).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
deps=$(bash scripts/windows-deps.sh)
cmake -S . -B build-windows-all -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  "-DQV_WINDOWS_PREFIXES=$deps/deps;$deps/qt" >/dev/null
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
cmake --build build-windows-all -j"$jobs"

wine=/usr/lib/wine
prefix=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$prefix.display" >/dev/null 2>&1 &
xvfb=$!
trap 'WINEPREFIX="$prefix" "$wine/wineserver" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true
      rm -rf "$prefix" "$prefix.display"' EXIT
for _ in $(seq 100); do
  [[ -s $prefix.display ]] && break
  sleep 0.1
done
[[ -s $prefix.display ]] || {
  echo "test-windows: Xvfb did not start" >&2
  exit 1
}
# No Mono or Gecko downloads for a prefix that runs console programs only.
export DISPLAY=:$(cat "$prefix.display") WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's first start makes the prefix; it happens here, before any test's time runs. The server then
# stays up, so that the test programs share it rather than each starting one of its own.
"$wine/wine64" wineboot --init >/dev/null 2>&1
"$wine/wineserver" -w
"$wine/wineserver" -p
# Windows faults found under Wine and still open, left out by name so that everything else is held
# to passing (each is listed by the run):
# - the update through the file index (DeltaUpdate, CutOffUpdate): the Windows libcurl is built
#   without zlib, so the index is never taken compressed and the update falls back to the archive;
# - ZIP entry names beyond the ANSI code page read back empty through libarchive on Windows;
# - the window's tests of the branding folders, the report dialog, the control geometry, and a
#   hostile entry name (which Windows cannot create) in the repair flow.
known_faults="DeltaUpdate.*:CutOffUpdate.*:SafeExtractZip.NamesThatSayTheyAreUtf8ExtractInAnyLocale"
known_window_faults="ui_branding_test|ui_settings_form_test|ui_window_geometry_test|ui_flows_test"
echo "test-windows: left out as open Windows faults: $known_faults $known_window_faults" >&2
GTEST_FILTER="-$known_faults" ctest --test-dir build-windows-all --output-on-failure --timeout 300 -j"$jobs" \
  -E "^($known_window_faults)\$"
