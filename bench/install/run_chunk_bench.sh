#!/usr/bin/env bash
# Updates inside large files, side by side in one run: a game-like build pair (make_game_builds.py:
# PACKS pack files of PACK_MIB MiB made of 16-300 KiB assets, 1,500 small files; the new build
# rewrites, inserts, grows and removes assets and changes small files), both published with the dev
# host and served by nginx on 127.0.0.1. Reports bytes served, wall time and peak memory for:
#   - full: a whole install of the old build (what every update would cost without an index);
#   - launcher update: the update of that install to the new build (install_bench update);
#   - casync: `casync make` of the new tree (host side, not counted), then `casync extract
#     --seed=` the installed tree from the store nginx serves;
#   - the new bytes themselves (as make_game_builds.py counts them).
# Never run it beside a build: check that `pgrep -f 'ninja|cc1plus'` prints nothing. Uses about
# 6 x PACKS x PACK_MIB MiB of /tmp and removes everything it made.
#
# Usage: bench/install/run_chunk_bench.sh [build-dir] [packs] [pack-mib]
set -euo pipefail

build=${1:-build}
packs=${2:-4}
pack_mib=${3:-128}
devhost="$(realpath "$build")/quarnvale-devhost"
[ -x "$devhost" ] || { echo "build the quarnvale-devhost target first" >&2; exit 1; }
command -v casync > /dev/null || { echo "casync is missing: apt-get install -y casync" >&2; exit 1; }
here=$(dirname "$0")
source "$here/serve_with_nginx.sh"
bench_workspace "$build" qv-chunks
www="$work/www"

echo "generating the builds…" >&2
new_bytes=$(python3 "$here/make_game_builds.py" "$work/old" "$work/new" "$packs" "$pack_mib")
echo "publishing…" >&2
"$devhost" publish "$work/old" --version 1.0 --patches "$www/v1" > /dev/null
"$devhost" publish "$work/new" --version 2.0 --patches "$www/v2" > /dev/null
casync make --store="$www/store" "$www/new.caidx" "$work/new" > /dev/null
chmod -R a+rX "$www"
serve_with_nginx "$www" "$work/nginx" "$work/access.log"
base="http://127.0.0.1:$port"

served() { awk '{ sum += $1 } END { print sum + 0 }' "$work/access.log"; }
# Runs "$@" under /usr/bin/time after a sync; prints "name seconds peak_kib bytes_served".
run() {
  local name=$1
  shift
  sync
  : > "$work/access.log"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    exit 1
  }
  read -r seconds kib < "$work/time.txt"
  sleep 0.2  # nginx writes its log line once the answer is done
  echo "$name $seconds $kib $(served)"
}

archive_size=$(stat -c %s "$www/v2/quarnvale-2.0.zip")
index_size=$(stat -c %s "$www/v2/quarnvale-2.0.index.json")
echo "archive: $archive_size bytes, index: $index_size bytes, new bytes: $new_bytes, load: $(cut -d' ' -f1-3 /proc/loadavg)"
run full "$bench" update "$base/v1/quarnvale-1.0.zip" "$work/game/Game" "$www/v1/manifest.json"
cp -a "$work/game" "$work/seed"
run "launcher-update" "$bench" update "$base/v2/quarnvale-2.0.zip" "$work/game/Game" "$www/v2/manifest.json"
run casync casync extract --store="$base/store" --seed="$work/seed/Game" "$base/new.caidx" "$work/casync-out"
diff -r "$work/new" "$work/casync-out" > /dev/null && echo "casync: tree as built"
diff -r --exclude=installed_files.json --exclude=installed_version.json "$work/new" "$work/game/Game" > /dev/null &&
  echo "launcher: Game as built"
