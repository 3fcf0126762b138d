#!/usr/bin/env bash
# Holds the naming convention of .clang-tidy (members name_, constants NAME) over every file the
# Linux build compiles and the headers they include: clang-tidy's readability-identifier-naming,
# reading the build's compile_commands.json (build/, or the folder given). Fails on the first wrong
# name, each listed once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-names: $build/compile_commands.json is missing; build first (scripts/build.sh)" >&2
  exit 1
fi
# Only the project's own files, not what the build generates (Qt's moc output).
files=$(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    name = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if name.startswith(root) and name[len(root):].split("/")[0] in ("src", "tests", "tools", "bench"):
        print(name)
' "$build/compile_commands.json" | sort -u)
# run-clang-tidy colours its lines whatever the terminal; the colours are taken out before reading.
status=0
output=$(run-clang-tidy-14 -quiet -p "$build" -j "${CHECK_NAMES_JOBS:-6}" $files 2>&1) || status=$?
# Only the project's own files: a header the build generates (Qt's moc output) is no one's to rename.
found=$(sed 's/\x1b\[[0-9;]*m//g' <<<"$output" |
  grep -E "^$PWD/(src|tests|tools|bench)/.*(warning|error): .*\[readability-identifier-naming" | sort -u || true)
if [[ -n $found ]]; then
  echo "$found" >&2
  echo "check-names: $(wc -l <<<"$found") names break the convention in .clang-tidy" >&2
  exit 1
fi
if ((status != 0)); then
  echo "$output" >&2
  echo "check-names: clang-tidy failed" >&2
  exit 1
fi
echo "check-names: every member and constant is named by the convention"
