#!/usr/bin/env bash
# Paints the backdrop with the launcher's pipeline and with Pillow's at several window sizes and
# compares the pixels byte for byte. Exits non-zero at the first size where they differ.
# Usage: bench/backdrop/compare_with_pillow.sh [build-dir] [PICTURE.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
picture=${2:-branding/QV_Background.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
status=0
for size in 1100x720 1920x1080 700x900 3000x1700 333x1500; do
  width=${size%x*} height=${size#*x}
  "$build/bench/backdrop/qv-bench-backdrop" --dump "$picture" "$width" "$height" "$work/ours.rgba"
  /usr/bin/python3 bench/backdrop/pillow_backdrop.py --dump "$picture" "$width" "$height" "$work/pillow.rgba"
  if cmp -s "$work/ours.rgba" "$work/pillow.rgba"; then
    echo "$size: identical ($(stat -c %s "$work/ours.rgba") bytes)"
  else
    echo "$size: DIFFERENT: $(cmp "$work/ours.rgba" "$work/pillow.rgba" 2>&1 | head -1)"
    status=1
  fi
done
exit $status
