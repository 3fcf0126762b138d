#!/usr/bin/env bash
# The sanitizer lane: a second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (build-sanitize/), then its library, tool and window tests, every fuzz target's corpus once, and a
# short fuzzing run of each target (QV_FUZZ_SECONDS, default 30; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
step() {
  local start=$SECONDS
  "$@"
  echo "sanitize.sh: $* took $((SECONDS - start)) s"
}
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQV_SANITIZE=ON -DQV_FUZZ=ON >/dev/null
step cmake --build build-sanitize
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
# Two tests are left to the main build, as under the sanitizers they take minutes while the code they
# run is run here by the other install tests and the fuzz corpora: the install's kill-point test,
# which starts and kills some forty child installs, and the verify of a 100,001-file build, whose
# file creation alone the sanitizers' interception of every system call makes take two minutes.
step ctest --test-dir build-sanitize -j2 --output-on-failure --timeout 600 \
  --exclude-regex '^(InstallFaults\.KilledAnywhere|VerifyInstall\.ChecksABuildOfAHundredThousandFiles)'
seconds=${QV_FUZZ_SECONDS:-30}
if [ "$seconds" -gt 0 ]; then
  step bash scripts/fuzz.sh "$seconds"
fi
