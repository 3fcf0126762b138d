#!/usr/bin/env bash
# cpp-httplib's whole header for the Windows build (the dev host and the tests' servers): Debian's
# libcpp-httplib-dev ships the declarations alone, its code compiled into a Linux library, so the
# header comes from Debian's cpp-httplib source package, with Debian's patches applied. Kept in a
# cache outside the repository, keyed by the source version, with the downloaded source files:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/quarnvale/cpp-httplib/<version>/httplib.h
#   scripts/windows-httplib.sh     prints the folder that holds httplib.h
# A warm cache costs a look at the source index; offline, the version fetched last is taken.
set -euo pipefail
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarnvale/cpp-httplib
say() { echo "windows-httplib: $*" >&2; }

# The private source list: the system's own archives as source archives, with lists and downloads
# of its own, the system's apt configuration untouched.
apt=$cache/apt
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$cache/sources"
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -qq)
{ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
  sed -n 's/^deb \(.*\)$/deb-src \1/p' >"$apt/sources.list.d/system.list"
for f in /etc/apt/sources.list.d/*.sources; do
  if [[ -f $f ]]; then
    sed 's/^Types: *deb$/Types: deb-src/' "$f"
    echo
  fi
done >"$apt/sources.list.d/system.sources"
apt-get "${APT_OPTS[@]}" update >/dev/null 2>&1 || say "the source index could not be refreshed; using the last one"

version=""
for v in $(apt-cache "${APT_OPTS[@]}" showsrc --only-source cpp-httplib 2>/dev/null | sed -n 's/^Version: //p'); do
  if [[ -z $version ]] || dpkg --compare-versions "$v" gt "$version"; then
    version=$v
  fi
done
if [[ -z $version ]]; then
  # Offline with no index: the newest header built before.
  last=$(find "$cache" -mindepth 2 -maxdepth 2 -name httplib.h -printf '%h\n' 2>/dev/null | sort -V | tail -1)
  [[ -n $last ]] || {
    say "no cpp-httplib source package in the source index"
    exit 1
  }
  echo "$last"
  exit 0
fi

dest=$cache/${version#*:}
if [[ ! -f $dest/httplib.h ]]; then
  dsc=$cache/sources/cpp-httplib_${version#*:}.dsc
  if [[ ! -f $dsc ]]; then
    say "fetching the source package cpp-httplib=$version"
    (cd "$cache/sources" && apt-get "${APT_OPTS[@]}" source --download-only "cpp-httplib=$version" >&2)
  fi
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-source --no-check -x "$dsc" "$tree/src" >/dev/null
  mkdir -p "$dest"
  cp "$tree/src/httplib.h" "$dest/httplib.h.part"
  mv "$dest/httplib.h.part" "$dest/httplib.h"
fi
echo "$dest"
