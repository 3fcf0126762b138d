#!/usr/bin/env bash
# A Windows player's whole session under Wine, against the Linux dev host on loopback: the launcher
# of the portable ZIP installs the build the host published (the Windows sample game inside), the
# host publishes a changed build and the launcher updates through the file index (never the whole
# archive), checks every installed file, and plays: the sample game starts on a virtual display
# (Xvfb) with the session handed over. Each launcher run is bounded in time; its own Wine prefix.
#   scripts/test-windows-e2e.sh [LINUX_BUILD [WINDOWS_PACKAGE_BUILD]]
# LINUX_BUILD (default build/) holds quarnvale-devhost; WINDOWS_PACKAGE_BUILD (default
# build-windows-package/) the packages of scripts/package-windows.sh in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows-package}")
source scripts/wine-session.sh
start_display 1280x800
start_devhost "$work/build" 1.0.0

expect_output() {
  grep -qF -- "$1" "$work/out.txt" || fail "$2 did not say '$1'; it said: $(cat "$work/out.txt")"
}
game="$launcher_dir/Game"
installed_version() { sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$game/installed_version.json"; }

launcher_cli --server "$address" --install || fail "the first install ended with $?: $(cat "$work/out.txt")"
expect_output "Game files: up to date (v1.0.0)" "the first install"
cmp -s "$game/Quarnvale.exe" "$game_exe" || fail "the installed client is not the published sample game"
[[ $(installed_version) == 1.0.0 ]] || fail "the install recorded version '$(installed_version)'"

# A changed build: a file more. The update fetches the new index and only the parts it lacks.
mkdir -p "$work/build/data"
echo "notes of 1.0.1" >"$work/build/data/notes.txt"
publish "$work/build" 1.0.1
launcher_cli --server "$address" --install || fail "the update ended with $?: $(cat "$work/out.txt")"
expect_output "Downloading changes…" "the update"
expect_output "Game files: up to date (v1.0.1)" "the update"
grep -q 'GET /quarnvale-1.0.1.index' "$work/host.log" || fail "the update never asked for the file index"
! grep -q 'GET /quarnvale-1.0.1.zip 200' "$work/host.log" || fail "the update downloaded the whole archive"
[[ $(cat "$game/data/notes.txt") == "notes of 1.0.1" ]] || fail "the update did not bring data/notes.txt"
[[ $(installed_version) == 1.0.1 ]] || fail "the update recorded version '$(installed_version)'"

launcher_cli --verify || fail "--verify ended with $?: $(cat "$work/out.txt")"
expect_output "All 2 game files are intact." "--verify"

# Ctrl+C in the console the launcher runs in (a terminal, of which Wine makes the program's
# console) stops a slowed update in order: status 130, the installed build as it was.
head -c 8000000 /dev/urandom >"$work/build/data/big.bin"
publish "$work/build" 1.0.2
(cd "$launcher_dir" && timeout 120 script -qec "$wine/wine64 ./quarnvale-launcher.exe --server $address --install \
  --limit-rate 100K 2>$work/interrupt.txt" /dev/null >/dev/null) &
console_pid=$!
for _ in $(seq 200); do
  grep -q 'Downloading changes' "$work/interrupt.txt" 2>/dev/null && break
  sleep 0.1
done
pkill -INT -f "quarnvale-launcher\.exe --server $address --install --limit-rate" || fail "no update to interrupt"
status=0
wait "$console_pid" || status=$?
[[ $status == 130 ]] || fail "Ctrl+C ended the update with $status: $(cat "$work/interrupt.txt")"
grep -q 'Cancelled\.' "$work/interrupt.txt" || fail "the interrupted update did not say it stopped"
[[ $(installed_version) == 1.0.1 && ! -e $game/data/big.bin ]] || fail "the interrupted update changed the game"
launcher_cli --verify || fail "--verify after Ctrl+C ended with $?: $(cat "$work/out.txt")"

# Play: the sample game opens its window once it has read the session.
curl -sf -X POST -H 'Content-Type: application/json' -d '{"username":"alice","password":"secret1"}' \
  "http://$address:8787/register" >/dev/null || fail "the dev host did not register alice"
QUARNVALE_PASSWORD=secret1 launcher_cli --server "$address" --play --user alice ||
  fail "--play ended with $?: $(cat "$work/out.txt")"
expect_output "Game started (pid" "--play"
log=$(tr -d '\r' <"$launcher_dir/launcher_launch.log")
grep -qx 'mode=join' <<<"$log" && grep -qx 'returncode=still_running' <<<"$log" ||
  fail "the launch log does not show a running game: $log"
session=$(tr -d '\r' <"$game/kx_session.json")
for member in '"username": "alice"' "\"server_host\": \"$address\""; do
  [[ $session == *"$member"* ]] || fail "the session file lacks $member: $session"
done
token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' <<<"$session")
[[ -n $token ]] || fail "the session file holds no token"
[[ $log != *"$token"* ]] || fail "the access token reached the launch log"

# Wine gives each Windows process the Windows command line as its own: the game's shows the hand-off.
game_line=
for _ in $(seq 100); do
  # Other runs on this machine may play too: this one's game names this run's host.
  for pid in $(pgrep -f "Quarnvale\\.exe .*--kx-server=$address " || true); do
    line=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
    [[ $line == *--kx-session=* ]] && game_line=$line
  done
  [[ -n $game_line ]] && xwininfo -root -tree 2>/dev/null | grep -q '"Quarnvale (sample game)"' && break
  sleep 0.1
done
[[ -n $game_line ]] || fail "no running game"
for switch in "--kx-user=alice" "--kx-token=$token" "--kx-server=$address" "--kx-join=1" "kx_session.json"; do
  [[ $game_line == *"$switch"* ]] || fail "the game's command line lacks $switch: $game_line"
done
xwininfo -root -tree | grep -q '"Quarnvale (sample game)"' || fail "the game showed no window"
echo "test-windows-e2e: installed, updated through the file index, verified, stopped by Ctrl+C, played as alice"
