# Sourced by the scripts that configure a build folder. Where ccache is installed, every build
# compiles through it with paths taken relative to the checkout, so a fresh clone in another folder
# (CI's) reuses what an earlier build of the same sources compiled. Without ccache nothing changes.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  CCACHE_BASEDIR=$(pwd -P)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
fi
