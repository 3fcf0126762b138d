#!/usr/bin/env bash
# The cost per file: a build of many small files (make_many_files_builds.py: 20,000 files of
# 0.5-4 KB in 100 folders, and the client) and a new build of it changing 50 of them, adding 20 and
# removing 20, each spread over the build, both published with the dev host (the new build's index
# with its delta from the old one) and served by nginx on 127.0.0.1, plain (no `gzip_static`) unless
# GZIP_STATIC=on. Each round times, in turn (order rotating):
#   - best tools: `curl -s -o`, `openssl dgst -sha256`, `bsdtar -xf`, `mv` into Game;
#   - launcher: the whole install of the old build (install_bench install);
#   - update: the launcher's update of an install of the old build to the new one (from the index).
# Bytes served come from nginx's access log, the update's also by what they were for (the manifest,
# the index's delta, head, parts, gzipped copy or text, the archive's ranges). After the rounds, one more run of each under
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
new_bytes=$(python3 "$here/make_many_files_builds.py" "$work/old" "$work/new" "$files" 50 20 20)
echo "publishing…" >&2
"$devhost" publish "$work/old" --version 1.0 --patches "$www/v1" > /dev/null
"$devhost" publish "$work/new" --version 2.0 --patches "$www/v2" > /dev/null
rm -rf "$work/old" "$work/new"
chmod -R a+rX "$www"
GZIP_STATIC=${GZIP_STATIC:-off} serve_with_nginx "$www" "$work/nginx" "$work/access.log"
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

served() { awk '{ sum += $1 } END { print sum + 0 }' "$work/access.log"; }
prepare() {  # NAME: a fresh $out, holding the old build installed for an update
  rm -rf "$out" && mkdir -p "$out"
  if [ "$1" = update ]; then "$bench" update "$url" "$out/Game" "$www/v1/manifest.json" 2> /dev/null; fi
  sync
  : > "$work/access.log"
}
check() {  # NAME: the run left the build in Game
  [ -f "$out/Game/Quarnvale.exe" ] && [ "$(find "$out/Game/Data" -type f | wc -l)" = "$files" ] || {
    echo "$1 left no whole build in Game" >&2
    exit 1
  }
}
run() {
  prepare "$1"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" bash -c "set -e; $1" > /dev/null 2> "$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    exit 1
  }
  check "$1"
  read -r seconds kib < "$work/time.txt"
  sleep 0.2  # nginx writes its log line once the answer is done
  echo "$1 $seconds $kib $(served)" >> "$work/results.txt"
  echo "  $1: $seconds s, $((kib / 1024)) MiB, $(served) bytes served" >&2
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

delta_size=$(stat -c %s "$www"/v2/quarnvale-2.0.index.delta-*.json 2> /dev/null || echo none)
echo "files: $files, archive: $archive_size bytes, new index: $index_size bytes (gzipped copy: $gzipped_index_size," \
  "delta from the old index: $delta_size), new bytes: $new_bytes; gzip_static ${GZIP_STATIC:-off}; $(nproc) cores"
runs=(best_tools launcher update)
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/results.txt"
  for i in "${!runs[@]}"; do run "${runs[$(((i + round) % ${#runs[@]}))]}"; done
done

awk -v size="$archive_size" '
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2; bytes[$1] = $4; if ($3 > peak[$1]) peak[$1] = $3 }
  function median(list,   values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  END {
    printf "load average (1 min) at the start of each round: %s\n\n", loads
    printf "| run | times (s) | median | peak RSS | bytes served (last round) |\n|---|---|---|---|---|\n"
    split("best_tools launcher update", order, " ")
    for (k = 1; k <= 3; k++) {
      n = order[k]
      m[n] = median(times[n]); printf "| %s |%s | %.2f s | %.1f MiB | %d |\n", n, times[n], m[n], peak[n] / 1024, bytes[n]
    }
    printf "\nwhole install: launcher / best tools = %.2f (target <= 1.0)\n", m["launcher"] / m["best_tools"]
    printf "update: %.3f x the whole install (target <= 0.15), %.2f %% of the archive served (target <= 1 %%)\n",
      m["update"] / m["launcher"], 100 * bytes["update"] / size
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
