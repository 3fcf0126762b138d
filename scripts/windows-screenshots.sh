#!/usr/bin/env bash
# Pictures of the Windows launcher's window under Wine, on a virtual display (Xvfb), at the smallest
# size, a laptop's and a full HD screen's: signed out against a host that is up, signed in with a
# build installed, and with the advanced settings open. The Linux dev host on loopback serves the
# build; DejaVu Sans, from Debian's fonts-dejavu-core, stands in the Wine prefix for Segoe UI and
# Tahoma, so the texts show in a real face (a little wider than Windows' own) rather than a fallback.
#   scripts/windows-screenshots.sh OUT_DIR [LINUX_BUILD [WINDOWS_PACKAGE_BUILD]]
# Writes OUT_DIR/<state>-<width>x<height>.png. Run by hand (after scripts/package-windows.sh), to
# look at the window as Windows draws it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:?usage: $0 OUT_DIR [LINUX_BUILD [WINDOWS_PACKAGE_BUILD]]}")
linux_build=$(realpath "${2:-build}")
windows_build=$(realpath "${3:-build-windows-package}")
source scripts/compiler-cache.sh
cmake --build "$windows_build" --target qv-window-screenshot >/dev/null
screenshot_exe=$windows_build/tools/window-screenshot/qv-window-screenshot.exe
mkdir -p "$out"

source scripts/wine-session.sh
start_display 2000x1200
start_devhost "$work/build" 1.0.0

fonts="$prefix/drive_c/windows/Fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$fonts/"
# Segoe UI is what the launcher asks for; Tahoma is what Wine's dialog font ("MS Shell Dlg", Qt's
# system font there) names, and Wine ships it apart (fonts-wine), so without it the check boxes'
# texts took a serif fallback.
for face in "Segoe UI" Tahoma; do
  "$wine/wine64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "DejaVu Sans" /f >/dev/null 2>&1
done
"$wine/wineserver" -w

# A player's folder with the build installed and a sign-in remembered.
launcher_cli --server "$address" --install || fail "the install ended with $?: $(cat "$work/out.txt")"
# Wine's drive Z: is the Unix root.
windows_path() { echo "Z:${1//\//\\}"; }
data=$(windows_path "$launcher_dir")

for size in 960x640 1100x720 1920x1080; do
  width=${size%x*}
  height=${size#*x}
  shoot() {
    local name=$1
    shift
    timeout 120 "$wine/wine64" "$screenshot_exe" "$width" "$height" "$(windows_path "$out/$name-$size.png")" \
      "$@" >/dev/null 2>&1 || fail "no picture of $name at $size"
  }
  shoot signed-out "$address"
  shoot installed "$address" --data "$data" --logged-in "Logged in as alice"
  shoot advanced "$address" --data "$data" --logged-in "Logged in as alice" --advanced
done
ls "$out"
