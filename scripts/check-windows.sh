#!/usr/bin/env bash
# Syntax-checks the Windows-only sources that the Windows cross build (scripts/test-windows.sh)
# cannot build, since their libraries (libcurl, libarchive) have no MinGW-w64 build here, so code
# that no build compiles cannot rot unnoticed. Run after the cross build.
set -euo pipefail
cd "$(dirname "$0")/.."

# The cross compiler must not see the host's /usr/include as a whole; it gets the portable headers
# of the libraries our sources use, one by one.
includes=$(mktemp -d)
trap 'rm -rf "$includes"' EXIT
for header in nlohmann archive.h archive_entry.h zlib.h zconf.h; do
  ln -s "/usr/include/$header" "$includes/$header"
done
ln -s "$(dirname "$(find /usr/include -path '*/curl/curl.h' -print -quit)")" "$includes/curl"

# Every *_windows.cpp, and every other source with a Windows branch (the window's Qt code aside),
# that the cross build did not compile.
shopt -s globstar nullglob
mapfile -t branched < <(grep -l "_WIN32" src/**/*.cpp | grep -v -e "_windows\.cpp$" -e "^src/ui/")
for source in src/**/*_windows.cpp "${branched[@]}"; do
  if grep -q "\"file\": \"$PWD/$source\"" build-windows/compile_commands.json; then continue; fi
  echo "check-windows: $source"
  # The same threads model as the cross build: standard threads and mutexes exist on Windows.
  x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I src -I "$includes" "$source"
done

# MinGW's narrow paths are UTF-8, so the Wine tests cannot see a narrow conversion that MSVC would
# make in the ANSI code page. Paths and text cross only through path_text.h and qt_text.h.
narrow=$(grep -rnE '\.(generic_)?string\(\)|toStdString\(\)|fromStdString\(|(fs|filesystem)::path[({]std::string' src |
  grep -v -e '_posix\.cpp:' -e '^src/core/path_text' || true)
if [[ -n $narrow ]]; then
  echo "check-windows: narrow conversions between paths and text; use path_to_utf8 / path_from_utf8:" >&2
  echo "$narrow" >&2
  exit 1
fi
