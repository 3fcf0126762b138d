# Sourced by the scripts that run the packaged Windows launcher under Wine against the Linux dev
# host on loopback. Expects $linux_build (holding quarnvale-devhost) and $windows_build (holding
# the packages of scripts/package-windows.sh in dist/); makes a Wine prefix (scripts/wine-prefix.sh)
# and a work folder, with the launcher's ZIP unpacked in $launcher_dir and the host's sample game
# at $game_exe, and undoes all of it on exit: the host and the display stopped, the folders removed.
script_name=$(basename "$0" .sh)
fail() {
  echo "$script_name: $*" >&2
  exit 1
}
devhost=$linux_build/quarnvale-devhost
launcher_zip=$(echo "$windows_build"/dist/quarnvale-launcher-*-windows-x64.zip)
host_zip=$(echo "$windows_build"/dist/quarnvale-host-*-windows-x64.zip)
[[ -x $devhost ]] || fail "no $devhost (build the Linux launcher first)"
[[ -f $launcher_zip && -f $host_zip ]] || fail "no packages in $windows_build/dist (run scripts/package-windows.sh first)"

source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
work=$(mktemp -d)
host_pid=
display_pid=
end_wine_session() {
  [[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  remove_wine_prefix
  [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
  rm -rf "$work"
}
trap end_wine_session EXIT

bsdtar -xf "$launcher_zip" -C "$work"
bsdtar -xf "$host_zip" -C "$work"
launcher_dir="$work/Quarnvale Launcher"
game_exe="$work/Quarnvale Host/quarnvale-sample-game.exe"

# A display of the run's own (Xvfb, screen SIZE such as 1280x800), to be started before the first
# Wine program: Wine's desktop, which starts with that program, draws every later window there (or
# nowhere, when it started without a display).
start_display() {
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  display_pid=$!
  read -r -t 10 -u "$display_fd" display_number || fail "Xvfb did not start"
  export DISPLAY=:$display_number
}

# Publishes the folder $1 as build $2, its client the file Quarnvale.exe in it.
publish() {
  "$devhost" publish "$1" --version "$2" --exe Quarnvale.exe --data "$work/host" --patches "$work/host/patches" \
    >/dev/null 2>&1 || fail "the dev host did not publish $2"
}

# Puts the sample game in folder $1 as its client, publishes the folder as build $2 and starts the
# dev host on its usual ports, on a loopback address of its own ($address; another program may
# hold the ports on one: then another address).
start_devhost() {
  mkdir -p "$1"
  cp -p "$game_exe" "$1/Quarnvale.exe"
  publish "$1" "$2"
  local attempt
  for attempt in 1 2 3; do
    address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
    "$devhost" --address "$address" --data "$work/host" >"$work/host.out" 2>"$work/host.log" &
    host_pid=$!
    for _ in $(seq 50); do
      grep -q '^ready ' "$work/host.out" && return
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    host_pid=
  done
  fail "the dev host did not start: $(cat "$work/host.log")"
}

# Runs the launcher's command line in its folder, bounded in time; its output (both streams, line
# ends made Unix ones) lands in $work/out.txt, and its exit status is the function's.
launcher_cli() {
  local status=0
  (cd "$launcher_dir" && timeout 120 "$wine/wine64" ./quarnvale-launcher.exe "$@") >"$work/out.txt" 2>&1 || status=$?
  sed -i 's/\r$//' "$work/out.txt"
  return "$status"
}
