#!/usr/bin/env bash
# The cost per file: a build of many small files (make_many_files_builds.py: 20,000 files of
# 0.5-4 KB in 100 folders) and a new build of it changing 50 of them, both published with the dev
# host and served by nginx on 127.0.0.1. Each round times, in turn (order rotating):
#   - best tools: `curl -s -o`, `openssl dgst -sha256`, `bsdtar -xf`, `mv` into Game;
#   - launcher: the whole install of the old build (install_bench install);
#   - update: the launcher's update of an install of the old build to the new one (from the index).
# Bytes served come from nginx's access log. After the rounds, one more run of each under
# `strace -c -f` counts their system calls (the top ones are printed). Never run it beside a build:
# run it through `/work/bin/slot --quiet` on the shared machine. Uses about 600 MB of /tmp and
# removes everything it made.
#
# Usage: bench/install/run_many_files_bench.sh [build-dir] [rounds] [files]
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
files=${3:-20000}
devhost="$(realpath "$build")/quarnvale-devhost"
[ -x "$devhost" ] || { echo "build the quarnvale-devhost target first" >&2; exit 1; }
here=$(dirname "$0")
source "$here/serve_with_nginx.sh"
bench_workspace "$build" qv-many-files
www="$work/www"

echo "generating the builds…" >&2
new_bytes=$(python3 "$here/make_many_files_builds.py" "$work/old" "$work/new" "$files" 50)
echo "publishing…" >&2
"$devhost" publish "$work/old" --version 1.0 --patches "$www/v1" > /dev/null
"$devhost" publish "$work/new" --version 2.0 --patches "$www/v2" > /dev/null
rm -rf "$work/old" "$work/new"
chmod -R a+rX "$www"
serve_with_nginx "$www" "$work/nginx" "$work/access.log"
base="http://127.0.0.1:$port"
zip="$www/v1/quarnvale-1.0.zip"
url="$base/v1/quarnvale-1.0.zip"
sha=$(sha256sum "$zip" | cut -d' ' -f1)
archive_size=$(stat -c %s "$zip")
index_size=$(stat -c %s "$www/v2/quarnvale-2.0.index.json")
gzipped_index_size=$(stat -c %s "$www/v2/quarnvale-2.0.index.json.gz" 2> /dev/null || echo none)
cat "$www"/v*/*.zip > /dev/null  # into the page cache, as for every run after the first

out="$work/out"
best_tools() {
  curl -s -o "$out/build.zip" "$url"
  openssl dgst -sha256 "$out/build.zip" > /dev/null
  mkdir "$out/x"
  bsdtar -xf "$out/build.zip" -C "$out/x"
  mv "$out/x" "$out/Game"
}
launcher() { "$bench" install "$url" "$out/Game" "$sha"; }
update() { "$bench" update "$base/v2/quarnvale-2.0.zip" "$out/Game" "$www/v2/manifest.json"; }
export -f best_tools launcher update
export out url sha bench base www

prepare() {  # NAME: a fresh $out, holding the old build installed for an update
  rm -rf "$out" && mkdir -p "$out"
  if [ "$1" = update ]; then "$bench" update "$url" "$out/Game" "$www/v1/manifest.json" 2> /dev/null; fi
}
check() {  # NAME: the run left the build in Game
  [ -f "$out/Game/Quarnvale.exe" ] && [ "$(find "$out/Game/Data" -type f | wc -l)" = "$files" ] || {
    echo "$1 left no whole build in Game" >&2
    exit 1
  }
}
run() {
  prepare "$1"
  timed_served bash -c "set -e; $1"
  check "$1"
  echo "$1 $seconds $kib $bytes" >> "$work/results.txt"
  echo "  $1: $seconds s, $((kib / 1024)) MiB, $bytes bytes served" >&2
}

echo "files: $files, archive: $archive_size bytes, new index: $index_size bytes (gzipped copy: $gzipped_index_size)," \
  "new bytes: $new_bytes; $(nproc) cores"
runs=(best_tools launcher update)
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/results.txt"
  for i in "${!runs[@]}"; do run "${runs[$(((i + round) % ${#runs[@]}))]}"; done
done

awk -v size="$archive_size" "$MEDIAN_AWK"'
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2; bytes[$1] = $4; if ($3 > peak[$1]) peak[$1] = $3 }
  END {
    printf "load average (1 min) at the start of each round: %s\n\n", loads
    printf "| run | times (s) | median | peak RSS | bytes served (last round) |\n|---|---|---|---|---|\n"
    split("best_tools launcher update", order, " ")
    for (k = 1; k <= 3; k++) {
      n = order[k]
      m[n] = median(times[n]); printf "| %s |%s | %.2f s | %.1f MiB | %d |\n", n, times[n], m[n], peak[n] / 1024, bytes[n]
    }
    printf "\nwhole install: launcher / best tools = %.2f (target <= 1.0)\n", m["launcher"] / m["best_tools"]
    printf "update: %.3f x the whole install (target <= 0.15), %.2f %% of the archive served (target <= 3 %%)\n",
      m["update"] / m["launcher"], 100 * bytes["update"] / size
  }' "$work/results.txt"

# System calls of one more run of each, the ten most frequent.
for name in "${runs[@]}"; do
  prepare "$name"
  strace -c -f -o "$work/strace.txt" bash -c "set -e; $name" > /dev/null 2>&1
  echo
  echo "strace -c -f, $name (calls, then errors):"
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { calls = ($4 ~ /^[0-9]+$/) ? $4 : 0; errors = ($5 ~ /^[0-9]+$/) ? $5 : 0;
         print calls, errors, $NF }' "$work/strace.txt" | sort -rn | head -10 | awk '{ printf "  %-16s %8d %8d\n", $3, $1, $2 }'
  awk '$NF == "total" { print "  total calls " $4 }' "$work/strace.txt"
done
