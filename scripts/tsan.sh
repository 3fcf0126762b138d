#!/usr/bin/env bash
# The thread lane: the window's task runner and form model tests, where a task thread hands its
# reports to the UI thread, built with clang and ThreadSanitizer (build-tsan/, only those tests and
# the libraries under them) and run once each. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(ui_task_runner_test ui_form_model_test)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQV_TSAN=ON >/dev/null
cmake --build build-tsan --target "${tests[@]}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"
for test in "${tests[@]}"; do
  "build-tsan/tests/ui/$test"
done
