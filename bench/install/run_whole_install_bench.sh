#!/usr/bin/env bash
# The launcher's whole install (install_bench install: request, download hashed as it arrives,
# checksum test, extraction beside Game, swap) against two hand pipelines doing the same job, and
# extraction alone against bsdtar, on a generated build of about 1 GiB (32 packed files of
# 20-40 MiB, 2,000 small text files) served by nginx on 127.0.0.1. The pipelines run in turn,
# their order rotating each round; before every run the output is removed and the disk synced.
# The load average is printed before each round: on a shared machine, say so with the figures.
# Uses about 3 GiB of /tmp and removes everything it made.
#
# Usage: bench/install/run_whole_install_bench.sh [build-dir] [rounds] [archive]
# An archive made before ("install_bench make-build FILE") may be given to skip generating one.
# With BASELINE_BENCH set to another install_bench (a copy built from an earlier commit), its whole
# install and extraction run in the same rounds as "launcher_before" rows, for before/after figures
# taken under the same load.
set -euo pipefail

build=${1:-build}
rounds=${2:-3}
given_archive=${3:-}
source "$(dirname "$0")/serve_with_nginx.sh"
bench_workspace "$build" qv-whole-install
if [ -n "$given_archive" ]; then
  ln "$given_archive" "$work/www/build.zip" 2>/dev/null || cp "$given_archive" "$work/www/build.zip"
else
  echo "generating the build…" >&2
  "$bench" make-build "$work/www/build.zip"
fi
zip="$work/www/build.zip"
size=$(stat -c %s "$zip")
sha=$(sha256sum "$zip" | cut -d' ' -f1)
serve_with_nginx "$work/www" "$work/nginx"
url="http://127.0.0.1:$port/build.zip"
cat "$zip" > /dev/null  # into the page cache, as for every run after the first

# Each pipeline leaves the build in $out/Game; $out is removed before the next run.
out="$work/out"
pipeline_everyday() {
  curl -s -o "$out/build.zip" "$url"
  sha256sum "$out/build.zip" > /dev/null
  unzip -q "$out/build.zip" -d "$out/x"
  mkdir "$out/Game"
  cp -a "$out/x/Quarnvale/." "$out/Game/"
}
pipeline_best() {
  curl -s -o "$out/build.zip" "$url"
  openssl dgst -sha256 "$out/build.zip" > /dev/null
  mkdir "$out/x"
  bsdtar -xf "$out/build.zip" -C "$out/x"
  mv "$out/x/Quarnvale" "$out/Game"
}
pipeline_launcher() { "$bench" install "$url" "$out/Game" "$sha"; }
pipeline_launcher_before() { "$BASELINE_BENCH" install "$url" "$out/Game" "$sha"; }
extract_bsdtar() { mkdir "$out/x" && bsdtar -xf "$zip" -C "$out/x"; }
extract_launcher() { "$bench" extract "$zip" "$out/x"; }
extract_launcher_before() { "$BASELINE_BENCH" extract "$zip" "$out/x"; }
export -f pipeline_everyday pipeline_best pipeline_launcher pipeline_launcher_before extract_bsdtar extract_launcher \
  extract_launcher_before
export out url sha zip bench BASELINE_BENCH

# Runs one pipeline under /usr/bin/time and appends "name seconds peak_kib" to the results.
run() {
  rm -rf "$out" && mkdir -p "$out" && sync
  timed bash -c "set -e; $1"
  [[ $1 == extract_* ]] || [ -f "$out/Game/Quarnvale.exe" ] || {
    echo "$1 left no build in Game" >&2
    exit 1
  }
  echo "$1 $seconds $kib" >> "$work/results.txt"
  echo "  $1: $seconds s, $((kib / 1024)) MiB" >&2
}

pipelines=(pipeline_everyday pipeline_best pipeline_launcher)
extractions=(extract_bsdtar extract_launcher)
if [ -n "${BASELINE_BENCH:-}" ]; then
  pipelines+=(pipeline_launcher_before)
  extractions+=(extract_launcher_before)
fi
echo "archive: $size bytes; $(nproc) cores" >&2
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >> "$work/results.txt"
  for i in "${!pipelines[@]}"; do run "${pipelines[$(((i + round) % ${#pipelines[@]}))]}"; done
  for i in "${!extractions[@]}"; do run "${extractions[$(((i + round) % ${#extractions[@]}))]}"; done
done
rm -rf "$out"

# Medians per pipeline, and the launcher's against the others.
awk -v size="$size" "$MEDIAN_AWK"'
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2; if ($3 > peak[$1]) peak[$1] = $3 }
  END {
    printf "archive %.2f GiB; load average (1 min) at the start of each round: %s\n\n", size / 1073741824, loads
    printf "| run | times (s) | median | peak RSS |\n|---|---|---|---|\n"
    split("pipeline_everyday pipeline_best pipeline_launcher pipeline_launcher_before extract_bsdtar extract_launcher extract_launcher_before", order, " ")
    for (k = 1; k <= 7; k++) {
      n = order[k]
      if (!(n in times)) continue
      m[n] = median(times[n]); printf "| %s |%s | %.2f s | %.1f MiB |\n", n, times[n], m[n], peak[n] / 1024
    }
    printf "\nwhole install: launcher / best tools = %.2f (target <= 0.8), launcher / everyday = %.2f (target <= 0.25)\n",
      m["pipeline_launcher"] / m["pipeline_best"], m["pipeline_launcher"] / m["pipeline_everyday"]
    printf "extraction: launcher speed / bsdtar speed = %.2f (target >= 1.0)\n", m["extract_bsdtar"] / m["extract_launcher"]
    if ("pipeline_launcher_before" in m)
      printf "before: whole install / best tools = %.2f, / everyday = %.2f; extraction speed / bsdtar = %.2f\n",
        m["pipeline_launcher_before"] / m["pipeline_best"], m["pipeline_launcher_before"] / m["pipeline_everyday"],
        m["extract_bsdtar"] / m["extract_launcher_before"]
  }' "$work/results.txt"
