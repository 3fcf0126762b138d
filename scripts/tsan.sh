#!/usr/bin/env bash
# The thread lane: the code where threads meet, built with clang and ThreadSanitizer (build-tsan/,
# only these tests and the libraries under them) and run once each. Any report fails the run:
# - the window's task runner and form model tests, where a task thread hands its reports and the
#   form's observers to the UI thread (UiQueue);
# - the download and its background digest, where a helper thread hashes what the download writes.
# First the canary: a deliberate race started from a Qt Test slot, which the sanitizer must report,
# so the lane shows that its suppressions leave the races of our own code visible.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
qt_tests=(ui_task_runner_test ui_form_model_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQV_TSAN=ON >/dev/null
cmake --build build-tsan --target tsan_canary install_tests "${qt_tests[@]}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"

canary_report=$(mktemp)
trap 'rm -f "$canary_report"' EXIT
if build-tsan/tests/ui/tsan_canary >"$canary_report" 2>&1; then
  echo "tsan.sh: the canary's race was not reported; the lane cannot see races" >&2
  exit 1
fi
if ! grep -q "WARNING: ThreadSanitizer: data race" "$canary_report" ||
  ! grep -q "tsan_canary_unguarded_write" "$canary_report"; then
  cat "$canary_report" >&2
  echo "tsan.sh: the canary failed without reporting its race" >&2
  exit 1
fi
echo "tsan.sh: the canary's race was reported"

for test in "${qt_tests[@]}"; do
  "build-tsan/tests/ui/$test"
done
build-tsan/tests/install/install_tests --gtest_filter='ArchiveDownloadTest.*:BackgroundSha256.*'
