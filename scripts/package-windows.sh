#!/usr/bin/env bash
# Builds the Windows programs (the launcher, the dev host, the sample game) with Debian's MinGW-w64
# against the libraries of scripts/windows-deps.sh, checks that they import only Windows' own DLLs,
# and packs them, versioned, into <build>/dist/:
#   quarnvale-launcher-<version>-windows-x64.zip        the portable launcher, one folder to unpack
#   quarnvale-launcher-<version>-windows-x64-setup.exe  the per-user installer (NSIS)
#   quarnvale-host-<version>-windows-x64.zip            the dev host and the sample game
# Then tries the installer under Wine, silently: install, uninstall keeping the game and the
# player's data, uninstall with /REMOVEDATA.
#   scripts/package-windows.sh [BUILD]
# BUILD: a Windows build folder configured already (with its tests, say), of which only the three
# programs are built; without it, build-windows-package/ is configured with QV_PROGRAMS_ONLY.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
programs=(quarnvale-launcher quarnvale-devhost quarnvale-sample-game)
build=${1:-build-windows-package}
if [[ -z ${1:-} ]]; then
  deps=$(bash scripts/windows-deps.sh)
  # Libraries under a new key: what the last configure found (under the old one) is forgotten.
  fresh=()
  [[ $(cat "$build/windows-deps.txt" 2>/dev/null) == "$deps" ]] || fresh=(--fresh)
  # -O2 as in the Linux build: at -O3 MinGW's GCC 12 warns of a memcpy of 2^63 bytes inside
  # std::string that no path takes (a known false -Wstringop-overflow).
  cmake "${fresh[@]}" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQV_PROGRAMS_ONLY=ON "-DQV_WINDOWS_PREFIXES=$deps/deps;$deps/qt" \
    >/dev/null
  echo "$deps" >"$build/windows-deps.txt"
fi
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target "${programs[@]}"

bash scripts/check-windows-imports.sh "$build/quarnvale-launcher.exe" "$build/quarnvale-devhost.exe" \
  "$build/quarnvale-sample-game.exe"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || {
  echo "package-windows: no version in $build/CMakeCache.txt" >&2
  exit 1
}

dist=$build/dist
stage=$build/stage
rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage/Quarnvale Launcher/branding" "$stage/Quarnvale Host"
launcher_dir="$stage/Quarnvale Launcher"
x86_64-w64-mingw32-strip -o "$launcher_dir/quarnvale-launcher.exe" "$build/quarnvale-launcher.exe"
cp branding/QV_Icon.ico branding/QV_Icon.png branding/QV_Background.png "$launcher_dir/branding/"
x86_64-w64-mingw32-strip -o "$stage/Quarnvale Host/quarnvale-devhost.exe" "$build/quarnvale-devhost.exe"
x86_64-w64-mingw32-strip -o "$stage/Quarnvale Host/quarnvale-sample-game.exe" "$build/quarnvale-sample-game.exe"

name=quarnvale-launcher-$version-windows-x64
bsdtar --format zip -cf "$dist/$name.zip" -C "$stage" "Quarnvale Launcher"
bsdtar --format zip -cf "$dist/quarnvale-host-$version-windows-x64.zip" -C "$stage" "Quarnvale Host"
makensis -V2 -DVERSION="$version" -DSTAGE="$PWD/$launcher_dir" -DOUTFILE="$PWD/$dist/$name-setup.exe" \
  packaging/windows/installer.nsi

bash scripts/try-windows-installer.sh "$dist/$name-setup.exe"
ls -l "$dist"
