#!/usr/bin/env bash
# Publishes the sample game as a stub build, so a launcher has something to download and start.
# The client is the sample game binary under the name Quarnvale.exe (on Linux the launcher runs
# the file directly, whatever its name).
#
# usage: publish-sample.sh BUILD_DIR PATCH_DIR [VERSION]
#   BUILD_DIR  the build folder holding quarnvale-devhost and quarnvale-sample-game
#   PATCH_DIR  the patch folder the dev host serves (created when missing)
#   VERSION    the build's version (default 0.1.0-dev)
set -euo pipefail
if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR PATCH_DIR [VERSION]" >&2
  exit 2
fi
build_dir=$1
patch_dir=$2
version=${3:-0.1.0-dev}

stage=$(mktemp -d "${TMPDIR:-/tmp}/quarnvale-sample.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# -p keeps the binary's time stamp, so publishing the same binary again gives the same archive
# and checksum, and a launcher that already installed it sees it as up to date.
cp -p "$build_dir/quarnvale-sample-game" "$stage/Quarnvale.exe"
chmod 0755 "$stage/Quarnvale.exe"
"$build_dir/quarnvale-devhost" publish "$stage" --version "$version" --stub --exe Quarnvale.exe --patches "$patch_dir"
