#!/usr/bin/env bash
# Runs the Windows installer silently under Wine, in a Wine prefix of its own that is removed
# afterwards, as a player without administrator rights would: it installs the launcher, its Start
# menu entry and the opening of quarnvale:// links; the uninstaller then leaves the game and the player's files, and removes them too
# with /REMOVEDATA.
#   scripts/try-windows-installer.sh SETUP.exe
set -euo pipefail
setup=$(realpath "$1")
source "$(dirname "$0")/wine-prefix.sh"

fail() {
  echo "try-windows-installer: $*" >&2
  exit 1
}
# Waits for the installer or the uninstaller, which hands over to a copy of itself and returns.
run() {
  "$wine/wine64" "$@" >/dev/null 2>&1
  "$wine/wineserver" -w
}
# A value of the Wine prefix's registry as reg.exe prints it; nothing when the key is missing.
# (Wine's reg.exe says that a key is missing on standard output, and fails.)
registry() {
  local found
  found=$("$wine/wine64" reg query "$@" 2>/dev/null) || return 0
  printf '%s' "${found//$'\r'/}"
}
local_app_data=$(echo "$prefix"/drive_c/users/*/AppData/Local)
[[ -d $local_app_data ]] || fail "no AppData\\Local in the Wine prefix"
dir="$local_app_data/Programs/Quarnvale Launcher"
shortcut=$(echo "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs)/"Quarnvale Launcher.lnk"

install_and_play() {
  run "$setup" /S
  [[ -f $dir/quarnvale-launcher.exe && -f $dir/branding/QV_Icon.png ]] || fail "nothing installed in $dir"
  [[ -f $dir/uninstall.exe ]] || fail "no uninstaller in $dir"
  [[ -f $shortcut ]] || fail "no Start menu entry ($shortcut)"
  # quarnvale:// links: the command quoted, the link one quoted argument after a fixed option.
  local command
  command=$(registry "HKCU\\Software\\Classes\\quarnvale\\shell\\open\\command" /ve)
  [[ $command == *'quarnvale-launcher.exe" --open-link "%1"'* && $command == *'"C:\'* ]] ||
    fail "quarnvale:// links open '$command'"
  [[ $(registry "HKCU\\Software\\Classes\\quarnvale" /v "URL Protocol") == *"URL Protocol"* ]] ||
    fail "quarnvale is no URL protocol"
  local version
  version=$("$wine/wine64" "$dir/quarnvale-launcher.exe" --version 2>/dev/null | tr -d '\r')
  [[ $version == *"$VERSION_WANTED"* ]] || fail "the installed launcher says '$version' to --version"
  # What the launcher and the player leave beside it.
  mkdir -p "$dir/Game"
  echo '{}' >"$dir/config.json"
  echo 'game' >"$dir/Game/client.exe"
}

VERSION_WANTED=$(basename "$setup" | sed -n 's/^quarnvale-launcher-\(.*\)-windows-x64-setup\.exe$/\1/p')
install_and_play
run "$dir/uninstall.exe" /S
[[ ! -e $dir/quarnvale-launcher.exe && ! -e $dir/uninstall.exe ]] || fail "the uninstaller left the launcher"
[[ ! -e $shortcut ]] || fail "the uninstaller left the Start menu entry"
[[ -f $dir/Game/client.exe && -f $dir/config.json ]] || fail "the uninstaller took the game or the settings"
[[ -z $(registry "HKCU\\Software\\Classes\\quarnvale") ]] || fail "the uninstaller left the quarnvale:// links"

install_and_play
run "$dir/uninstall.exe" /S /REMOVEDATA
[[ ! -e $dir ]] || fail "the uninstaller with /REMOVEDATA left $dir"
echo "try-windows-installer: installed, uninstalled keeping the game, uninstalled with /REMOVEDATA"
