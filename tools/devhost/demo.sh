#!/usr/bin/env bash
# Tries the launcher against a local host on this machine: publishes the sample game as a stub
# build, starts the dev host in the background, runs the launcher, and stops the host when the
# launcher exits. Builds nothing. Accounts and published builds stay in BUILD_DIR/devhost-data.
#
# usage: demo.sh BUILD_DIR [launcher arguments...]
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: $0 BUILD_DIR [launcher arguments...]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
shift
data_dir="$build_dir/devhost-data"
mkdir -p "$data_dir"

bash "$(dirname "$0")/publish-sample.sh" "$build_dir" "$data_dir/patches"

"$build_dir/quarnvale-devhost" --data "$data_dir" >"$data_dir/devhost.out" 2>"$data_dir/devhost.log" &
host_pid=$!
trap 'kill -TERM "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true' EXIT

# The host prints "ready ..." once all three services listen.
for _ in $(seq 50); do
  grep -q '^ready ' "$data_dir/devhost.out" && break
  if ! kill -0 "$host_pid" 2>/dev/null; then
    echo "The dev host did not start:" >&2
    cat "$data_dir/devhost.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^ready ' "$data_dir/devhost.out" || { echo "The dev host did not get ready in time." >&2; exit 1; }

cat <<TEXT
Dev host running on this machine (log: $data_dir/devhost.log).
In the launcher: keep 127.0.0.1 as the Server address, register a user name and a password of at
least 6 characters, then press LAUNCH GAME to download and start the sample game.
TEXT
"$build_dir/quarnvale-launcher" "$@"
