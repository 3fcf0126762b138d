#!/usr/bin/env bash
# A 1 GiB build (eight 128 MiB packs), a coming build with two packs changed fetched ahead with
# --predownload, then go-live: times the update that follows and counts what the server sent for it.
#   /work/bin/slot --quiet bench/speed_limit/run_go_live.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${QV_BENCH_DIR:-/tmp/qv-bench-go-live}
rm -rf "$work"; mkdir -p "$work/v1/data" "$work/app"
printf '#!/bin/sh\nexec sleep 60\n' >"$work/v1/Quarnvale.exe"; chmod +x "$work/v1/Quarnvale.exe"
mk() { python3 -c "import random,sys; r=random.Random(int(sys.argv[3])); f=open(sys.argv[1],'wb')
for _ in range(int(sys.argv[2])): f.write(r.randbytes(1<<20))" "$1" "$2" "$3"; }
for i in 0 1 2 3 4 5 6 7; do mk "$work/v1/data/pack$i.bin" 128 "$i"; done
cp -a "$work/v1" "$work/v2"; for i in 2 5; do mk "$work/v2/data/pack$i.bin" 128 $((100+i)); done
dev=$build/quarnvale-devhost
$dev publish "$work/v1" --version 1.0 --patches "$work/patches" --data "$work/host" --unsigned >/dev/null
cp "$build/quarnvale-launcher" "$work/app/"
addr=127.0.0.151
printf '{"game_host": "%s"}\n' "$addr" >"$work/app/config.json"
python3 "$here/counting_server.py" "$work/patches" "$addr" 8790 "$work/counts.json" & server=$!
sleep 1
"$work/app/quarnvale-launcher" --install --server "$addr" >/dev/null 2>&1
$dev publish "$work/v2" --version 2.0 --upcoming --patches "$work/patches" --data "$work/host" --unsigned >/dev/null
s=$(date +%s.%N); "$work/app/quarnvale-launcher" --predownload --server "$addr" >/dev/null 2>"$work/pre.log"; e=$(date +%s.%N)
echo "predownload: $(echo "$e - $s" | bc) s"
$dev go-live 2.0 --patches "$work/patches" --data "$work/host" >/dev/null
kill -TERM $server; wait $server || true
python3 "$here/counting_server.py" "$work/patches" "$addr" 8790 "$work/counts2.json" & server=$!
sleep 1
s=$(date +%s.%N); "$work/app/quarnvale-launcher" --install --server "$addr" >/dev/null 2>"$work/live.log"; e=$(date +%s.%N)
echo "update after go-live: $(echo "$e - $s" | bc) s"
kill -TERM $server; wait $server || true
python3 -c "import json; c=json.load(open('$work/counts2.json')); print('after go-live: bytes sent', sum(c['bytes']), 'requests', c['requests'])"
cat "$work/app/Game/"*version* 2>/dev/null | head -3 || true
rm -rf "$work"
