#!/usr/bin/env bash
# The tests that mean nothing as root (root may write into a read-only folder), run again as the
# unprivileged user `nobody` from the tests built in build/. Run as root, as CI runs, it drops its
# rights with setpriv; run as another user, it runs the tests as that user. A skip fails the step:
# these tests are here so that they do not skip.
set -euo pipefail
cd "$(dirname "$0")/.."
# "program filter" lines: the test program under build/tests and the tests of it to run.
tests=(
  "core/core_tests ChooseDataDir.ReadOnlyFolderIsLeftForThePlayersFolder"
)

run_as=()
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
  chown nobody:nogroup "$work"
fi

for entry in "${tests[@]}"; do
  read -r program filter <<<"$entry"
  output=$("${run_as[@]}" env TMPDIR="$work" HOME="$work" "build/tests/$program" --gtest_filter="$filter" 2>&1) || {
    echo "$output" >&2
    echo "test-unprivileged.sh: $program $filter failed" >&2
    exit 1
  }
  if grep -q "\[  SKIPPED \]" <<<"$output" || ! grep -q "\[  PASSED  \]" <<<"$output"; then
    echo "$output" >&2
    echo "test-unprivileged.sh: $program $filter did not run" >&2
    exit 1
  fi
  echo "test-unprivileged.sh: $program $filter passed as $("${run_as[@]}" id -un)"
done
