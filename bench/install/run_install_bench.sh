#!/usr/bin/env bash
# Measures download_archive, sha256_file and safe_extract_zip against curl, sha256sum, openssl dgst and bsdtar on a
# generated archive of about 1 GiB served by nginx on 127.0.0.1, three rounds. Uses at most ~2.2 GiB of /tmp and
# removes everything it made. Usage: bench/install/run_install_bench.sh [build-dir]
set -euo pipefail

build=${1:-build}
source "$(dirname "$0")/serve_with_nginx.sh"
bench_workspace "$build" qv-install-bench
"$bench" make-archive "$work/www/build.zip" 8 128
size=$(stat -c %s "$work/www/build.zip")

serve_with_nginx "$work/www" "$work/nginx"
url="http://127.0.0.1:$port/build.zip"

# Runs a command under /usr/bin/time; prints "seconds peak_kib".
measure() {
  sync  # earlier writes flushed, so each run starts from a quiet disk
  timed "$@"
  echo "$seconds $kib"
}
row() {  # name, ours (seconds kib), reference (seconds kib)
  read -r ours_s ours_kib <<< "$2"
  read -r ref_s ref_kib <<< "$3"
  awk -v n="$1" -v os="$ours_s" -v ok="$ours_kib" -v rs="$ref_s" -v rk="$ref_kib" -v size="$size" 'BEGIN {
    printf "| %s | %.2f s (%.0f MiB/s) | %.2f s (%.0f MiB/s) | %.2fx | %.1f MiB | %.1f MiB |\n",
      n, os, size / os / 1048576, rs, size / rs / 1048576, rs / os, ok / 1024, rk / 1024 }'
}

cat "$work/www/build.zip" > /dev/null  # into the page cache for both sides
echo "archive: $size bytes"
echo "| operation | ours | reference | speed ratio | our peak RSS | reference peak RSS |"
echo "|---|---|---|---|---|---|"
for round in 1 2 3; do
  echo "round $round" >&2
  mkdir "$work/dl"
  ours=$(measure "$bench" download "$url" "$work/dl/ours.zip"); rm -rf "$work/dl"
  ref=$(measure curl -s -o "$work/ref.zip" "$url"); rm -f "$work/ref.zip"
  row "download_archive (hashing as it goes) vs curl -s -o" "$ours" "$ref"

  ours=$(measure "$bench" sha256 "$work/www/build.zip")
  ref=$(measure sha256sum "$work/www/build.zip")
  row "sha256_file vs sha256sum" "$ours" "$ref"
  ref=$(measure openssl dgst -sha256 "$work/www/build.zip")
  row "sha256_file vs openssl dgst -sha256" "$ours" "$ref"

  ours=$(measure "$bench" extract "$work/www/build.zip" "$work/ours"); rm -rf "$work/ours"
  mkdir "$work/ref"
  ref=$(measure bsdtar -xf "$work/www/build.zip" -C "$work/ref"); rm -rf "$work/ref"
  row "safe_extract_zip vs bsdtar -xf" "$ours" "$ref"
done
