#!/usr/bin/env bash
# usage: bash bench/startup/run_startup_bench.sh BUILD_DIR [ROUNDS] [GIB]
# Times the launcher window from process start to visible with a previous build of GIB GiB (default
# 5) left set aside beside Game, as an install cut off between its swap and its clean-up leaves it.
# Each round runs the window twice on a fresh tree: with the start-up's work on the game folder done
# first on the UI thread (--disk-work-first, the earlier behaviour) and as it is now, on a thread of
# its own. The tree is 1 MiB files, 256 to a folder, allocated with posix_fallocate. Everything lives
# in a fresh folder under /tmp that is removed at the end, whatever happens.
set -euo pipefail
build=${1:?usage: run_startup_bench.sh BUILD_DIR [ROUNDS] [GIB]}
rounds=${2:-3}
gib=${3:-5}
program="$build/bench/startup/qv-bench-startup"
[ -x "$program" ] || { echo "build the target qv-bench-startup first" >&2; exit 2; }

folder=$(mktemp -d /tmp/qv-startup-bench.XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/Game"
printf '{"version":"1.0.0","exe_relative":"Quarnvale.exe"}' >"$folder/Game/installed_version.json"
printf 'client' >"$folder/Game/Quarnvale.exe"

make_set_aside_tree() {
  /usr/bin/python3 - "$folder/qvl-old-Game" "$gib" <<'PY'
import os, sys
root, gib = sys.argv[1], int(sys.argv[2])
files = gib * 1024
for i in range(files):
    sub = os.path.join(root, "data", "pak%03d" % (i // 256))
    if i % 256 == 0:
        os.makedirs(sub, exist_ok=True)
    fd = os.open(os.path.join(sub, "part%05d.bin" % i), os.O_WRONLY | os.O_CREAT, 0o644)
    os.posix_fallocate(fd, 0, 1 << 20)
    os.close(fd)
PY
  sync
}

# Prints "shown_ms disk_done_ms" for one start of the window, measured from just before the exec.
one_run() {
  local start out
  start=$(date +%s%N)
  out=$(QT_QPA_PLATFORM=offscreen "$program" "$folder" "$@")
  awk -v start="$start" '{ t[$1] = ($2 - start) / 1e6 } END { printf "%.0f %.0f\n", t["shown"], t["disk_done"] }' <<<"$out"
}

echo "set-aside tree: ${gib} GiB in $((gib * 1024)) files; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-22s %12s %16s %s\n' round mode "shown (ms)" "disk done (ms)" "load average"
for round in $(seq 1 "$rounds"); do
  for mode in before after; do
    make_set_aside_tree
    if [ "$mode" = before ]; then result=$(one_run --disk-work-first); else result=$(one_run); fi
    read -r shown done <<<"$result"
    left=$([ -e "$folder/qvl-old-Game" ] && echo " (tree left!)" || true)
    label=$([ "$mode" = before ] && echo "disk work first" || echo "window first")
    printf '%-6s %-22s %12s %16s %s%s\n' "$round" "$label" "$shown" "$done" "$(cut -d' ' -f1-3 /proc/loadavg)" "$left"
    rm -rf "$folder/qvl-old-Game"
  done
done
