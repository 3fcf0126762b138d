#!/usr/bin/env bash
# The cost per file: a build of many small files (make_many_files_builds.py: FILES files of
# 0.5-4 KB in 100 folders, and the client) and two builds after it, each changing 50 of its files,
# adding 20 and removing 20, spread over the build; all three published with the dev host and
# served by nginx on 127.0.0.1. Each round times, in turn (order rotating):
#   - best tools: `curl -s -o`, `openssl dgst -sha256`, `bsdtar -xf`, `mv` into Game;
#   - launcher: the whole install of the first build (install_bench install);
#   - update: the launcher's update to the third build of an install of the second, which keeps
#     the first beside Game (qvl-base-Game) as an update leaves it;
#   - rollback: the same install going back to the first build, published again.
# Served plain (no `gzip_static`, as many hosts serve) unless GZIP_STATIC=on. Bytes served come from
# nginx's access log (the archive's apart), the last update's also by what they were for (the manifest,
# the index's delta, head, parts, gzipped copy or text, the archive's ranges). After the rounds, one more run of
# each under `strace -c -f` counts their system calls (the top ones are printed). Never run it
# beside a build: run it through `/work/bin/slot --quiet` on the shared machine. Uses about 800 MB
# of /tmp for 20,000 files (some 6 GB for 200,000) and removes everything it made.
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
read -r new_bytes next_bytes < <(python3 "$here/make_many_files_builds.py" "$work/b1" "$work/b2" "$files" 50 20 20 \
  "$work/b3")
echo "publishing…" >&2
for v in 1 2 3; do
  "$devhost" publish "$work/b$v" --version "$v.0" --patches "$www/v$v" > /dev/null
done
rm -rf "$work/b1" "$work/b2" "$work/b3"
chmod -R a+rX "$www"
GZIP_STATIC=${GZIP_STATIC:-off} serve_with_nginx "$www" "$work/nginx" "$work/access.log"
base="http://127.0.0.1:$port"
zip="$www/v1/quarnvale-1.0.zip"
url="$base/v1/quarnvale-1.0.zip"
sha=$(sha256sum "$zip" | cut -d' ' -f1)
archive_size=$(stat -c %s "$zip")
index_size=$(stat -c %s "$www/v3/quarnvale-3.0.index.json")
gzipped_index_size=$(stat -c %s "$www/v3/quarnvale-3.0.index.json.gz" 2> /dev/null || echo none)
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
to_build() { "$bench" update "$base/v$1/quarnvale-$1.0.zip" "$out/Game" "$www/v$1/manifest.json"; }
update() { to_build 3; }
rollback() { to_build 1; }
export -f best_tools launcher to_build update rollback
export out url sha bench base www

served_archive() { awk '$0 ~ /\.zip/ { sum += $1 } END { print sum + 0 }' "$work/access.log"; }
prepare() {  # NAME: a fresh $out; for an update or a rollback, the second build installed over the first
  rm -rf "$out" && mkdir -p "$out"
  if [ "$1" = update ] || [ "$1" = rollback ]; then
    to_build 1 2> /dev/null
    to_build 2 2> /dev/null
    [ -d "$out/qvl-base-Game" ] || { echo "no previous build kept beside Game" >&2; exit 1; }
  fi
}
check() {  # NAME: the run left the build in Game: the first whole, or the one an update brings
  local version=
  case $1 in update) version=3.0 ;; rollback) version=1.0 ;; esac
  if [ -n "$version" ]; then
    grep -q "\"version\": \"$version\"" "$out/Game/installed_version.json" && "$bench" verify "$out/Game" > /dev/null
  else
    [ -f "$out/Game/Quarnvale.exe" ] && [ "$(find "$out/Game/Data" -type f | wc -l)" = "$files" ]
  fi || {
    echo "$1 left no whole build in Game" >&2
    exit 1
  }
}
run() {
  prepare "$1"
  timed_served bash -c "set -e; $1"
  check "$1"
  echo "$1 $seconds $kib $bytes $(served_archive)" >> "$work/results.txt"
  echo "  $1: $seconds s, $((kib / 1024)) MiB, $bytes bytes served, $(served_archive) of the archive" >&2
  if [ "$1" = update ]; then cp "$work/access.log" "$work/update-access.log"; fi
}
# The bytes the last update was served, by what they were for.
served_by_kind() {
  awk '{ path = $4; kind = "other"
         if (path ~ /\.zip$/) kind = "archive"
         else if (path ~ /manifest\.json/) kind = "manifest"
         else if (path ~ /\.index\.delta-/) kind = "index delta"
         else if (path ~ /\.index\.head\.json/) kind = "index head"
         else if (path ~ /\.index\.parts/) kind = "index parts"
         else if (path ~ /\.index\.json\.gz/) kind = "gzipped index"
         else if (path ~ /\.index\.json/) kind = "index"
         bytes[kind] += $1; answers[kind]++ }
       END { for (k in bytes) printf "  %-14s %10d bytes in %d answers\n", k, bytes[k], answers[k] }' "$1" | sort
}

delta_size=$(stat -c %s "$www"/v3/quarnvale-3.0.index.delta-*.json 2> /dev/null | tr '\n' ' ' || echo none)
echo "files: $files, archive: $archive_size bytes, third build's index: $index_size bytes (gzipped copy:" \
  "$gzipped_index_size, deltas from the earlier builds' indexes: $delta_size), new bytes: $new_bytes then $next_bytes;" \
  "gzip_static ${GZIP_STATIC:-off}; $(nproc) cores"
runs=(best_tools launcher update rollback)
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/results.txt"
  for i in "${!runs[@]}"; do run "${runs[$(((i + round) % ${#runs[@]}))]}"; done
done

awk -v size="$archive_size" "$MEDIAN_AWK"'
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2; bytes[$1] = $4; archive[$1] = $5; if ($3 > peak[$1]) peak[$1] = $3 }
  END {
    printf "load average (1 min) at the start of each round: %s\n\n", loads
    printf "| run | times (s) | median | peak RSS | bytes served (last round) | of the archive |\n"
    printf "|---|---|---|---|---|---|\n"
    split("best_tools launcher update rollback", order, " ")
    for (k = 1; k <= 4; k++) {
      n = order[k]
      m[n] = median(times[n])
      printf "| %s |%s | %.2f s | %.1f MiB | %d | %d |\n", n, times[n], m[n], peak[n] / 1024, bytes[n], archive[n]
    }
    printf "\nwhole install: launcher / best tools = %.2f (target <= 1.0)\n", m["launcher"] / m["best_tools"]
    printf "update: %.3f x the whole install (target <= 0.15), %.2f %% of the archive served (target <= 1 %%)\n",
      m["update"] / m["launcher"], 100 * bytes["update"] / size
    printf "rollback: %.3f x the whole install (target <= 0.1), %d archive bytes served (target 0)\n",
      m["rollback"] / m["launcher"], archive["rollback"]
  }' "$work/results.txt"
echo
echo "bytes served to the last update, by what they were for:"
served_by_kind "$work/update-access.log"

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
