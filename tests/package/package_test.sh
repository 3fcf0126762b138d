#!/usr/bin/env bash
# Builds the Debian package from the build folder $1, unpacks it into a scratch root, checks the
# desktop entry, and runs the installed launcher headless with a throw-away HOME: its own folder is
# a system folder there, so it must keep its files in the player's data folder.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
launcher_pid=
cleanup() {
  if [[ -n $launcher_pid ]]; then kill "$launcher_pid" 2>/dev/null || true; wait "$launcher_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(echo "$scratch"/package/quarnvale-launcher_*.deb)
[[ -f $deb ]] || fail "no package in $scratch/package"

# The dependencies come from the libraries the launcher links.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libcurl4 libarchive13 libssl3 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quarnvale-launcher.desktop" || fail "desktop entry"
# quarnvale:// links open the launcher, the link one argument after a fixed option.
entry="$root/usr/share/applications/quarnvale-launcher.desktop"
grep -qx 'MimeType=x-scheme-handler/quarnvale;' "$entry" || fail "the desktop entry handles no quarnvale:// links"
grep -qx 'Exec=quarnvale-launcher --open-link %u' "$entry" || fail "desktop entry: $(grep '^Exec=' "$entry")"
[[ -f $root/usr/share/icons/hicolor/256x256/apps/quarnvale-launcher.png ]] || fail "no icon"
[[ -f $root/usr/lib/quarnvale-launcher/branding/QV_Background.png ]] || fail "no branding beside the launcher"
launcher="$root/usr/bin/quarnvale-launcher"
[[ -x $launcher ]] || fail "no launcher in bin"

# Root may write anywhere, so a root run takes an ordinary user's place, as a player would.
home="$scratch/home with space"
mkdir -p "$home"
as_player=()
if [[ $(id -u) -eq 0 ]]; then
  chown nobody "$home"
  as_player=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
run() { env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "${as_player[@]}" "$launcher" "$@"; }

data="$home/.local/share/quarnvale-launcher"
help=$(run --help)
[[ $help == *"the launch log in $data."* ]] || fail "--help does not name $data: $help"

# A command keeps to the same folder: its settings are made there, and it says so. Port 9 on
# loopback refuses at once, so the check ends quickly whatever it finds.
run --check --server 127.0.0.1:9 >/dev/null 2>"$scratch/check-stderr" || true
[[ -s $data/config.json ]] || { cat "$scratch/check-stderr"; fail "--check made no config.json in $data"; }
grep -qF "the launch log in $data." "$scratch/check-stderr" || fail "no notice from --check: $(cat "$scratch/check-stderr")"
rm -rf "$data"

# A link that broke out of its quotes, as a quote in it can on the Windows command line, leaves
# arguments behind: refused before anything is written or run.
for hostile in 'quarnvale://x" --config "'"$scratch"'/evil.json' "quarnvale://x\" --server=evil" \
  "quarnvale://\$(touch $scratch/ran)/?key=x\" \"--json"; do
  read -ra split <<<"$hostile"
  status=0
  run --open-link "${split[@]}" >/dev/null 2>&1 || status=$?
  [[ $status -eq 2 ]] || fail "--open-link with '$hostile' split up ended with $status"
done
status=0
run --open-link "quarnvale://x/?key=$(printf 'a%.0s' {1..102400})" --config "$scratch/evil.json" >/dev/null 2>&1 ||
  status=$?
[[ $status -eq 2 ]] || fail "--open-link with arguments after a 100 KB link ended with $status"
[[ ! -e $data && ! -e $scratch/evil.json && ! -e $scratch/ran ]] || fail "a refused link wrote something"

# Started directly, not through a function, so that $! is the launcher itself (env and setpriv
# hand their process on to it) and stopping it leaves nothing behind.
env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "${as_player[@]}" "$launcher" \
  >/dev/null 2>"$scratch/stderr" &
launcher_pid=$!
# Wait for the state, bounded only against a hung launcher.
for _ in $(seq 600); do
  [[ -s $data/config.json ]] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -s $data/config.json ]] || { cat "$scratch/stderr"; fail "no config.json in $data"; }
grep -q '"product": "Quarnvale"' "$data/config.json" || fail "config.json: $(cat "$data/config.json")"
grep -qF "the launch log in $data." "$scratch/stderr" || fail "no start notice: $(cat "$scratch/stderr")"
[[ ! -e $root/usr/lib/quarnvale-launcher/config.json ]] || fail "config.json written into the system folder"
echo "package test passed: $(basename "$deb")"
