#!/usr/bin/env bash
# Updates that fetch only what changed, on a generated build of about 2 GiB (64 packed files of
# 20-40 MiB, 4,000 small text files) served by nginx on 127.0.0.1 with its file index, and a new
# build with about 1 % of its bytes changed (one pack replaced, 40 text files changed, 40 added and
# 40 removed). Each round times, in turn:
#   - full: a whole install of the new build into an empty Game (install_bench update, no index);
#   - update: the update of an install of the old build to the new one (from the index);
#   - version only: the update of an install of the new build to a manifest that changes only the
#     version (the same archive and index);
#   - verify: install_bench verify of the 2 GiB install against `openssl dgst -sha256` of the same
#     files (one process, as a player would run it).
# Bytes served come from nginx's access log. The load average is printed before each round: on a
# shared machine, say so with the figures. Uses about 10 GiB of /tmp and removes everything it made.
#
# Usage: bench/install/run_update_bench.sh [build-dir] [rounds]
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
devhost="$(realpath "$build")/quarnvale-devhost"
[ -x "$devhost" ] || { echo "build the quarnvale-devhost target first" >&2; exit 1; }
source "$(dirname "$0")/serve_with_nginx.sh"
bench_workspace "$build" qv-update
www="$work/www"

echo "generating the builds…" >&2
"$bench" make-build "$www/old.zip" 2
"$bench" make-build "$www/new.zip" 2 patched
# A manifest for each, with its index beside the archive.
manifest() {  # ZIP VERSION OUT [without-index]
  printf '{"filename": "%s", "version": "%s", "sha256": "%s", "size_bytes": %s}' "$(basename "$1")" "$2" \
    "$(sha256sum "$1" | cut -d' ' -f1)" "$(stat -c %s "$1")" > "$3"
  [ -n "${4:-}" ] || "$devhost" publish-index "$1" --manifest "$3" > /dev/null
}
manifest "$www/old.zip" 1.0 "$work/old.json"
manifest "$www/new.zip" 2.0 "$work/new.json"
manifest "$www/new.zip" 2.0 "$work/new-whole.json" without-index
sed 's/"version": "2.0"/"version": "2.1"/' "$work/new.json" > "$work/new-version.json"
size=$(stat -c %s "$www/new.zip")
index_size=$(stat -c %s "$www/new.index.json")
serve_with_nginx "$www" "$work/nginx" "$work/access.log"
base="http://127.0.0.1:$port"
cat "$www"/*.zip > /dev/null  # into the page cache, as for every run after the first

out="$work/out"
# Runs "$@" under /usr/bin/time after a sync; appends "name seconds peak_kib bytes_served".
run() {
  local name=$1
  shift
  timed_served "$@"
  echo "$name $seconds $kib $bytes" >> "$work/results.txt"
  echo "  $name: $seconds s, $((kib / 1024)) MiB, $bytes bytes served" >&2
}
fresh_install_of() {  # MANIFEST ZIP: Game holds that build, installed whole (not timed)
  rm -rf "$out" && mkdir -p "$out"
  "$bench" update "$base/$2" "$out/Game" "$1" 2> /dev/null
}
hash_with_openssl() { find "$out/Game" -type f ! -name installed_files.json ! -name installed_version.json -print0 |
  xargs -0 openssl dgst -sha256 > /dev/null; }
export -f hash_with_openssl
export out

echo "archive: $size bytes, index $index_size bytes; $(nproc) cores" >&2
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/results.txt"
  rm -rf "$out" && mkdir -p "$out"
  run full "$bench" update "$base/new.zip" "$out/Game" "$work/new-whole.json"
  fresh_install_of "$work/old.json" old.zip
  run update "$bench" update "$base/new.zip" "$out/Game" "$work/new.json"
  "$bench" verify "$out/Game" > /dev/null  # the update left the new build whole
  run version_only "$bench" update "$base/new.zip" "$out/Game" "$work/new-version.json"
  run verify "$bench" verify "$out/Game"
  run openssl_dgst bash -c hash_with_openssl
done
rm -rf "$out"

awk -v size="$size" -v index_size="$index_size" "$MEDIAN_AWK"'
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2; bytes[$1] = $4; if ($3 > peak[$1]) peak[$1] = $3 }
  END {
    printf "archive %.2f GiB, index %d bytes; load average (1 min) at the start of each round: %s\n\n", size / 1073741824, index_size, loads
    printf "| run | times (s) | median | peak RSS | bytes served (last round) |\n|---|---|---|---|---|\n"
    split("full update version_only verify openssl_dgst", order, " ")
    for (k = 1; k <= 5; k++) {
      n = order[k]
      m[n] = median(times[n]); printf "| %s |%s | %.2f s | %.1f MiB | %d |\n", n, times[n], m[n], peak[n] / 1024, bytes[n]
    }
    printf "\nupdate: %.2f %% of the archive served (target <= 2 %%), %.3f x the full install time (target <= 0.15)\n",
      100 * bytes["update"] / size, m["update"] / m["full"]
    printf "version only: %d bytes served (the index is %d bytes)\n", bytes["version_only"], index_size
    printf "verify: %.2f x the speed of openssl dgst -sha256 (target >= 1.0)\n", m["openssl_dgst"] / m["verify"]
  }' "$work/results.txt"
