#!/usr/bin/env bash
# Installs the Debian packages the launcher needs to build, run and test, and generates the German
# locale the tests of locale-independent numbers set (de_DE.UTF-8, whose decimal mark is a comma).
# Idempotent: packages already present are left alone and apt is not touched.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins fonts-dejavu-core
  libcurl4-openssl-dev libidn2-dev libarchive-dev zlib1g-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  g++-mingw-w64-x86-64 nginx-light libarchive-tools ca-certificates
  libz-mingw-w64-dev make perl patch nsis
  dpkg-dev file desktop-file-utils wine64 xvfb x11-utils curl exfat-fuse exfatprogs
  clang-14 libclang-rt-14-dev llvm-14 clang-tidy-14
  locales ccache
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if ! locale -a | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the locale de_DE.UTF-8"
  "${SUDO[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
