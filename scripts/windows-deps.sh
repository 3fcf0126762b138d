#!/usr/bin/env bash
# Cross-builds the Windows launcher's libraries from Debian's own source packages with Debian's
# MinGW-w64 (posix threads, cmake/mingw-w64.cmake), all static: OpenSSL, libcurl (HTTP and HTTPS
# over OpenSSL), bzip2, xz's liblzma, libarchive, both with Debian's static MinGW zlib, and Qt's
# base (Core, Gui, Widgets, Test, the windows platform plugin, built with Debian's host Qt tools);
# and cpp-httplib's header in its header-only form (Debian's own is split from a shared library).
#
# Each source package is taken at the newest version the system's archive serves.
# Everything goes into a cache outside the repository, at a fixed path (Qt's CMake and .prl files
# name absolute paths):
#   ${QV_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarnvale/windows-deps}/
#     sources/       the downloaded source packages (.dsc and tarballs), kept for rebuilds
#     <key>/deps/    OpenSSL, libcurl, bzip2, liblzma, libarchive, cpp-httplib
#     <key>/qt/      Qt
# The key is a digest of the source versions, the toolchain's and host Qt's package versions, this
# script and the toolchain file. A warm cache costs that check; a missing part is rebuilt by itself.
# A key unused for a week is removed.
#
#   scripts/windows-deps.sh [--no-qt]     prints the <key> folder on standard output
#
# --no-qt stops once the libraries besides Qt are in. Source packages are fetched through a private
# deb-src list under the cache's work folder, the system's apt configuration untouched.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_qt=1
if [[ ${1:-} == --no-qt ]]; then
  build_qt=0
fi
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
cache=${QV_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarnvale/windows-deps}
host=x86_64-w64-mingw32
toolchain=$repo/cmake/mingw-w64.cmake
mingw_root=/usr/$host

say() { echo "windows-deps: $*" >&2; }

# One run at a time on a cache: another checkout's run (or CI's) waits here rather than building
# into the same folders. The lock is held by flock itself, so no program that the build leaves
# running (a wineserver) keeps it.
if [[ -z ${QV_WINDOWS_DEPS_LOCKED:-} ]]; then
  mkdir -p "$cache"
  export QV_WINDOWS_DEPS_LOCKED=1
  status=0
  flock -n -E 75 -o "$cache/.lock" bash "$0" "$@" || status=$?
  ((status == 75)) || exit $status
  say "waiting for another run of this script on $cache"
  exec flock -o "$cache/.lock" bash "$0" "$@"
fi

# Where ccache is installed, the CMake builds go through it with paths taken relative to the work
# folder, so a rebuild under a new key (a new script, a source's security update) compiles only what
# changed.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=1
fi

SOURCES=(openssl curl bzip2 xz-utils libarchive cpp-httplib qt6-base)
TOOLCHAIN_PACKAGES=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev qt6-base-dev-tools cmake ninja-build)

package_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || {
    say "the Debian package $1 is missing: run scripts/install-deps.sh"
    exit 1
  }
}

# --- Source packages -----------------------------------------------------------------------------

# The private source list: the system's own archives as source archives (one-line lists and deb822
# files alike), with lists and downloads of its own.
apt=$cache/work/apt
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -qq)
update_source_index() {
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } | sed -n 's/^deb \(.*\)$/deb-src \1/p' >"$apt/sources.list.d/system.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    if [[ -f $f ]]; then
      sed 's/^Types: *deb$/Types: deb-src/' "$f"
      echo
    fi
  done >"$apt/sources.list.d/system.sources"
  # Offline, the index fetched last time still names what to build.
  apt-get "${APT_OPTS[@]}" update >/dev/null 2>&1 || say "the source index could not be refreshed; using the last one"
}

# The newest version of a source package that the archive serves (security updates included).
newest_version() {
  local best="" v
  for v in $(apt-cache "${APT_OPTS[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [[ -z $best ]] || dpkg --compare-versions "$v" gt "$best"; then
      best=$v
    fi
  done
  [[ -n $best ]] || {
    say "no source package $1 in the source index"
    exit 1
  }
  echo "$best"
}

update_source_index
declare -A VERSION
for src in "${SOURCES[@]}"; do
  VERSION[$src]=$(newest_version "$src")
done
key_text=$(
  for src in "${SOURCES[@]}"; do
    echo "source $src ${VERSION[$src]}"
  done
  for pkg in "${TOOLCHAIN_PACKAGES[@]}"; do
    echo "package $pkg $(package_version "$pkg")"
  done
  echo "script $(sha256sum "$0" | cut -d' ' -f1)"
  echo "toolchain $(sha256sum "$toolchain" | cut -d' ' -f1)"
)
key=$(sha256sum <<<"$key_text" | cut -c1-16)
dest=$cache/$key
deps=$dest/deps
qt=$dest/qt
sources=$cache/sources
work=$cache/work/$key
export CCACHE_BASEDIR=$work

# A part is done once its stamp stands; anything else in its folder is a broken build's and goes.
done_part() { [[ -f $1/.complete ]]; }
finish_part() {
  echo "$key_text" >"$1/.complete"
}

dsc_of() { echo "$sources/${1}_${VERSION[$1]#*:}.dsc"; }

fetch_sources() {
  local wanted=() src
  for src in "$@"; do
    [[ -f $(dsc_of "$src") ]] || wanted+=("$src=${VERSION[$src]}")
  done
  ((${#wanted[@]} > 0)) || return 0
  mkdir -p "$sources"
  say "fetching the source packages ${wanted[*]}"
  (cd "$sources" && apt-get "${APT_OPTS[@]}" source --download-only "${wanted[@]}" >&2)
}

# Unpacks a source package with Debian's patches applied into the work folder; prints its folder.
unpack() {
  local tree=$work/src/$1
  rm -rf "$tree"
  mkdir -p "$work/src"
  dpkg-source --no-check -x "$(dsc_of "$1")" "$tree" >/dev/null
  echo "$tree"
}

# --- Builds --------------------------------------------------------------------------------------

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DQV_WINDOWS_PREFIXES="$deps" -DCMAKE_INSTALL_PREFIX="$deps" "$@" >"$work/log-cmake" 2>&1 || {
    tail -40 "$work/log-cmake" >&2
    return 1
  }
}

build_openssl() {
  local tree
  tree=$(unpack openssl)
  # Where OpenSSL reads its configuration and looks for engines and modules on the player's machine:
  # a folder that only an administrator can write, never one below a path such as C:\root that any
  # user could create. Configure, on Linux, would put the Windows path below the prefix; the
  # Makefile's own variables take it as it is.
  local ssl_dir="C:/Program Files/Common Files/SSL"
  (cd "$tree" && CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=$host- no-shared no-tests no-module \
    --prefix="$deps" --libdir=lib &&
    make -j"$jobs" build_libs "OPENSSLDIR=$ssl_dir" "ENGINESDIR=$ssl_dir/engines-3" "MODULESDIR=$ssl_dir/modules" &&
    make install_dev) >"$work/log-openssl" 2>&1 || {
    tail -40 "$work/log-openssl" >&2
    return 1
  }
}

build_bzip2() {
  local tree f
  tree=$(unpack bzip2)
  mkdir -p "$deps/lib" "$deps/include"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $host-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$tree/$f.c" -o "$tree/$f.o"
  done
  $host-ar rcs "$deps/lib/libbz2.a" "$tree"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.o
  cp "$tree/bzlib.h" "$deps/include/"
}

build_xz() {
  local tree
  tree=$(unpack xz-utils)
  (cd "$tree" && ./configure --host=$host CC=$host-gcc-posix --prefix="$deps" --enable-static --disable-shared \
    --enable-threads=vista --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
    --disable-lzma-links --disable-scripts --disable-doc --disable-nls &&
    make -j"$jobs" -C src/liblzma && make -C src/liblzma install) >"$work/log-xz" 2>&1 || {
    tail -40 "$work/log-xz" >&2
    return 1
  }
}

build_curl() {
  local tree
  tree=$(unpack curl)
  # OpenSSL rather than Schannel: the launcher asks for the system's certificate store
  # (CURLSSLOPT_NATIVE_CA), which this backend reads on Windows too, and its libcrypto ships anyway
  # for the signatures; under Wine, whose Schannel takes any certificate, the check stays real.
  cmake_cross -S "$tree" -B "$work/build-curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_ROOT_DIR="$deps" \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_ZLIB=ON -DZLIB_LIBRARY="$mingw_root/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$mingw_root/include" -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NTLM=ON
  (cmake --build "$work/build-curl" -j"$jobs" && cmake --install "$work/build-curl") >"$work/log-curl" 2>&1 || {
    tail -40 "$work/log-curl" >&2
    return 1
  }
}

build_libarchive() {
  local tree
  tree=$(unpack libarchive)
  # CMake's try_run, cross-compiling, needs a way to run what it built: Wine, in a prefix of its own.
  local wine_prefix=$work/wine
  mkdir -p "$wine_prefix"
  export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  cmake_cross -S "$tree" -B "$work/build-libarchive" -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 \
    -DZLIB_LIBRARY="$mingw_root/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw_root/include" \
    -DBZIP2_LIBRARIES="$deps/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$deps/include" \
    -DLIBLZMA_LIBRARY="$deps/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$deps/include" \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF
  cmake --build "$work/build-libarchive" -j"$jobs" --target archive_static >"$work/log-libarchive" 2>&1 || {
    tail -40 "$work/log-libarchive" >&2
    return 1
  }
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  # Only the static library, under the name a find module looks for, and the two public headers.
  cp "$work/build-libarchive/libarchive/libarchive_static.a" "$deps/lib/libarchive.a"
  cp "$tree/libarchive/archive.h" "$tree/libarchive/archive_entry.h" "$deps/include/"
}

build_httplib() {
  local tree
  tree=$(unpack cpp-httplib)
  cp "$tree/httplib.h" "$deps/include/"
}

build_qt() {
  local tree
  tree=$(unpack qt6-base)
  # Debian's host tools (moc, rcc, uic) stand in for the ones a cross build would first build.
  # INPUT_opengl=no: FEATURE_opengl alone leaves dynamic GL on, and the platform plugin then fails.
  # Debian's tarball has no wintab, hence no tablet events.
  cmake -G Ninja -S "$tree" -B "$work/build-qt" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DQV_WINDOWS_PREFIXES="$deps" -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=OFF \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=no -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_system_zlib=ON \
    -DZLIB_LIBRARY="$mingw_root/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw_root/include" \
    >"$work/log-qt-cmake" 2>&1 || {
    tail -40 "$work/log-qt-cmake" >&2
    return 1
  }
  (cmake --build "$work/build-qt" -j"$jobs" && cmake --install "$work/build-qt") >"$work/log-qt" 2>&1 || {
    tail -40 "$work/log-qt" >&2
    return 1
  }
}

# --- Main ----------------------------------------------------------------------------------------

mkdir -p "$dest"
if ! done_part "$deps"; then
  start=$SECONDS
  fetch_sources openssl curl bzip2 xz-utils libarchive cpp-httplib
  rm -rf "$deps" "$work"
  mkdir -p "$deps" "$work"
  for part in openssl bzip2 xz curl libarchive httplib; do
    say "building $part"
    "build_$part"
  done
  finish_part "$deps"
  say "libraries built in $((SECONDS - start)) s into $deps"
fi
if ((build_qt)) && ! done_part "$qt"; then
  start=$SECONDS
  fetch_sources qt6-base
  rm -rf "$qt"
  mkdir -p "$qt" "$work"
  say "building Qt"
  build_qt
  finish_part "$qt"
  say "Qt built in $((SECONDS - start)) s into $qt"
fi
rm -rf "$work"
# A key unused for a week goes, and so does what a stopped run left in the work folder (no other
# run holds the lock). Another checkout's script may still use its own key meanwhile.
touch "$dest/.used"
for other in "$cache"/*/; do
  other=${other%/}
  case $(basename "$other") in
  sources | work | "$key") ;;
  *) [[ -n $(find "$other/.used" -mtime -7 2>/dev/null) ]] || rm -rf "$other" ;;
  esac
done
for other in "$cache"/work/*/; do
  [[ $(basename "$other") == apt ]] || rm -rf "$other"
done
echo "$dest"
