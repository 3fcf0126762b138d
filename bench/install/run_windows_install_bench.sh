#!/usr/bin/env bash
# A player's whole install ("--install" on the command line: the signed manifest, the download, the
# checksum, the extraction beside Game, the swap) of the benchmark build of about 1 GiB, by the
# Windows launcher of the portable ZIP under Wine and by the Linux launcher, in turn (the order
# alternating each round), from the Linux dev host on a loopback address. Before every run the
# last install is removed and the disk synced. Wine's file system layer is not Windows': read the
# Windows figure as a floor, not as what players see. The load average is printed before each round.
# Uses about 4 GiB of /tmp and removes everything it made.
#
# Usage: bench/install/run_windows_install_bench.sh [build-dir] [rounds] [archive]
# build-dir (default build) holds install_bench, quarnvale-devhost and quarnvale-launcher; the
# Windows packages come from build-windows-package/dist (scripts/package-windows.sh). An archive
# made before ("install_bench make-build FILE") may be given to skip generating one; any ZIP of one
# top folder holding Quarnvale.exe does.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build=$(realpath "${1:-build}")
rounds=${2:-3}
given_archive=${3:-}
windows_build=$(realpath build-windows-package)
bench=$linux_build/bench/install/install_bench
[[ -x $bench ]] || {
  echo "build the install_bench target first" >&2
  exit 1
}
source scripts/wine-session.sh

if [[ -n $given_archive ]]; then
  archive=$(realpath "$given_archive")
else
  echo "generating the build…" >&2
  archive=$work/build.zip
  "$bench" make-build "$archive"
fi
mkdir -p "$work/unpacked"
bsdtar -xf "$archive" -C "$work/unpacked"
[[ -n $given_archive ]] || rm "$archive"
top=$(echo "$work"/unpacked/*)
[[ -f $top/Quarnvale.exe ]] || fail "the archive has no one top folder holding Quarnvale.exe"
echo "publishing it…" >&2
start_devhost "$top" 1.0.0
rm -rf "$work/unpacked"
size=$(stat -c %s "$work"/host/patches/quarnvale-1.0.0.zip)

linux_dir=$work/linux-launcher
mkdir -p "$linux_dir"
cp "$linux_build/quarnvale-launcher" "$linux_dir/"
install_windows() { (cd "$launcher_dir" && "$wine/wine64" ./quarnvale-launcher.exe --server "$address" --install); }
install_linux() { "$linux_dir/quarnvale-launcher" --server "$address" --install; }

# Runs one install under /usr/bin/time and appends "name seconds" to the results.
run() {
  local dir=$launcher_dir
  [[ $1 == install_linux ]] && dir=$linux_dir
  rm -rf "$dir/Game" "$dir"/qvl-* && sync
  local start=$EPOCHREALTIME
  "$1" >/dev/null 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    exit 1
  }
  local seconds
  seconds=$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.2f", end - start }')
  [[ -f $dir/Game/Quarnvale.exe ]] || fail "$1 left no build in Game"
  echo "$1 $seconds" >>"$work/results.txt"
  echo "  $1: $seconds s" >&2
}

# Wine's own start, once, outside the figures.
"$wine/wine64" "$launcher_dir/quarnvale-launcher.exe" --version >/dev/null 2>&1
installs=(install_windows install_linux)
echo "archive: $size bytes; $(nproc) cores" >&2
for round in $(seq "$rounds"); do
  echo "round $round, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >>"$work/results.txt"
  for i in "${!installs[@]}"; do run "${installs[$(((i + round) % ${#installs[@]}))]}"; done
done

awk -v size="$size" '
  $1 == "load" { loads = loads (loads == "" ? "" : ", ") $2; next }
  { times[$1] = times[$1] " " $2 }
  function median(list,   values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  END {
    printf "published archive %.2f GiB; load average (1 min) at the start of each round: %s\n\n", size / 1073741824, loads
    printf "| install | times (s) | median |\n|---|---|---|\n"
    split("install_windows install_linux", order, " ")
    for (k = 1; k <= 2; k++) { n = order[k]; m[n] = median(times[n]); printf "| %s |%s | %.2f s |\n", n, times[n], m[n] }
    printf "\nWindows under Wine / Linux = %.2f\n", m["install_windows"] / m["install_linux"]
  }' "$work/results.txt"
