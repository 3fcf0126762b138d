# Sourced by the scripts that run Windows programs under Wine: a Wine prefix of the run's own in a
# temporary folder ($prefix), made here, before any test's time runs, and removed with its server on
# exit (remove_wine_prefix, which a script with more to undo calls from its own exit trap). No Mono
# or Gecko downloads: the programs run here need neither.
wine=/usr/lib/wine
prefix=$(mktemp -d)
remove_wine_prefix() {
  WINEPREFIX="$prefix" "$wine/wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap remove_wine_prefix EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine/wine64" wineboot --init >/dev/null 2>&1
"$wine/wineserver" -w
