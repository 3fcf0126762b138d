#!/usr/bin/env bash
# The download speed limit seen from the server's side: a 300 MiB download with --limit-rate 5M,
# then a delta update to a build with four of its ten files changed (four runs of Range requests over one connection), each
# counted in bytes per second by the patch service (counting_server.py) and summed over 10 s windows.
#
#   bench/speed_limit/run.sh prepare [BUILD]   # makes and publishes the two builds (not timed)
#   /work/bin/slot --quiet bench/speed_limit/run.sh measure [BUILD]   # about two minutes
#
# The work folder is /tmp/qv-bench-limit (QV_BENCH_DIR to change it); `measure` removes it at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
step=${1:?prepare or measure}
build=$(cd "${2:-$here/../../build}" && pwd)
work=${QV_BENCH_DIR:-/tmp/qv-bench-limit}
address=127.0.0.$((100 + $$ % 100))
limit_mib=5

make_file() {  # PATH MIB SEED: bytes that do not deflate
  python3 -c "import random,sys; r=random.Random(int(sys.argv[3])); f=open(sys.argv[1],'wb')
for _ in range(int(sys.argv[2])): f.write(r.randbytes(1<<20))" "$1" "$2" "$3"
}

if [ "$step" = prepare ]; then
  rm -rf "$work"
  mkdir -p "$work/v1/data" "$work/app"
  printf '#!/bin/sh\nexec sleep 60\n' >"$work/v1/Quarnvale.exe"
  chmod +x "$work/v1/Quarnvale.exe"
  for i in 0 1 2 3 4 5 6 7 8 9; do make_file "$work/v1/data/part$i.bin" 30 "$i"; done
  cp -a "$work/v1" "$work/v2"
  for i in 1 3 5 7; do make_file "$work/v2/data/part$i.bin" 30 "$((100 + i))"; done
  "$build/quarnvale-devhost" publish "$work/v1" --version 1.0 --patches "$work/patches-1.0" \
    --data "$work/host" --unsigned >/dev/null
  "$build/quarnvale-devhost" publish "$work/v2" --version 2.0 --patches "$work/patches-2.0" \
    --data "$work/host" --unsigned >/dev/null
  cp "$build/quarnvale-launcher" "$work/app/"
  exit 0
fi

measure() {  # NAME VERSION: one install of VERSION at the limit, counted by the server
  python3 "$here/counting_server.py" "$work/patches-$2" "$address" 8790 "$work/$1.json" &
  local server=$!
  for _ in $(seq 100); do python3 -c "import socket,sys; socket.create_connection((sys.argv[1], 8790), 1)" \
    "$address" 2>/dev/null && break; sleep 0.1; done
  local started=$(date +%s.%N)
  "$work/app/quarnvale-launcher" --install --server "$address" --limit-rate ${limit_mib}M 2>"$work/$1.log"
  local ended=$(date +%s.%N)
  kill -TERM "$server"
  wait "$server" || true
  python3 - "$work/$1.json" "$1" "$started" "$ended" "$limit_mib" <<'PY'
import json, sys
counts = json.load(open(sys.argv[1]))
per_second, name, limit = counts["bytes"], sys.argv[2], float(sys.argv[5]) * 1048576
windows = [sum(per_second[i:i + 10]) / 10 for i in range(0, len(per_second) - 9, 10)]
worst = max((abs(w - limit) / limit for w in windows), default=0)
print(f"{name}: {sum(per_second) / 1048576:.1f} MiB in {float(sys.argv[4]) - float(sys.argv[3]):.1f} s, "
      f"{counts['requests']} requests; full 10 s windows (MiB/s): "
      + ", ".join(f"{w / 1048576:.2f}" for w in windows)
      + f"; worst {worst * 100:.1f} % off the limit " + ("(within 10 %)" if worst <= 0.10 else "(OUTSIDE 10 %)"))
PY
}

printf '{"game_host": "%s"}\n' "$address" >"$work/app/config.json"
measure full 1.0
measure delta 2.0
rm -rf "$work"
