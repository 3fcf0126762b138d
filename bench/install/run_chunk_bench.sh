#!/usr/bin/env bash
# Updates inside large files, side by side in one run: a game-like build pair (make_game_builds.py:
# PACKS pack files of PACK_MIB MiB made of 16-300 KiB assets, 1,500 small files; the new build
# rewrites, inserts, grows and removes assets and changes small files), both published with the dev
# host and served by nginx on 127.0.0.1. Reports bytes served, wall time and peak memory for:
#   - full: a whole install of the old build (what every update would cost without an index);
#   - full-new, full-plain: whole installs of the new build as the dev host writes it (chunked
#     entries stored, or deflated with a flush at every chunk) and as a plain deflated ZIP of the
#     same tree (Python's zipfile), to show what the publisher's storing choice costs;
#   - launcher update: the update of the installed old build to the new one (install_bench update);
#   - casync: `casync make` of the new tree (host side, not counted), then `casync extract
#     --seed=` the installed tree from the store nginx serves;
#   - the new bytes themselves (as make_game_builds.py counts them).
# The update and casync alternate for ROUNDS rounds (the order swaps each round), each from a fresh
# copy of the installed old build. With LIMIT_RATE (bytes a second, e.g. 10000000) nginx sends each
# answer at most that fast (`limit_rate`); the full installs of the new build then run once, not each
# round, since at that speed each takes about a minute.
# Never run it beside a build: run it through `/work/bin/slot --quiet` or check that
# `pgrep -f 'ninja|cc1plus'` prints nothing. Uses about 8 x PACKS x PACK_MIB MiB of /tmp.
#
# Usage: bench/install/run_chunk_bench.sh [build-dir] [packs] [pack-mib] [rounds]
# With PREPARED=DIR the builds, the published archives and the casync store are made in DIR once
# (untimed; run that part without holding the machine: ROUNDS 0) and kept; a later run with the
# same PREPARED=DIR measures from them.
set -euo pipefail

build=${1:-build}
packs=${2:-4}
pack_mib=${3:-128}
rounds=${4:-3}
devhost="$(realpath "$build")/quarnvale-devhost"
[ -x "$devhost" ] || { echo "build the quarnvale-devhost target first" >&2; exit 1; }
command -v casync > /dev/null || { echo "casync is missing: apt-get install -y casync" >&2; exit 1; }
here=$(dirname "$0")
source "$here/serve_with_nginx.sh"
if [ -n "${PREPARED:-}" ]; then
  bench="$(realpath "$build")/bench/install/install_bench"
  [ -x "$bench" ] || { echo "build the install_bench target first" >&2; exit 1; }
  mkdir -p "$PREPARED"
  work=$(realpath "$PREPARED")
  nginx_pid=""
  trap 'if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi; rm -rf "$work/nginx" "$work/runs"' EXIT
else
  bench_workspace "$build" qv-chunks
fi
www="$work/www"
mkdir -p "$www"

if [ ! -f "$work/new_bytes.txt" ]; then
  echo "generating the builds…" >&2
  rm -rf "$work/old" "$work/new"
  python3 "$here/make_game_builds.py" "$work/old" "$work/new" "$packs" "$pack_mib" > "$work/new_bytes.tmp"
  mv "$work/new_bytes.tmp" "$work/new_bytes.txt"
fi
if [ ! -f "$www/v2/manifest.json" ]; then
  echo "publishing…" >&2
  rm -rf "$www/v1" "$www/v2"
  "$devhost" publish "$work/old" --version 1.0 --patches "$www/v1" > /dev/null
  "$devhost" publish "$work/new" --version 2.0 --patches "$www/v2" > /dev/null
fi
if [ ! -f "$work/plain.sha256" ]; then
  (cd "$work/new" && python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk("."):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            z.write(path, os.path.join("Quarnvale", os.path.relpath(path, ".")))' "$www/plain.zip")
  sha256sum "$www/plain.zip" | cut -d' ' -f1 > "$work/plain.sha256"
fi
if [ ! -f "$www/new.caidx" ]; then
  rm -rf "$www/store"
  casync make --store="$www/store" "$www/new.caidx" "$work/new" > /dev/null
fi
chmod -R a+rX "$www"
new_bytes=$(cat "$work/new_bytes.txt")
[ "$rounds" -gt 0 ] || exit 0

mkdir -p "$work/runs"
rate=${LIMIT_RATE:-}
# The old build is installed from an unlimited server; the rest is measured at the rate asked for.
LIMIT_RATE="" serve_with_nginx "$www" "$work/nginx" "$work/access.log"
base="http://127.0.0.1:$port"

# Runs "$@" under /usr/bin/time after a sync; prints "name seconds peak_kib bytes_served".
run() {
  local name=$1
  shift
  timed_served "$@"
  echo "$name $seconds $kib $bytes"
}
runs="$work/runs"
fresh() { rm -rf "$runs/$1"; }

archive_size=$(stat -c %s "$www/v2/quarnvale-2.0.zip")
index_size=$(stat -c %s "$www/v2/quarnvale-2.0.index.json")
echo "archive: $archive_size bytes (plain ZIP: $(stat -c %s "$www/plain.zip")), index: $index_size bytes," \
  "new bytes: $new_bytes, rate: ${rate:-unlimited}, load: $(cut -d' ' -f1-3 /proc/loadavg)"
run full "$bench" update "$base/v1/quarnvale-1.0.zip" "$runs/installed/Game" "$www/v1/manifest.json"
if [ -n "$rate" ]; then
  kill "$nginx_pid"
  wait "$nginx_pid" 2>/dev/null || true
  LIMIT_RATE=$rate serve_with_nginx "$www" "$work/nginx" "$work/access.log"
  base="http://127.0.0.1:$port"
fi
LIMIT_RATE=$rate
new_sha=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sha256"])' "$www/v2/manifest.json")
for round in $(seq "$rounds"); do
  echo "round $round, load: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -z "${LIMIT_RATE:-}" ] || [ "$round" -eq 1 ]; then
    fresh full-new
    run full-new "$bench" install "$base/v2/quarnvale-2.0.zip" "$runs/full-new/Game" "$new_sha"
    fresh full-new
    fresh full-plain
    run full-plain "$bench" install "$base/plain.zip" "$runs/full-plain/Game" "$(cat "$work/plain.sha256")"
    diff -r --exclude=installed_files.json --exclude=installed_version.json "$work/new" "$runs/full-plain/Game" \
      > /dev/null || echo "plain ZIP: not the tree as built"
    fresh full-plain
  fi
  for way in $( ((round % 2)) && echo "ours casync" || echo "casync ours"); do
    if [ "$way" = ours ]; then
      fresh game
      cp -a "$runs/installed" "$runs/game"
      run launcher-update "$bench" update "$base/v2/quarnvale-2.0.zip" "$runs/game/Game" "$www/v2/manifest.json"
      diff -r --exclude=installed_files.json --exclude=installed_version.json "$work/new" "$runs/game/Game" \
        > /dev/null || echo "launcher: Game is not the new build"
    else
      fresh casync-out
      run casync casync extract --store="$base/store" --seed="$runs/installed/Game" "$base/new.caidx" \
        "$runs/casync-out"
      diff -r "$work/new" "$runs/casync-out" > /dev/null || echo "casync: not the tree as built"
    fi
  done
done
