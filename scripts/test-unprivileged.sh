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
  "core/core_tests FolderWalk.AFolderThatCannotBeListedStopsTheWalk"
  "install/install_tests BothWays/PlayersFiles.AnUnreadableFolderRefusesTheInstallAndLosesNothing/WholeArchive"
  "install/install_tests BothWays/PlayersFiles.AnUnreadableFolderRefusesTheInstallAndLosesNothing/Index"
  "launch/launch_tests DiscoverClient.AFolderTheSearchCannotReadLeavesTheSearchByNameEmpty"
)

run_as=()
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
  chown nobody:nogroup "$work"
fi

# As root, a folder of saves the user owns, holding one that root owns with mode 0700 (as a game
# once run with sudo leaves it), which the test moves into its Game: no other user can make one.
root_owned=()
saves_with_root_owned_folder() {
  local saves="$work/saves-$1"
  mkdir -p "$saves/RootSlot"
  echo "root's" >"$saves/RootSlot/player.dat"
  chmod 700 "$saves/RootSlot"
  chown nobody:nogroup "$saves"
  root_owned=(QV_TEST_SAVES_WITH_ROOT_OWNED_FOLDER="$saves")
}

run=0
for entry in "${tests[@]}"; do
  read -r program filter <<<"$entry"
  run=$((run + 1))
  if [[ $(id -u) -eq 0 ]]; then saves_with_root_owned_folder "$run"; fi
  output=$("${run_as[@]}" env TMPDIR="$work" HOME="$work" "${root_owned[@]}" "build/tests/$program" --gtest_filter="$filter" 2>&1) || {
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
