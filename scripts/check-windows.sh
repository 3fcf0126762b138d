#!/usr/bin/env bash
# Syntax-checks, for Windows, every source that the Windows cross build (scripts/test-windows-all.sh)
# does not compile: code that no Windows build compiles cannot rot unnoticed. Only the window's Qt
# code (src/ui and main.cpp, which the syntax check has no Qt for) and the *_posix.cpp files are left
# out. Run after the cross build.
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
# OpenSSL's headers sit in two folders: the portable ones and the build's configuration.
mkdir "$includes/openssl"
ln -s /usr/include/openssl/* "$includes/openssl/"
ln -sf "$(dirname "$(find /usr/include -path '*/openssl/configuration.h' -print -quit)")"/* "$includes/openssl/"

shopt -s globstar nullglob
checked=0
failed=()
for source in src/**/*.cpp; do
  case $source in
    src/ui/* | src/main.cpp | *_posix.cpp) continue ;;
  esac
  if grep -q "\"file\": \"$PWD/$source\"" build-windows-all/compile_commands.json; then continue; fi
  checked=$((checked + 1))
  # The same threads model as the cross build: standard threads and mutexes exist on Windows.
  x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I src -I "$includes" \
    "$source" || failed+=("$source")
done
if ((${#failed[@]} > 0)); then
  echo "check-windows: these sources do not compile for Windows: ${failed[*]}" >&2
  exit 1
fi
echo "check-windows: the $checked sources that the cross build does not compile pass the syntax check"

# MinGW's narrow paths are UTF-8, so the Wine tests cannot see a narrow conversion that MSVC would
# make in the ANSI code page. Paths and text cross only through path_text.h and qt_text.h.
narrow=$(grep -rnE '\.(generic_)?string\(\)|toStdString\(\)|fromStdString\(|(fs|filesystem)::path[({]std::string' src |
  grep -v -e '_posix\.cpp:' -e '^src/core/path_text' || true)
if [[ -n $narrow ]]; then
  echo "check-windows: narrow conversions between paths and text; use path_to_utf8 / path_from_utf8:" >&2
  echo "$narrow" >&2
  exit 1
fi

# Platform code lives in files of its own (*_posix.cpp, *_windows.cpp, picked by CMake), never in a
# branch of a shared file.
inline=$(grep -rnE '^\s*#\s*(if|ifdef|ifndef|elif).*_WIN32' src | grep -v -e '_posix\.cpp:' -e '_windows\.cpp:' || true)
if [[ -n $inline ]]; then
  echo "check-windows: platform branches in shared files; move them into *_posix.cpp / *_windows.cpp:" >&2
  echo "$inline" >&2
  exit 1
fi
