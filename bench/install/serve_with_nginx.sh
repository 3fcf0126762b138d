# Sourced by the install benchmarks.

# bench_workspace BUILD_DIR NAME: sets $bench (the install_bench of BUILD_DIR) and $work (a fresh
# folder /tmp/NAME.XXXXXX), and on exit stops the nginx of serve_with_nginx and removes $work.
bench_workspace() {
  bench="$(realpath "$1")/bench/install/install_bench"
  [ -x "$bench" ] || { echo "build the install_bench target first" >&2; exit 1; }
  work=$(mktemp -d "/tmp/$2.XXXXXX")
  nginx_pid=""
  trap 'if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  mkdir -p "$work/www"
}

# serve_with_nginx ROOT WORK [ACCESS_LOG] starts nginx on a free port of 127.0.0.1 serving the
# folder ROOT, keeping its files in WORK, and sets $port and $nginx_pid. With ACCESS_LOG, every
# answer appends a line "{bytes sent} {status} {request}" there. With LIMIT_RATE set (an nginx size:
# "10m" is 10 MiB), every answer is sent at most that many bytes a second (nginx `limit_rate`). With
# GZIP_STATIC=off, nginx sends every file as it stands, as a plain static server does.
serve_with_nginx() {
  local root=$1 work=$2 access=${3:-}
  mkdir -p "$work"
  chmod 755 "$(dirname "$root")" "$root"  # nginx workers run as an unprivileged user
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
  log_format sent '\$bytes_sent \$status "\$request"';
  access_log ${access:-off}${access:+ sent};
  client_body_temp_path $work;
  proxy_temp_path $work;
  fastcgi_temp_path $work;
  uwsgi_temp_path $work;
  scgi_temp_path $work;
  sendfile on;
  # The gzipped copy the publisher writes beside each index goes to clients that accept gzip.
  gzip_static ${GZIP_STATIC:-on};
  server { listen 127.0.0.1:$port; root $root; ${LIMIT_RATE:+limit_rate $LIMIT_RATE;} }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" &
  nginx_pid=$!
  # Ready once it answers.
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2
  return 1
}

# served: the bytes nginx has sent since $work/access.log was last emptied.
served() { awk '{ sum += $1 } END { print sum + 0 }' "$work/access.log"; }

# timed COMMAND…: runs COMMAND under /usr/bin/time, its output thrown away, and sets $seconds and
# $kib (its peak resident size); a command that fails shows its error stream and ends the bench.
timed() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    exit 1
  }
  read -r seconds kib < "$work/time.txt"
}

# timed_served COMMAND…: timed after a sync, counting what nginx sends meanwhile into $bytes.
timed_served() {
  sync
  : > "$work/access.log"
  timed "$@"
  sleep 0.2  # nginx writes its log line once the answer is done
  bytes=$(served)
}

# An awk function for the summaries: median(list) of a list of numbers separated by spaces.
MEDIAN_AWK='
  function median(list,   values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }'
