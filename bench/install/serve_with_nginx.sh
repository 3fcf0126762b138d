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
